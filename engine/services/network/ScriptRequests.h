#pragma once
// The script's resource requests: the listener that turns a request's
// results into calls on a script callback object, the file read behind
// readResource, and the services of nimbo_native that run them through the
// current context's network manager.
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/script/ScriptObject.h"
#include "engine/services/network/RequestInfo.h"

#include <memory>
#include <string>

namespace nimbo {

class Network;

// Forwards every result of one request to the callback object's methods
// (onSuccess, onError, onTimeout, onHeader, onAbort; a missing one is
// skipped). The callback object stays alive, its wrapper protected, until the
// network manager deletes the listener after the request's last event.
class ScriptTaskListener : public NetworkTaskListener {
public:
    ScriptTaskListener(std::string url, ScriptObject* callback);
    ~ScriptTaskListener() override;

    void onSuccess(const std::string& url, const std::string& path) override;
    void onData(const std::string& url, const uint8_t* bytes, uint64_t length, bool binary) override;
    void onError(const std::string& errorJson) override;
    void onTimeout(const std::string& errorJson) override;
    void onHeader(const std::string& headersJson, int status) override;
    void onAbort() override;
    // Script requests hear the server's error answers as answers.
    bool takesErrorBodies() const override { return true; }

    const std::string& url() const { return url_; }

private:
    std::string url_;
    ScriptRef<ScriptObject> callback_;
};

// The request a script call describes, or null when it cannot be made.
std::unique_ptr<RequestInfo> makeScriptRequest(const ScriptRequest& request);

// Runs a script request through `network`: the task id, or -1 when it was
// answered locally or refused (a refused request still ends with onError).
int sendScriptRequest(Network* network, const ScriptRequest& request);

// readResource: reads the file the download cache holds for `url` (or the
// packages and bundle) and answers onSuccess(text or ArrayBuffer) or
// onError(""). With async the read runs on a worker; otherwise the callback
// has run when this returns.
void readScriptResource(Network* network, const std::string& url, ScriptObject* callback, int mode,
                        bool async);

// Fills the request functions of nimbo_native's services (once per process);
// they act on the current context's network manager.
void installScriptRequestServices();

} // namespace nimbo
