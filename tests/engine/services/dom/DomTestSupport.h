#pragma once
// A page host that records what the loader asks of it and runs C++ actions in
// place of scripts, and a compact text form of the tree for assertions.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/dom/DomDocument.h"

namespace domtest {

struct RecordingHost : nimbo::DomDocumentHost {
    std::vector<std::string> events;
    std::map<std::string, std::unique_ptr<nimbo::ScriptLoadCallback>> loads;
    // Keyed by inline script text or external URL.
    std::map<std::string, std::function<void()>> actions;
    // Answer external loads at once (inside loadScript), as a local hit may.
    bool answerAtOnce = false;

    void loadScript(const std::string& url, std::unique_ptr<nimbo::ScriptLoadCallback> callback) override {
        events.push_back("load " + url);
        if (answerAtOnce) {
            callback->onLoaded(url);
            return;
        }
        loads[url] = std::move(callback);
    }
    void runScriptUrl(const std::string& url) override {
        events.push_back("run " + url);
        act(url);
    }
    void runInlineScript(const std::string& source, const std::string&, int line) override {
        events.push_back("inline " + source + " @" + std::to_string(line));
        act(source);
    }
    void onDocumentLoaded() override { events.push_back("loaded"); }

    void act(const std::string& key) {
        auto it = actions.find(key);
        if (it != actions.end())
            it->second();
    }
    // Ends a pending load: 0 loaded, 1 error, 2 timeout.
    void finish(const std::string& url, int how = 0) {
        auto it = loads.find(url);
        if (it == loads.end())
            return;
        auto cb = std::move(it->second);
        loads.erase(it);
        if (how == 0)
            cb->onLoaded(url);
        else if (how == 1)
            cb->onError();
        else
            cb->onTimeout();
    }
};

// "tag#id.class(children)" for elements, 'text' for text; whitespace and
// comments left out.
std::string dump(const nimbo::DomNode* node);

} // namespace domtest
