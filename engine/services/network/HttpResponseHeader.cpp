#include "engine/services/network/HttpResponseHeader.h"

#include <prtime.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>

namespace nimbo {

namespace {

// The blank-only case has to return early, because substr throws when it starts at npos.
std::string trim(std::string_view s) {
    const char* ws = " \t\r\n";
    auto begin = s.find_first_not_of(ws);
    if (begin == std::string_view::npos)
        return {};
    auto end = s.find_last_not_of(ws);
    return std::string(s.substr(begin, end - begin + 1));
}

// Changes ASCII letters only, whatever the locale; other bytes, such as UTF-8 sequences, stay as
// they are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Reads a leading number and ignores what follows it: "200 OK" gives 200, "abc" gives nothing. A
// value beyond 64 bits also gives nothing.
std::optional<int64_t> decimal(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return std::nullopt;
    // strtoll leaves errno alone on success, so an older error would otherwise be taken for an
    // overflow.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text->c_str(), &end, 10);
    if (errno != 0 || end == text->c_str())
        return std::nullopt;
    return static_cast<int64_t>(v);
}

} // namespace

std::optional<int64_t> parseHttpDate(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    PRTime time = 0;
    if (PR_ParseTimeString(text.c_str(), PR_FALSE, &time) != PR_SUCCESS)
        return std::nullopt;
    // PRTime counts microseconds; the fraction of a second is dropped.
    return static_cast<int64_t>(time / PR_USEC_PER_SEC);
}

CacheControl CacheControl::parse(const std::string& value) {
    CacheControl cc;
    std::size_t start = 0;
    // The last item ends at size(), which puts start at size() + 1 and stops the loop. For
    // "no-cache, max-age=60" (20 characters) start goes 0, 9, 21.
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos)
            comma = value.size();
        std::string item = trim(std::string_view(value).substr(start, comma - start));
        start = comma + 1;
        if (item.empty())
            continue;
        auto eq = item.find('=');
        // Without "=", eq is npos and the whole item becomes the name.
        std::string name = trim(std::string_view(item).substr(0, eq));
        if (strcasecmp(name.c_str(), "max-age") == 0) {
            if (eq == std::string::npos)
                continue;
            // The flag is set even if no digits follow, so "max-age=abc" means an age of 0, not an
            // absent one. When the directive is repeated, the last one decides.
            cc.flags |= MAX_AGE;
            // The number starts one character after the name, so blanks
            // around "=" read as 0.
            std::size_t at = name.size() + 1;
            long long age = 0;
            if (at < item.size()) {
                const char* p = item.c_str() + at;
                if (*p >= '0' && *p <= '9') {
                    errno = 0;
                    age = std::strtoll(p, nullptr, 10);
                    if (errno == ERANGE)
                        age = LLONG_MAX;
                } else if (*p == '-') {
                    age = 0;
                }
            }
            // Keeps the age within the 32-bit field: 4000000000 becomes 2147483647.
            cc.maxAge = static_cast<int32_t>(std::clamp<long long>(age, 0, INT32_MAX));
        } else if (strcasecmp(name.c_str(), "must-revalidate") == 0) {
            cc.flags |= MUST_REVALIDATE;
        } else if (strcasecmp(name.c_str(), "no-cache") == 0) {
            cc.flags |= NO_CACHE;
        } else if (strcasecmp(name.c_str(), "no-store") == 0) {
            cc.flags |= NO_STORE;
        }
    }
    return cc;
}

CacheControl CacheControl::parsePragma(const std::string& pragma) {
    CacheControl cc;
    if (strcasecmp(trim(pragma).c_str(), "no-cache") == 0)
        cc.flags |= PRAGMA_NO_CACHE;
    return cc;
}

void HttpResponseHeader::parseLine(const char* text, std::size_t length) {
    if (!text)
        return;
    std::string_view line(text, length);
    // Only the first colon separates, so a value such as a time, "10:20:30", keeps its own.
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    std::string name = trim(line.substr(0, colon));
    if (name.empty())
        return;
    entries_.emplace_back(std::move(name), trim(line.substr(colon + 1)));
}

