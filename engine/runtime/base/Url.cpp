#include "engine/runtime/base/Url.h"

#include "engine/runtime/base/MD5.h"
#include "platform/foundation/Hex.h"
#include "platform/foundation/UrlHost.h"
#include "platform/foundation/WebUrl.h"

#include <cctype>
#include <cstring>

namespace nimbo {

namespace {

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Removes "." and ".." segments of a path without its leading "/", in place
// (the result is never longer). Returns the new length.
size_t removeDotSegments(char* path, size_t len) {
    // Work as if the path began with "/" so that every segment is "/"-led.
    std::string in;
    in.reserve(len + 1);
    in.push_back('/');
    in.append(path, len);
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        // in[i] is always '/' here.
        size_t next = in.find('/', i + 1);
        size_t segEnd = next == std::string::npos ? in.size() : next;
        std::string_view seg(in.data() + i + 1, segEnd - i - 1);
        bool last = next == std::string::npos;
        if (seg == ".") {
            if (last)
                out.push_back('/');
        } else if (seg == "..") {
            size_t cut = out.rfind('/');
            out.resize(cut == std::string::npos ? 0 : cut);
            if (last)
                out.push_back('/');
        } else {
            out.append(in, i, segEnd - i);
        }
        i = segEnd;
    }
    // Drop the leading "/" we added.
    size_t outLen = out.empty() ? 0 : out.size() - 1;
    if (outLen)
        std::memcpy(path, out.data() + 1, outLen);
    path[outLen] = '\0';
    return outLen;
}

// A path's escapes undone, as the server undoes them: the files of the
// preload directory, the packages and the bundle carry the server's names
// ("a b.png", not "a%20b.png"). An escaped "/" or NUL stays escaped, so one
// segment never becomes two and the name never ends early.
std::string decodedPath(const char* path) {
    std::string out;
    for (const char* p = path; *p; ++p) {
        if (*p == '%') {
            const int hi = platform::hexDigit(p[1]);
            const int lo = hi < 0 ? -1 : platform::hexDigit(p[2]);
            const int byte = lo < 0 ? -1 : hi * 16 + lo;
            if (byte > 0 && byte != '/') {
                out += static_cast<char>(byte);
                p += 2;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

bool hasSpecialScheme(std::string_view text) {
    const size_t colon = text.find(':');
    return colon != std::string_view::npos && platform::isSpecialScheme(text.substr(0, colon));
}

// The text of an address the way the script's URL class writes it, when it
// is one of the schemes requests go to (http, https, ws, wss, ftp, file):
// every request then goes to the server and path that class names, and the
// cut below finds the parts where that class does. An address of those
// schemes that the class refuses comes back empty (no usable address);
// others come back as they were.
std::string standardText(std::string_view text) {
    if (auto web = platform::parseWebUrl(text)) {
        if (web->special())
            return web->href();
        return std::string(text);
    }
    size_t start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    return hasSpecialScheme(text.substr(start)) ? std::string() : std::string(text);
}

} // namespace

Url::Url(const char* text) {
    assign(text);
}

void Url::clear() {
    scheme_ = host_ = path_ = query_ = fragment_ = -1;
}

void Url::assign(const char* text) {
    text_ = standardText(text ? text : "");
    parse();
}

void Url::parse() {
    clear();
    char* base = text_.data();
    const size_t size = text_.size();
    size_t s = 0;
    while (s < size && isSpace(base[s]))
        ++s;
    // The text may hold NULs of its own; treat the first one as its end.
    size_t end = s;
    while (end < size && base[end] != '\0')
        ++end;

    char* colon = static_cast<char*>(std::memchr(base + s, ':', end - s));
    if (!colon)
        return;
    size_t c = static_cast<size_t>(colon - base);
    if (c == s)
        return; // empty scheme
    for (size_t i = s; i < c; ++i) {
        char ch = lower(base[i]);
        base[i] = ch;
        bool ok = (ch >= 'a' && ch <= 'z') ||
                  (i > s && ((ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.'));
        if (!ok)
            return;
    }
    size_t a = c + 1;
    if (a + 1 < end && base[a] == '/' && base[a + 1] == '/')
        a += 2;
    // The host is read as browsers read it (international names in their
    // ASCII form, IPv4 and IPv6 addresses written one way), so one server
    // gets one address and one cache name; a host they refuse makes the
    // address invalid.
    if (platform::isSpecialScheme(std::string_view(base + s, c - s))) {
        size_t authEnd = a;
        while (authEnd < end && base[authEnd] != '/' && base[authEnd] != '?' && base[authEnd] != '#')
            ++authEnd;
        const std::string_view authority(base + a, authEnd - a);
        auto canonical = platform::canonicalAuthority(std::string_view(base + s, c - s), authority);
        if (!canonical)
            return;
        if (*canonical != authority) {
            text_.replace(a, authEnd - a, *canonical);
            base = text_.data();
            end = end - (authEnd - a) + canonical->size();
        }
    }
    base[c] = '\0';

    size_t stop = end;
    if (char* hash = static_cast<char*>(std::memchr(base + a, '#', stop - a))) {
        size_t h = static_cast<size_t>(hash - base);
        *hash = '\0';
        fragment_ = static_cast<int>(h + 1);
        stop = h;
    }
    if (char* q = static_cast<char*>(std::memchr(base + a, '?', stop - a))) {
        size_t qi = static_cast<size_t>(q - base);
        *q = '\0';
        query_ = static_cast<int>(qi + 1);
        stop = qi;
    }
    if (char* slash = static_cast<char*>(std::memchr(base + a, '/', stop - a))) {
        size_t p = static_cast<size_t>(slash - base);
        *slash = '\0';
        path_ = static_cast<int>(p + 1);
        removeDotSegments(base + p + 1, stop - p - 1);
        stop = p;
    }
    // The authority keeps the case of its user information.
    size_t lowerFrom = a;
    if (char* at = static_cast<char*>(std::memchr(base + a, '@', stop - a)))
        lowerFrom = static_cast<size_t>(at - base) + 1;
    for (size_t i = lowerFrom; i < stop; ++i)
        base[i] = lower(base[i]);

    scheme_ = static_cast<int>(s);
    host_ = static_cast<int>(a);
}

std::string Url::toString() const {
    std::string out;
    if (!isValid())
        return out;
    out += scheme();
    out += "://";
    out += host();
    out += '/';
    if (path_ >= 0)
        out += path();
    if (query_ >= 0) {
        out += '?';
        out += query();
    }
    return out;
}

void Url::removeLastPathSegment() {
    if (path_ < 0)
        return;
    char* p = text_.data() + path_;
    char* slash = std::strrchr(p, '/');
    if (!slash) {
        path_ = -1;
        return;
    }
    slash[1] = '\0';
}

Url::Url(const char* base, const char* reference) {
    const char* ref = reference ? reference : "";
    // Resolved as the script's URL class resolves it; only addresses of
    // other schemes (the engine's own, such as "user://") keep the cut below.
    // A base that is no address leaves only absolute references usable.
    const auto baseUrl = platform::parseWebUrl(base ? base : "");
    const auto resolved = platform::parseWebUrl(ref, baseUrl ? &*baseUrl : nullptr);
    if (resolved && resolved->special()) {
        assign(resolved->href().c_str());
        return;
    }
    while (*ref && isSpace(*ref))
        ++ref;
    // Refused by that class: an address of a web scheme, or any reference
    // against a web page's address, is no address at all (read as a path
    // below the page's, "http://h:99999/x" would reach the page's server).
    if (!resolved && (hasSpecialScheme(ref) || hasSpecialScheme(base ? base : ""))) {
        clear();
        return;
    }

    assign(ref);
    if (isValid())
        return;

    Url b(base);
    if (!b.isValid()) {
        clear();
        return;
    }

    std::string text;
    if (ref[0] == '/' && ref[1] == '/') {
        text = std::string(b.scheme()) + ":" + ref;
    } else if (ref[0] == '/') {
        b.path_ = b.query_ = b.fragment_ = -1;
        text = b.toString() + (ref + 1);
    } else if (ref[0] == '\0' || ref[0] == '#' || ref[0] == '?') {
        // Same document: the base's path stays whole (its file name is not
        // lost); the base's query stays unless the reference brings its own.
        b.fragment_ = -1;
        if (ref[0] == '?')
            b.query_ = -1;
        text = b.toString() + ref;
    } else {
        b.query_ = b.fragment_ = -1;
        b.removeLastPathSegment();
        text = b.toString() + ref;
    }
    assign(text.c_str());
}

void Url::appendEscaped(std::string& out, const char* text, int mode) {
    if (!text)
        return;
    static const char kHex[] = "0123456789ABCDEF";
    bool segmentStart = true;
    for (const char* p = text; *p; ++p) {
        unsigned char b = static_cast<unsigned char>(*p);
        bool escape;
        if (b < 0x20 || b == 0x7F || b == '"' || b == '*' || b == ':' || b == '<' || b == '>' || b == '?' ||
            b == '\\' || b == '|') {
            escape = true;
        } else if (b == '/') {
            escape = mode == 1;
        } else if (b == '.' || b == ' ') {
            escape = segmentStart || p[1] == '\0' || (mode == 2 && p[1] == '/');
        } else {
            escape = false;
        }
        if (escape) {
            out += '#';
            out += '0';
            out += kHex[b & 0x0F];
            segmentStart = false;
        } else if (b == '/') {
            if (segmentStart)
                out += "#/";
            else
                out += '/';
            segmentStart = true;
        } else {
            out += static_cast<char>(b);
            segmentStart = false;
        }
    }
}

std::pair<std::string, std::string> Url::toCachePath() const {
    std::string name;
    if (!isValid())
        return {name, name};
    appendEscaped(name, scheme(), 1);
    name += '/';
    appendEscaped(name, host(), 1);
    name += '/';
    if (path_ >= 0 && *path())
        appendEscaped(name, decodedPath(path()).c_str(), 2);
    if (name.back() == '/')
        name += "#index";
    std::string baseName = name;
    if (query_ >= 0) {
        name += "#/";
        const char* q = query();
        size_t qlen = std::strlen(q);
        if (qlen < 32)
            appendEscaped(name, q, 1);
        else
            name += MD5::hex(q, qlen);
        if (name.back() == '/')
            name += "#null";
    }
    return {name, baseName};
}

} // namespace nimbo
