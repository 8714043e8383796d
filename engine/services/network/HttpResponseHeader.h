#pragma once
// Response headers as an ordered list of (name, value) pairs: what a transfer
// received and what the download cache keeps beside each file ("#header").
// Name lookups ignore ASCII case and take the first match.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbo {

// Cache-Control (or Pragma) as flags and a max-age.
struct CacheControl {
    enum : uint32_t {
        NO_CACHE = 0x01,
        NO_STORE = 0x02,
        MAX_AGE = 0x10,
        MUST_REVALIDATE = 0x20,
        PRAGMA_NO_CACHE = 0x40,
    };
    uint32_t flags = 0;
    int32_t maxAge = 0;

    static CacheControl parse(const std::string& cacheControl);
    static CacheControl parsePragma(const std::string& pragma);
};

// Seconds since 1970 of an HTTP date (NSPR's parser; a date without a zone is
// local time); nothing when it does not parse.
std::optional<int64_t> parseHttpDate(const std::string& text);

class HttpResponseHeader {
public:
    using Entry = std::pair<std::string, std::string>;

    // "Name: value" (line breaks and blanks around both trimmed); a line
    // without ":" is ignored; repeated names are kept.
    void parseLine(const char* text, std::size_t length);
    void parseLine(const std::string& line) { parseLine(line.data(), line.size()); }
    // Replaces the value of the first entry of that name in place, appends a
    // new name at the end; no value removes every entry of the name.
    void set(const std::string& name, const std::optional<std::string>& value);
    // The first value of the name; with `lowerCase` the value lower-cased.
    std::optional<std::string> get(const std::string& name, bool lowerCase = false) const;
    bool has(const std::string& name) const { return get(name).has_value(); }
    // Sets every entry of `other` into this list.
    void merge(const HttpResponseHeader& other);
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }

    // Typed readers; a header that is missing or does not read is absent.
    int responseCode() const; // "Nimbo-Response-Code", 200 when absent
    std::optional<std::string> location() const { return get("Location"); }
    std::optional<int64_t> date() const;
    std::optional<int64_t> expires() const;
    std::optional<int64_t> lastModified() const;
    std::optional<int64_t> responseTime() const; // "Nimbo-Response-Time"
    std::optional<int64_t> saveTime() const;     // "Nimbo-Save-Time"
    std::optional<std::string> cacheControl() const { return get("cache-control", true); }
    std::optional<std::string> contentType() const { return get("content-type"); }

    // The engine's own bookkeeping names ("Nimbo-Response-Code",
    // "Nimbo-Response-Time", "Nimbo-Save-Time"). Only the engine writes them:
    // taken from a server they would pin or age a cached copy at its will.
    static bool isEngineName(const std::string& name);
    // Drops every entry with an engine name.
    void removeEngineNames();

    // The header file text: "name: value\r\n" per entry, in order.
    std::string serialize() const;
    // Reads a header file text. Lines end at "\r" (the byte after it is
    // skipped). Nothing when the text is not one we wrote whole: it does not
    // end a line at its end, holds a NUL, a line without ":", or no save time.
    static std::optional<HttpResponseHeader> parseFile(const std::string& text);
    // One JSON object, members in list order (duplicates kept).
    std::string toJson() const;

private:
    std::vector<Entry> entries_;
};

} // namespace nimbo
