#pragma once
// The engine's HTTP client, a member of the native context. Every transfer
// of the engine goes through it: a caller fills a RequestInfo and hands it
// with a NetworkTaskListener to send() or sendSync(); a cached GET is first
// answered from a local file when the download cache has one. Transport
// callbacks run on the manager's network queue and results reach listeners
// on the main thread.
#include "engine/runtime/core/ContextMembers.h"
#include "engine/services/network/HttpTask.h"
#include "engine/services/network/RequestInfo.h"
#include "engine/services/network/ResourceCache.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace platform {
class DispatchQueue;
}

namespace nimbo {

class HttpRequest_oc_impl;
class Network;
class NativeContext;

// Relays a task's reports: asynchronously as main-thread tasks, or, for a
// synchronous request, by waking the waiting caller.
class NetworkTaskRelay : public IUrlTaskCallback {
public:
    NetworkTaskRelay(bool async, Network* network);
    void bind(const std::shared_ptr<HttpTask>& task) { task_ = task; }

    void onHeader(const std::string& headersJson, int status) override;
    void onSaved(const std::string& path, const HttpResponseHeader& headers, int status) override;
    void onProgress(int64_t loaded, int64_t total) override;
    void onFinished(int result, HttpTask* task) override;

private:
    bool async_;
    Network* network_;
    std::weak_ptr<HttpTask> task_;
};

class HttpRequestScheduler {
public:
    HttpRequestScheduler() = default;
    ~HttpRequestScheduler();

    void start();
    void pauseAll();
    void resumeAll();
    // Cancels and deletes every task; their listeners hear nothing more.
    void stopAll();
    // A new transport for the task; false when not running.
    bool startTask(const std::shared_ptr<HttpTask>& task);
    void finishTask(HttpTask* task);

    bool isRunning() const { return running_; }
    std::shared_ptr<HttpTask> find(HttpTask* task) const;
    std::size_t activeCount() const { return active_.size(); }

private:
    void deleteTask(HttpTask* task);
    // Ends the task's transport, if it has one; none of its calls reaches
    // the task afterwards.
    void dropTransport(HttpTask* task);

    bool running_ = false;
    std::map<HttpTask*, std::shared_ptr<HttpTask>> active_;
    std::map<HttpTask*, std::shared_ptr<HttpRequest_oc_impl>> transports_;
    std::set<HttpRequest_oc_impl*> paused_;
    // Temporary files being written, so two transfers never share one.
    std::map<std::string, HttpTask*> temporaryInUse_;
    std::unique_ptr<platform::DispatchQueue> queue_;
};

class Network : public RuntimeNetwork {
public:
    // The context's runtime mode chooses the cache's rules (null: web game).
    explicit Network(NativeContext* context);
    ~Network() override;

    // A creator for the context factory.
    static std::unique_ptr<RuntimeNetwork> create(NativeContext& context);
    // The network manager of the current context, or null.
    static Network* current();

    void start() override;
    void pauseAll() override;
    void resumeAll() override;
    void stop() override;

    // The task id, or -1 when a local file answers (the listener hears on a
    // later main-thread turn) or the request cannot be made.
    int send(std::unique_ptr<RequestInfo> request, std::unique_ptr<NetworkTaskListener> listener);
    // Blocks until the listener has been answered; always -1.
    int sendSync(std::unique_ptr<RequestInfo> request, std::unique_ptr<NetworkTaskListener> listener);
    void abort(int id);

    ResourceCache& cache() { return *cache_; }
    HttpRequestScheduler& scheduler() { return scheduler_; }
    uint32_t defaultTimeout() const { return defaultTimeout_; }

    // Lines of failed requests for the frame-rate board (type 2: error).
    using BoardLog = std::function<void(int type, const std::string& text)>;
    static void setBoardLog(BoardLog log);

    // Runs on the main thread in a later turn (the context's main-thread
    // queue when it exists, else the main run loop).
    static void postToMain(std::function<void()> task);

    // Main thread: the end of a task (result already in task->result).
    void completeTask(int result, const std::shared_ptr<HttpTask>& task);

private:
    friend class NetworkTaskRelay;
    int sendRequest(std::unique_ptr<RequestInfo> request, std::unique_ptr<NetworkTaskListener> listener,
                    bool async);
    void waitFor(const std::shared_ptr<HttpTask>& task);
    void wake(HttpTask* task);
    static void boardLog(int type, const std::string& text);

    NativeContext* context_ = nullptr;
    std::unique_ptr<ResourceCache> cache_;
    HttpRequestScheduler scheduler_;
    std::condition_variable condition_;
    std::mutex mutex_;
    uint32_t defaultTimeout_ = 0;
    // Posted work that outlives the manager finds this expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace nimbo
