/*
 * Splits a web address into its parts, resolves it against a base and writes it back out.
 * parseWebUrl trims the input, looks for a scheme and hands the rest to a Parser, which works from
 * left to right: authority() or resolve(), then tail() for the path, then queryPart(). They share
 * the WebUrl being built, whose scheme must be set first, because special() decides the
 * separators, the escapes and the host rules. A false from the parser discards the half-filled
 * result. The parts are stored already escaped, so href() and pathname() add only punctuation.
 */
#include "platform/foundation/WebUrl.h"

#include "platform/foundation/UrlHost.h"

#include <cctype>
#include <cstring>

namespace platform {

namespace {

bool controlOrSpace(unsigned char c) {
    return c <= 0x20 || c == 0x7F;
}

// Which bytes of each part stay as written; every other byte (all of those
// from 0x80 on, the UTF-8 of non-ASCII text) is percent-encoded.
using Keep = bool (*)(unsigned char);
bool fragmentKeep(unsigned char c) {
    return !controlOrSpace(c) && !std::strchr("\"<>`", c);
}
bool queryKeep(unsigned char c) {
    return !controlOrSpace(c) && !std::strchr("\"#<>", c);
}
bool specialQueryKeep(unsigned char c) {
    return queryKeep(c) && c != '\'';
}
// Builds on queryKeep, as userinfoKeep builds on this, so each refuses whatever the one before it
// does. The fragment's set stands apart: it escapes a backquote, which a query keeps.
bool pathKeep(unsigned char c) {
    return queryKeep(c) && !std::strchr("?^`{}", c);
}
bool userinfoKeep(unsigned char c) {
    return pathKeep(c) && !std::strchr("/:;=@[\\]|", c);
}
bool opaqueKeep(unsigned char c) {
    return c >= 0x20 && c != 0x7F;
}

std::string percentEncode(std::string_view text, Keep keep) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // "%" passes all the keep functions, so escapes already in the text are not escaped twice:
        // "a b%20" becomes "a%20b%20".
        if (c < 0x80 && c != 0 && keep(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Touches only A to Z, so the result does not depend on the C locale and bytes of non-ASCII text
// stay as they are.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

// Given as text because the port is stored and compared as text; null when the scheme has no port
// of its own.
const char* defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return "80";
    if (scheme == "https" || scheme == "wss")
        return "443";
    if (scheme == "ftp")
        return "21";
    return nullptr;
}

bool isSlash(char c, bool special) {
    return c == '/' || (special && c == '\\');
}

// Gives the text's size rather than npos when nothing is found, so callers can cut with
// substr(at): that yields an empty view, whereas npos would throw.
size_t findAny(std::string_view text, const char* set) {
    const size_t at = text.find_first_of(set);
    return at == std::string_view::npos ? text.size() : at;
}

// Escaped dots count as dots, so "%2e%2E" climbs a level just as ".." does.
bool isDoubleDot(std::string_view segment) {
    const std::string s = lowerCase(segment);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

bool isSingleDot(std::string_view segment) {
    const std::string s = lowerCase(segment);
    return s == "." || s == "%2e";
}

// Segments of `text` resolved onto `path`.
void pushSegments(std::vector<std::string>& path, std::string_view text, bool special) {
    // "../c/." onto {"a", "b"} first drops "b", then adds "c", then an empty segment for the final
    // ".", which gives "/a/c/". An empty text adds one empty segment, which is how the path "/" is
    // stored.
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < text.size() && !isSlash(text[end], special))
            ++end;
        const std::string_view segment = text.substr(start, end - start);
        const bool last = end >= text.size();
        if (isDoubleDot(segment)) {
            // A ".." at the root has nothing to remove and is ignored.
            if (!path.empty())
                path.pop_back();
            // A closing ".." or "." names a directory; the empty segment keeps the trailing slash.
            if (last)
                path.emplace_back();
        } else if (isSingleDot(segment)) {
            if (last)
                path.emplace_back();
        } else {
            path.push_back(percentEncode(segment, pathKeep));
        }
        if (last)
            return;
        start = end + 1;
    }
}

// Fills in a WebUrl it holds by reference, so that object must outlive the parser and have its
// scheme set before any method runs.
class Parser {
public:
    explicit Parser(WebUrl& r) : r_(r) {}

    bool queryPart(std::string_view text) {
        // Expects text that is empty or starts with "?" or "#". A part is set only when its mark
        // is present: "?" alone gives an empty query, not none, and a query that resolve() copied
        // from the base survives when the text brings no "?".
        if (!text.empty() && text[0] == '?') {
            const size_t hash = text.find('#');
            const std::string_view q =
                text.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1);
            r_.query = percentEncode(q, r_.special() ? specialQueryKeep : queryKeep);
            text = hash == std::string_view::npos ? std::string_view() : text.substr(hash);
        }
        if (!text.empty() && text[0] == '#')
            r_.fragment = percentEncode(text.substr(1), fragmentKeep);
        return true;
    }

