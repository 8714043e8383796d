#include "usercentre/core/net/DNHttpClient.h"

#include "platform/foundation/RunLoop.h"
#include "usercentre/core/base/DNLog.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <map>

struct DNHttpClient::Transfer {
    DNHttpRequest request;
    Completion completion;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    DNHttpResponse response;
    bool tooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (headers) curl_slist_free_all(headers);
        if (easy) curl_easy_cleanup(easy);
    }
};

namespace {

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<DNHttpClient::Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->response.body.size() + bytes > DNHttpClient::kMaxReplySize) {
        transfer->tooLarge = true;
        return 0; // aborts the transfer
    }
    transfer->response.body.append(data, bytes);
    return bytes;
}

std::string mimeType(const char* contentType) {
    if (!contentType) return {};
    std::string type(contentType);
    type = type.substr(0, type.find(';'));
    type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type;
}

bool isHttps(const std::string& url) {
    std::string prefix = url.substr(0, 8);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::tolower(c); });
    return prefix == "https://";
}

} // namespace

DNHttpClient& DNHttpClient::shared() {
    static DNHttpClient client;
    return client;
}

DNHttpClient::DNHttpClient() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { loop(); });
}

DNHttpClient::~DNHttpClient() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    if (thread_.joinable()) thread_.join();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void DNHttpClient::start(DNHttpRequest request, Completion completion) {
    ++inFlight_;
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        incoming_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void DNHttpClient::loop() {
    auto* multi = static_cast<CURLM*>(multi_);
    std::map<CURL*, std::unique_ptr<Transfer>> running;

    auto finish = [this](std::unique_ptr<Transfer> transfer) {
        auto completion = std::move(transfer->completion);
        auto response = std::move(transfer->response);
        if (!completion) {
            --inFlight_;
            return;
        }
        platform::RunLoop::main().post(
            [this, completion = std::move(completion), response = std::move(response)]() mutable {
                completion(std::move(response));
                --inFlight_;
            });
    };

    for (;;) {
        std::deque<std::unique_ptr<Transfer>> fresh;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
            fresh.swap(incoming_);
        }
        for (auto& transfer : fresh) {
            CURL* easy = curl_easy_init();
            if (!easy) {
                transfer->response.error = "cannot create a transfer";
                finish(std::move(transfer));
                continue;
            }
            transfer->easy = easy;
            const auto& request = transfer->request;
            curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, isHttps(request.url) ? "https" : "http,https");
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
            curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
            curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
            if (request.method == "POST") {
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            } else {
                curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            }
            // The server does not speak "100-continue"; send bodies at once.
            transfer->headers = curl_slist_append(transfer->headers, "Expect:");
            for (const auto& [name, value] : request.headers)
                transfer->headers = curl_slist_append(transfer->headers, (name + ": " + value).c_str());
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
            if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
                transfer->response.error = "cannot start the transfer";
                finish(std::move(transfer));
                continue;
            }
            running.emplace(easy, std::move(transfer));
        }

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(multi, easy);
            auto it = running.find(easy);
            if (it == running.end()) continue;
            auto transfer = std::move(it->second);
            running.erase(it);
            auto& response = transfer->response;
            if (result == CURLE_OK) {
                response.received = true;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
                char* type = nullptr;
                curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
                response.contentType = mimeType(type);
            } else {
                response.body.clear();
                response.error = transfer->tooLarge ? std::string("reply too large")
                                 : transfer->errorBuffer[0] ? std::string(transfer->errorBuffer)
                                                            : std::string(curl_easy_strerror(result));
            }
            finish(std::move(transfer));
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }

    for (auto& [easy, transfer] : running) curl_multi_remove_handle(multi, easy);
    running.clear();
}