void HttpResponseHeader::set(const std::string& name, const std::optional<std::string>& value) {
    if (!value) {
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [&](const Entry& e) { return sameName(e.first, name); }),
                       entries_.end());
        return;
    }
    // Later entries of the same name keep their old values. get no longer reaches them, but
    // serialize and toJson still write them.
    for (auto& e : entries_) {
        if (sameName(e.first, name)) {
            e.second = *value;
            return;
        }
    }
    entries_.emplace_back(name, *value);
}

std::optional<std::string> HttpResponseHeader::get(const std::string& name, bool lowerCase) const {
    for (const auto& e : entries_)
        if (sameName(e.first, name))
            return lowerCase ? lower(e.second) : e.second;
    return std::nullopt;
}

// Goes through set, so a name repeated in the other list ends up with its last value here, unlike
// with parseLine, which keeps each.
void HttpResponseHeader::merge(const HttpResponseHeader& other) {
    for (const auto& e : other.entries_)
        set(e.first, e.second);
}

bool HttpResponseHeader::isEngineName(const std::string& name) {
    for (const char* own : {"Nimbo-Response-Code", "Nimbo-Response-Time", "Nimbo-Save-Time"})
        if (strcasecmp(name.c_str(), own) == 0)
            return true;
    return false;
}

void HttpResponseHeader::removeEngineNames() {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return isEngineName(e.first); }),
                   entries_.end());
}

// An unreadable code counts as 200 too, not just a missing one.
int HttpResponseHeader::responseCode() const {
    auto code = decimal(get("Nimbo-Response-Code"));
    return code ? static_cast<int>(*code) : 200;
}

std::optional<int64_t> HttpResponseHeader::date() const {
    auto v = get("Date");
    return v ? parseHttpDate(*v) : std::nullopt;
}

std::optional<int64_t> HttpResponseHeader::expires() const {
    auto v = get("Expires");
    return v ? parseHttpDate(*v) : std::nullopt;
}

std::optional<int64_t> HttpResponseHeader::lastModified() const {
    auto v = get("Last-Modified");
    return v ? parseHttpDate(*v) : std::nullopt;
}

std::optional<int64_t> HttpResponseHeader::responseTime() const {
    return decimal(get("Nimbo-Response-Time"));
}

std::optional<int64_t> HttpResponseHeader::saveTime() const {
    return decimal(get("Nimbo-Save-Time"));
}

std::string HttpResponseHeader::serialize() const {
    std::string out;
    for (const auto& [name, value] : entries_) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    return out;
}

std::optional<HttpResponseHeader> HttpResponseHeader::parseFile(const std::string& text) {
    // Text cut off in the middle of a line is refused here. The size test also keeps size() - 2
    // from wrapping below zero.
    if (text.empty() || text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        return std::nullopt;
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    HttpResponseHeader headers;
    std::size_t start = 0;
    for (;;) {
        std::size_t cr = text.find('\r', start);
        if (cr == std::string::npos)
            break; // text after the last "\r" is ignored
        std::string_view line(text.data() + start, cr - start);
        // A "\n" inside the line means an earlier line ended without "\r"; "A: 1\nB: 2\r\n" is
        // refused rather than read as one header. An empty line has no colon and is refused as
        // well.
        if (line.find(':') == std::string_view::npos || line.find('\n') != std::string_view::npos)
            return std::nullopt;
        headers.parseLine(line.data(), line.size());
        // Steps over "\r" and the byte after it: in "A: b\r\n" cr is 4 and start becomes 6, the
        // size, which ends the loop.
        start = cr + 2;
        if (start >= text.size())
            break;
    }
    // saveTime reads through decimal, so a save time without a leading number fails the whole
    // text.
    if (!headers.saveTime())
        return std::nullopt;
    return headers;
}

std::string HttpResponseHeader::toJson() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& [name, value] : entries_) {
        // Lengths are passed explicitly, so a NUL inside a received name or value does not cut it
        // short.
        writer.Key(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
        writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace nimbo
