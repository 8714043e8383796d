#include "usercentre/core/net/DNApi.h"

#include "platform/net/UrlParts.h"
#include "usercentre/core/base/DNSettings.h"

namespace {

// "scheme://host[:port]/" of a URL (the port only when written); "" when it
// cannot be parsed.
std::string originOf(const std::string& url) {
    const auto parts = platform::parseUrl(url);
    if (!parts)
        return {};
    return parts->scheme + "://" + parts->host + (parts->port.empty() ? "" : ":" + parts->port) + "/";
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