    bool tail(std::string_view text) {
        const bool special = r_.special();
        const size_t q = findAny(text, "?#");
        std::string_view path = text.substr(0, q);
        r_.path.clear();
        if (!path.empty() || special) {
            if (!path.empty() && isSlash(path[0], special))
                path.remove_prefix(1);
            pushSegments(r_.path, path, special);
        }
        return queryPart(text.substr(q));
    }

    bool authority(std::string_view text) {
        const bool special = r_.special();
        const size_t end = findAny(text, special ? "/\\?#" : "/?#");
        std::string_view auth = text.substr(0, end);
        const std::string_view rest = text.substr(end);
        // The last "@" ends the user info; earlier ones belong to it and are escaped: "a@b@h" has
        // the user name "a%40b" and the host "h". Within the user info the first ":" starts the
        // password.
        const size_t at = auth.rfind('@');
        if (at != std::string_view::npos) {
            const std::string_view info = auth.substr(0, at);
            const size_t colon = info.find(':');
            r_.username = percentEncode(info.substr(0, colon), userinfoKeep);
            r_.password = colon == std::string_view::npos
                              ? std::string()
                              : percentEncode(info.substr(colon + 1), userinfoKeep);
            auth = auth.substr(at + 1);
        }
        const size_t portAt = auth.rfind(':');
        // A "]" after the last colon means that the colon lies inside a bracketed IPv6 host:
        // "[::1]" has no port, "[::1]:81" has one.
        if (portAt != std::string_view::npos && auth.find(']', portAt) == std::string_view::npos) {
            const std::string_view port = auth.substr(portAt + 1);
            auth = auth.substr(0, portAt);
            unsigned long n = 0;
            for (char c : port) {
                if (c < '0' || c > '9')
                    return false;
                n = n * 10 + static_cast<unsigned long>(c - '0');
                // Checked after each digit, so n cannot overflow however long the port is.
                if (n > 65535)
                    return false;
            }
            if (!port.empty()) {
                // Going through the number drops leading zeros before the comparison: "0080" under
                // http becomes "80", the scheme's own port, and is stored as empty.
                const std::string number = std::to_string(n);
                const char* own = defaultPort(r_.scheme);
                r_.port = own && number == own ? std::string() : number;
            }
        }
        if (auth.empty() && special && r_.scheme != "file")
            return false;
        if (auth.empty() && (!r_.username.empty() || !r_.password.empty() || !r_.port.empty()))
            return false;
        std::string host;
        if (!auth.empty()) {
            auto parsed = parseUrlHost(auth, special);
            if (!parsed)
                return false;
            host = std::move(*parsed);
        }
        r_.host = r_.scheme == "file" && host == "localhost" ? std::string() : host;
        return tail(rest);
    }

    bool resolve(std::string_view text, const WebUrl& base) {
        const bool special = r_.special();
        if (text.size() >= 2 && isSlash(text[0], special) && isSlash(text[1], special)) {
            // Browsers read "///h:81/x" on a web page as "//h:81/x": more
            // slashes before the authority go, as they do after "http:". A
            // file address keeps its empty host instead.
            size_t slashes = 2;
            if (special && r_.scheme != "file")
                while (slashes < text.size() && isSlash(text[slashes], true))
                    ++slashes;
            return authority(text.substr(slashes));
        }
        // From here on the text names no host, so the base's host, port and user info carry over.
        r_.username = base.username;
        r_.password = base.password;
        r_.host = base.host;
        r_.port = base.port;
        if (!text.empty() && isSlash(text[0], special))
            return tail(text);
        // The base's path stays, and its query too unless the text brings one. The base's fragment
        // is never taken over, so an empty text gives the base without it.
        if (text.empty() || text[0] == '?' || text[0] == '#') {
            r_.path = base.path;
            r_.query = base.query;
            return queryPart(text);
        }
        r_.path = base.path;
        // The last segment of the base is its file name, which a relative path replaces: "c" on
        // "/a/b" gives "/a/c", and on "/a/b/" gives "/a/b/c".
        if (!r_.path.empty())
            r_.path.pop_back();
        const size_t q = findAny(text, "?#");
        pushSegments(r_.path, text.substr(0, q), special);
        return queryPart(text.substr(q));
    }

private:
    WebUrl& r_;
};

// Leading and trailing C0 controls and spaces go, and every tab and newline.
std::string cleaned(std::string_view input) {
    size_t start = 0, end = input.size();
    while (start < end && static_cast<unsigned char>(input[start]) <= 0x20)
        ++start;
    while (end > start && static_cast<unsigned char>(input[end - 1]) <= 0x20)
        --end;
    std::string out;
    out.reserve(end - start);
    for (size_t i = start; i < end; ++i)
        if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r')
            out += input[i];
    return out;
}

// The length of a leading scheme and its ":" (0 when there is none).
size_t schemeLength(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return 0;
    // Any character that no scheme can hold ends the search, so "/a:b" has none. A host written
    // with a port but no scheme does count as one: for "localhost:81" the result is 10.
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':')
            return i + 1;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

} // namespace

