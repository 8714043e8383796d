#pragma once
// A parsed web address: one owned copy of the text, cut in place into scheme,
// authority ("host"), path, query and fragment. Used to make request URLs
// absolute, to name cache files and to split game addresses.
#include <string>
#include <utility>

namespace nimbo {

class Url {
public:
    Url() = default;
    explicit Url(const char* text);
    explicit Url(const std::string& text) : Url(text.c_str()) {}
    // `reference` resolved against `base`.
    Url(const char* base, const char* reference);

    void assign(const char* text);

    // Valid exactly when a scheme was parsed; test before using the parts.
    bool isValid() const { return scheme_ >= 0; }
    // Each part is null when absent. The scheme is lower-case; the path has no
    // leading "/"; an empty query ("x?") is a non-null empty text.
    const char* scheme() const { return part(scheme_); }
    const char* host() const { return part(host_); }
    const char* path() const { return part(path_); }
    const char* query() const { return part(query_); }
    const char* fragment() const { return part(fragment_); }

    // scheme "://" authority "/" path ["?" query]; the fragment is dropped.
    // Empty for an invalid URL.
    std::string toString() const;
    // Cuts the path after its last "/"; a path without "/" becomes null.
    void removeLastPathSegment();

    // Cache file names: (full name, base name). The base name has no query part.
    std::pair<std::string, std::string> toCachePath() const;
    // Appends `text` escaped for cache names; mode 1 also escapes "/".
    static void appendEscaped(std::string& out, const char* text, int mode);

private:
    void parse();
    void clear();
    const char* part(int offset) const { return offset < 0 ? nullptr : text_.c_str() + offset; }

    // The owned text; parsing writes NULs into it, parts are offsets into it.
    std::string text_;
    int scheme_ = -1;
    int host_ = -1;
    int path_ = -1;
    int query_ = -1;
    int fragment_ = -1;
};

} // namespace nimbo
