#pragma once
// The node kinds that shape a signal beyond gain and delay (EffectNodes.cpp:
// wave shaper, IIR filter, compressor, convolver) and that place it in space
// (SpatialNodes.cpp: panner and listener), and the source that plays a
// page's audio element (MediaNodes.cpp).
#include "engine/services/webaudio/AudioGraph.h"

namespace nimbo::webaudio {

std::unique_ptr<Node> makeEffectNode(Graph& graph, int id, NodeKind kind);
std::unique_ptr<Node> makeSpatialNode(Graph& graph, int id, NodeKind kind);
std::unique_ptr<Node> makeMediaNode(Graph& graph, int id);

} // namespace nimbo::webaudio
