#include "engine/runtime/api/SecretMask.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>

namespace nimbo {

namespace {

// JSON nested in JSON strings is followed this many levels deep; deeper
// levels are left as they are (no real payload nests that far).
constexpr int kMaxStringNesting = 4;
// Containers deeper than this are masked wholesale rather than walked, so a
// hostile payload cannot exhaust the stack.
constexpr int kMaxDepth = 64;

const char* const kSecretKeys[] = {"token", "user_token", "password", "pwd", "sign"};

bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool maskValue(rapidjson::Value& value, rapidjson::Document::AllocatorType& alloc, int depth, int nesting);
std::string maskLoose(std::string_view text);

// A string that itself holds a JSON object or array is masked in place (and
// rewritten compactly); true when something was masked.
bool maskNestedString(rapidjson::Value& value, rapidjson::Document::AllocatorType& alloc, int nesting) {
    if (nesting >= kMaxStringNesting)
        return false;
    std::string_view text(value.GetString(), value.GetStringLength());
    size_t first = text.find_first_not_of(" \t\r\n");
    rapidjson::Document inner;
    if (first != std::string_view::npos && (text[first] == '{' || text[first] == '['))
        inner.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[') ||
        inner.HasParseError()) {
        // Not JSON: a form body or query inside a string.
        std::string loose = maskLoose(text);
        if (loose == text)
            return false;
        value.SetString(loose.data(), static_cast<rapidjson::SizeType>(loose.size()), alloc);
        return true;
    }
    if (!maskValue(inner, inner.GetAllocator(), 0, nesting + 1))
        return false;
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    inner.Accept(writer);
    value.SetString(out.GetString(), static_cast<rapidjson::SizeType>(out.GetSize()), alloc);
    return true;
}

bool maskValue(rapidjson::Value& value, rapidjson::Document::AllocatorType& alloc, int depth, int nesting) {
    bool masked = false;
    if (depth > kMaxDepth) {
        value.SetString(SecretMask::kMask, alloc);
        return true;
    }
    if (value.IsObject()) {
        for (auto& member : value.GetObject()) {
            std::string_view key(member.name.GetString(), member.name.GetStringLength());
            if (SecretMask::isSecretKey(key)) {
                member.value.SetString(SecretMask::kMask, alloc);
                masked = true;
            } else {
                masked |= maskValue(member.value, alloc, depth + 1, nesting);
            }
        }
    } else if (value.IsArray()) {
        for (auto& element : value.GetArray())
            masked |= maskValue(element, alloc, depth + 1, nesting);
    } else if (value.IsString()) {
        masked |= maskNestedString(value, alloc, nesting);
    }
    return masked;
}

// Text that is not JSON (a form body, a query, a truncated JSON text, a
// free-text line): values after `key=` and after `"key":` are masked.
std::string maskLoose(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (!isIdentChar(text[i]) || (i > 0 && isIdentChar(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && isIdentChar(text[end]))
            ++end;
        std::string_view key = text.substr(i, end - i);
        out.append(key);
        i = end;
        if (!SecretMask::isSecretKey(key))
            continue;
        bool quotedKey =
            i < text.size() && text[i] == '"' && i - key.size() > 0 && text[i - key.size() - 1] == '"';
        size_t p = i + (quotedKey ? 1 : 0);
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (p >= text.size() || (text[p] != '=' && !(quotedKey && text[p] == ':')))
            continue;
        ++p;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        out.append(text.substr(i, p - i));
        size_t v = p;
        if (v < text.size() && text[v] == '"') {
            // A quoted value ends at the next unescaped quote (or the text's end).
            size_t q = v + 1;
            while (q < text.size() && text[q] != '"')
                q += (text[q] == '\\') ? 2 : 1;
            out += '"';
            out += SecretMask::kMask;
            if (q < text.size())
                out += '"';
            i = q < text.size() ? q + 1 : text.size();
        } else {
            size_t q = v;
            while (q < text.size() &&
                   std::string_view("&;, \t\r\n}]\"'").find(text[q]) == std::string_view::npos)
                ++q;
            out += SecretMask::kMask;
            i = q;
        }
    }
    return out;
}

} // namespace

bool SecretMask::isSecretKey(std::string_view key) {
    for (const char* secret : kSecretKeys) {
        std::string_view s(secret);
        if (s.size() != key.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < s.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(key[i])) == s[i];
        if (same)
            return true;
    }
    return false;
}

std::string SecretMask::mask(std::string_view payload) {
    size_t first = payload.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos &&
        (payload[first] == '{' || payload[first] == '[' || payload[first] == '"')) {
        rapidjson::Document doc;
        doc.Parse<rapidjson::kParseIterativeFlag>(payload.data(), payload.size());
        if (!doc.HasParseError()) {
            if (!maskValue(doc, doc.GetAllocator(), 0, 0))
                return std::string(payload);
            rapidjson::StringBuffer out;
            rapidjson::Writer<rapidjson::StringBuffer> writer(out);
            doc.Accept(writer);
            return std::string(out.GetString(), out.GetSize());
        }
    }
    return maskLoose(payload);
}

} // namespace nimbo