bool WebUrl::special() const {
    return isSpecialScheme(scheme);
}

std::string WebUrl::pathname() const {
    if (opaque)
        return opaquePath;
    if (path.empty() && !special())
        return {};
    std::string out;
    for (const std::string& segment : path) {
        out += '/';
        out += segment;
    }
    return out.empty() ? "/" : out;
}

std::string WebUrl::href(bool withFragment) const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += '@';
        }
        out += *host;
        if (!port.empty())
            out += ":" + port;
    } else if (!opaque && path.size() > 1 && path[0].empty()) {
        // Without "/." the path's empty first segment would read as a host.
        out += "/.";
    }
    out += pathname();
    if (query)
        out += "?" + *query;
    if (withFragment && fragment)
        out += "#" + *fragment;
    return out;
}

std::optional<WebUrl> parseWebUrl(std::string_view input, const WebUrl* base) {
    // The views cut below point into this string, so it has to stay alive and unchanged until
    // parsing ends.
    const std::string text = cleaned(input);
    WebUrl r;
    Parser parser(r);
    const size_t schemeEnd = schemeLength(text);
    if (schemeEnd) {
        r.scheme = lowerCase(std::string_view(text).substr(0, schemeEnd - 1));
        const std::string_view rest = std::string_view(text).substr(schemeEnd);
        const bool special = r.special();
        // Needs the very same scheme: on an https page "http:x" fails this test and is read
        // further down as an address whose host is x.
        if (special && r.scheme != "file" && base && base->scheme == r.scheme &&
            (rest.empty() || !isSlash(rest[0], true))) {
            // "http:x" on an http page is a relative address.
            if (base->opaque)
                return std::nullopt;
            return parser.resolve(rest, *base) ? std::optional<WebUrl>(std::move(r)) : std::nullopt;
        }
        bool ok;
        if (special) {
            if (r.scheme == "file") {
                if (rest.size() >= 2 && isSlash(rest[0], true) && isSlash(rest[1], true)) {
                    ok = parser.authority(rest.substr(2));
                } else {
                    // A file address always has a host, empty when none is written.
                    r.host = std::string();
                    ok = parser.tail(rest);
                }
            } else {
                size_t slashes = 0;
                while (slashes < rest.size() && isSlash(rest[slashes], true))
                    ++slashes;
                ok = parser.authority(rest.substr(slashes));
            }
        } else if (rest.substr(0, 2) == "//") {
            ok = parser.authority(rest.substr(2));
        } else if (!rest.empty() && rest[0] == '/') {
            ok = parser.tail(rest);
        } else {
            // With no slash after the scheme the path is one text, neither split nor resolved for
            // dots, but "?" and "#" still end it: "data:a,b#c" has the path "a,b" and the fragment
            // "c".
            const size_t q = findAny(rest, "?#");
            r.opaque = true;
            r.opaquePath = percentEncode(rest.substr(0, q), opaqueKeep);
            ok = parser.queryPart(rest.substr(q));
        }
        return ok ? std::optional<WebUrl>(std::move(r)) : std::nullopt;
    }
    if (!base)
        return std::nullopt;
    // A base without segments gives nothing to resolve against, so only a fragment can be applied;
    // the rest of the base, query included, is kept.
    if (base->opaque) {
        if (text.empty() || text[0] != '#')
            return std::nullopt;
        r = *base;
        r.fragment = percentEncode(std::string_view(text).substr(1), fragmentKeep);
        return r;
    }
    // Set before resolve(), which asks special() at once.
    r.scheme = base->scheme;
    return parser.resolve(text, *base) ? std::optional<WebUrl>(std::move(r)) : std::nullopt;
}

std::optional<WebUrl> parseWebUrlAgainst(std::string_view input, std::string_view base) {
    std::optional<WebUrl> baseUrl;
    // An empty base merely leaves `baseUrl` unset, so the input must then be absolute. A base that
    // is refused ends the call here, even when the input is absolute and would not need it.
    if (!base.empty() && !(baseUrl = parseWebUrl(base)))
        return std::nullopt;
    return parseWebUrl(input, baseUrl ? &*baseUrl : nullptr);
}

std::optional<std::string> resolveWebUrl(std::string_view input, std::string_view base, bool withFragment) {
    const auto url = parseWebUrlAgainst(input, base);
    if (!url)
        return std::nullopt;
    return url->href(withFragment);
}

} // namespace platform
