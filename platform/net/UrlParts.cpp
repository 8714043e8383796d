/*
 * Cuts an absolute URL into its parts: the host is put in canonical form first, then libcurl
 * parses the result and part() copies out each piece.
 */
#include "platform/net/UrlParts.h"

#include "platform/foundation/UrlHost.h"

#include <curl/curl.h>

#include <memory>

namespace platform {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// A part the URL lacks gives nullopt. The text libcurl returns belongs to the caller, so it is
// freed with curl_free once copied.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text)
        return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

} // namespace

std::optional<UrlParts> parseUrl(const std::string& text) {
    // Hosts are read by the one host parser everything shares, not libcurl's.
    const auto canonical = withCanonicalHost(text);
    if (!canonical)
        return std::nullopt;
    UrlHandle url(curl_url(), curl_url_cleanup);
    // CURLU_PATH_AS_IS keeps dot segments, so a path /a/../b is not shortened to /b.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, canonical->c_str(),
                             CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty())
        return std::nullopt;
    UrlParts parts;
    parts.scheme = std::move(*scheme);
    parts.host = std::move(*host);
    parts.user = part(url.get(), CURLUPART_USER);
    parts.port = part(url.get(), CURLUPART_PORT).value_or(std::string());
    // With https and no written port, port is empty and this is "443"; a written 8443 appears in
    // both.
    parts.portOrDefault = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or(std::string());
    parts.path = part(url.get(), CURLUPART_PATH).value_or(std::string("/"));
    parts.query = part(url.get(), CURLUPART_QUERY);
    parts.fragment = part(url.get(), CURLUPART_FRAGMENT);
    return parts;
}

} // namespace platform
