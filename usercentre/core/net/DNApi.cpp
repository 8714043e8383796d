#include "usercentre/core/net/DNApi.h"

#include "usercentre/core/base/DNSettings.h"

#include <curl/curl.h>

#include <memory>

namespace {

// "scheme://host[:port]/" of a URL; "" when it cannot be parsed.
std::string originOf(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return {};
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    std::string origin;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        origin = std::string(scheme) + "://" + host;
        // Only an explicit port that is not the scheme's default.
        if (curl_url_get(handle.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK && port)
            origin += ":" + std::string(port);
        origin += "/";
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    return origin;
}

} // namespace

namespace DNApi {

std::string apiBase() {
    return DNSettings::apiBase();
}

std::string webPayReferer() {
    return originOf(apiBase());
}

std::string boxWebBase() {
    return originOf(apiBase()) + "darezud/welcome/box";
}

} // namespace DNApi
