#pragma once
// How a game starts, by runtime mode: 0 web game (entry page through the
// download cache, built-in XML parser and web-game scripts, the page parsed
// with its scripts run in order), 1 mini-game (package, built-in mini-game
// script, plug-in, launch), 2 both (package, then the fixed local index page
// as a web game). Installed into the context factory as the context's
// configure and launch steps and its page parser. Main thread only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/services/dom/DomDocument.h"
#include "engine/services/network/RequestInfo.h"

namespace nimbo {

class NativeContext;
class DomParser;

// Fills the context factory: page parser member, configure and launch steps,
// the DOM script classes, and the network member when none is set.
void installGameLaunch();

// The page parser of a context, or null (mode 1, or no parser yet).
DomParser* contextDomParser(NativeContext& context);

// The context's configure step (work directory, zip password, package).
void configureGame(NativeContext& context, const std::string& libraryPath);
// The context's launch step.
void launchGame(NativeContext& context);

// The page's side of the context: fetches and runs page scripts, reports the
// loaded document.
class NativeDocumentHost : public DomDocumentHost {
public:
    explicit NativeDocumentHost(NativeContext* context) : context_(context) {}
    void loadScript(const std::string& url, std::unique_ptr<ScriptLoadCallback> callback) override;
    void runScriptUrl(const std::string& url) override;
    void runInlineScript(const std::string& source, const std::string& pageUrl, int line) override;
    void pageScriptDone(bool ran) override;
    void pageScriptFailedLater() override;
    void onDocumentParsed() override;
    void onDocumentLoaded() override;

    // Where fetched page scripts were saved, by URL (filled by their
    // listeners, which may outlive the host).
    using SavedPaths = std::vector<std::pair<std::string, std::string>>;

private:
    void beforePageScript();

    NativeContext* context_;
    std::shared_ptr<SavedPaths> saved_ = std::make_shared<SavedPaths>();
    // The text of data: scripts, by URL, until they run.
    SavedPaths dataScripts_;
};

// The answer to the entry page request.
class EntryPageListener : public NetworkTaskListener {
public:
    explicit EntryPageListener(NativeContext* context);
    void onSuccess(const std::string& url, const std::string& path) override;
    void onError(const std::string& errorJson) override;
    void onTimeout(const std::string& errorJson) override;
    void onHeader(const std::string& headersJson, int status) override;
    int status() const { return status_; }

private:
    // The context, while it is still the launch this request was made for.
    NativeContext* liveContext() const;

    NativeContext* context_;
    unsigned generation_;
    int status_ = 0;
};

// The answer to one page script request.
class PageRequestListener : public NetworkTaskListener {
public:
    PageRequestListener(std::weak_ptr<NativeDocumentHost::SavedPaths> saved,
                        std::unique_ptr<ScriptLoadCallback> callback)
        : saved_(std::move(saved)), callback_(std::move(callback)) {}
    void onSuccess(const std::string& url, const std::string& path) override;
    void onError(const std::string& errorJson) override;
    void onTimeout(const std::string& errorJson) override;
    void onHeader(const std::string& headersJson, int status) override;
    void onAbort() override;

private:
    std::weak_ptr<NativeDocumentHost::SavedPaths> saved_;
    std::unique_ptr<ScriptLoadCallback> callback_;
    int status_ = 0;
};

// The mini-game road up to launch: the package named by "Entry", its
// game.json, and the optional plug-in.
class MiniGameLaunch {
public:
    static void setupPackage();
    static void loadPlugin(NativeContext& context);
};

} // namespace nimbo
