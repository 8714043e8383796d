#include "app/net/HttpClient.h"

#include <strings.h>

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

std::string HttpResponse::describe() const {
    if (!error.empty()) return error;
    return "HTTP status " + std::to_string(status);
}

struct HttpClient::Job {
    std::string url;
    std::filesystem::path destination;  // empty for a GET into memory
    std::size_t maxBody = 0;
    Deliver deliver;
    Progress progress;
    Completion done;
    std::uint64_t generation = 0;
    HttpClient* owner = nullptr;

    // Transfer state.
    HttpResponse response;
    std::FILE* file = nullptr;
    bool writeFailed = false;
    bool tooLarge = false;
    int lastPercent = -1;
};

HttpClient::HttpClient() : queue_(std::make_unique<platform::DispatchQueue>("nimbo.app.http")) { globalInit(); }

HttpClient::~HttpClient() {
    cancelAll();
    queue_.reset();  // runs the queued jobs, which see they are cancelled
}

void HttpClient::cancelAll() { ++generation_; }

void HttpClient::get(const std::string& url, Deliver deliver, Completion done, std::size_t maxBody) {
    auto job = std::make_shared<Job>();
    job->url = url;
    job->maxBody = maxBody;
    job->deliver = std::move(deliver);
    job->done = std::move(done);
    job->generation = generation_.load();
    job->owner = this;
    queue_->async([this, job] { run(job); });
}

void HttpClient::download(const std::string& url, const std::filesystem::path& destination, Deliver deliver,
                          Progress progress, Completion done, std::uint64_t maxBytes) {
    auto job = std::make_shared<Job>();
    job->url = url;
    job->destination = destination;
    job->maxBody = static_cast<std::size_t>(maxBytes);
    job->deliver = std::move(deliver);
    job->progress = std::move(progress);
    job->done = std::move(done);
    job->generation = generation_.load();
    job->owner = this;
    queue_->async([this, job] { run(job); });
}

namespace {

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* job = static_cast<HttpClient::Job*>(user);
    size_t n = size * count;
    if (job->maxBody && static_cast<std::uint64_t>(job->response.bytes) + n > job->maxBody) {
        job->tooLarge = true;
        return 0;
    }
    if (job->file) {
        if (std::fwrite(data, 1, n, job->file) != n) {
            job->writeFailed = true;
            return 0;
        }
    } else {
        job->response.body.append(data, n);
    }
    job->response.bytes += static_cast<std::int64_t>(n);
    return n;
}

int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* job = static_cast<HttpClient::Job*>(user);
    if (job->generation != job->owner->currentGeneration()) return 1;  // cancelled
    if (job->progress && total > 0) {
        int percent = static_cast<int>(now * 100 / total);
        if (percent != job->lastPercent) {
            job->lastPercent = percent;
            double fraction = static_cast<double>(now) / static_cast<double>(total);
            auto progress = job->progress;
            job->deliver([progress, fraction] { progress(fraction); });
        }
    }
    return 0;
}

} // namespace

void HttpClient::run(const std::shared_ptr<Job>& job) {
    auto finish = [job] {
        auto done = job->done;
        auto response = std::move(job->response);
        job->deliver([done, response = std::move(response)]() mutable { done(std::move(response)); });
    };
    if (job->generation != generation_.load()) {
        job->response.error = "cancelled";
        finish();
        return;
    }

    if (!job->destination.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(job->destination.parent_path(), ec);
        std::filesystem::remove(job->destination, ec);
        job->file = std::fopen(job->destination.c_str(), "wb");
        if (!job->file) {
            job->response.error = "cannot write " + job->destination.string();
            finish();
            return;
        }
    }

    CURL* curl = curl_easy_init();
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, job->url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A transfer begun over https stays on https: a redirect must not hand
    // its answer (a package, a version file) to anyone on the path.
    const bool secure = job->url.size() >= 8 && strncasecmp(job->url.c_str(), "https://", 8) == 0;
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, job.get());
    // A stated length beyond the cap fails before any byte is taken.
    if (job->maxBody) curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(job->maxBody));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, job.get());
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);

    job->response.status = status;
    if (job->file) {
        if (std::fclose(job->file) != 0) job->writeFailed = true;
        job->file = nullptr;
    }
    if (job->writeFailed) {
        job->response.error = "cannot write " + job->destination.string() + " (disk full?)";
    } else if (job->tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        job->response.error = "answer larger than " + std::to_string(job->maxBody) + " bytes";
    } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
        job->response.error = "cancelled";
    } else if (rc == CURLE_UNSUPPORTED_PROTOCOL && secure) {
        job->response.error = "redirect from https to a plain address refused";
    } else if (rc != CURLE_OK) {
        job->response.error = std::string(curl_easy_strerror(rc)) + (errbuf[0] ? std::string(": ") + errbuf : "");
    }
    if (!job->destination.empty() && !job->response.ok()) {
        // Only a complete 2xx body may stand under the destination's name.
        std::error_code ec;
        std::filesystem::remove(job->destination, ec);
    }
    finish();
}
