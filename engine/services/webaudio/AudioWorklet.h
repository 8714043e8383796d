#pragma once
// AudioWorklet: the page's processors in a script context of their own
// (its own context group, apart from the page's), which the rendering
// thread calls for each quantum of each AudioWorkletNode. The page's thread
// evaluates the modules (addModule) under the context's lock and learns
// the processors registered; everything else (making a processor, its
// process calls, messages to it) happens on the rendering thread, in the
// graph's messages and quanta. What a processor sends back (port messages,
// a processor error) goes out as the graph's reports.
#include "engine/services/webaudio/AudioGraph.h"

#include <memory>
#include <string>
#include <vector>

namespace nimbo::webaudio {

class WorkletScope;

// A processor registered by a module: its name and its parameter
// descriptors as JSON ([{name, defaultValue, minValue, maxValue,
// automationRate}]).
struct WorkletRegistration {
    std::string name;
    std::string descriptors;
};

struct WorkletModuleResult {
    bool ok = false;
    std::string error; // the exception's text when not ok
    std::vector<WorkletRegistration> registered;
};

// The scope of one context; made on the page's thread.
std::shared_ptr<WorkletScope> makeWorkletScope(float sampleRate);
// Page's thread: evaluates a module's source.
WorkletModuleResult evaluateWorkletModule(WorkletScope& scope, const std::string& source,
                                          const std::string& url);

// Rendering side (inside messages): makes the node's processor by its
// registered name with the node's options (MessageClone's text), the output channel
// counts and the parameters (name, default, min, max, a-rate) in order.
struct WorkletParamInfo {
    std::string name;
    float defaultValue = 0, minValue = 0, maxValue = 0;
    bool aRate = true;
};
void bindWorkletNode(Node* node, std::shared_ptr<WorkletScope> scope, const std::string& name,
                     const std::string& options, std::vector<int> outputChannels,
                     const std::vector<WorkletParamInfo>& params);
// Rendering side: a message from the node's port (MessageClone's text).
void deliverWorkletMessage(Node* node, const std::string& json);

std::unique_ptr<Node> makeWorkletNode(Graph& graph, int id, int inputs, int outputs);

} // namespace nimbo::webaudio
