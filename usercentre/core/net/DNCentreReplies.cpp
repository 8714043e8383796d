/*
 * Turns a JSON reply into plain values. Single-value reads pass through scalar, which swaps
 * objects and arrays for null before conversion. Readers made by object share their parent's fault
 * string, so the earliest fault wins across nested levels.
 */
#include "usercentre/core/net/DNCentreReplies.h"

#include <algorithm>
#include <climits>

using nlohmann::json;

DNReplyReader::DNReplyReader(const json& dict, std::string what, std::string* fault)
    : dict_(dict), what_(std::move(what)), fault_(fault) {
    // Arrays pass because rows and isList, given a null key, read the value itself as a list.
    if (!dict_.is_object() && !dict_.is_null() && !dict_.is_array())
        note("is not a dictionary");
}

// A null fault pointer turns noting off.
void DNReplyReader::note(const std::string& what) {
    if (fault_ && fault_->empty())
        *fault_ = what_ + ": " + what;
}

const json& DNReplyReader::member(const char* key) {
    return DNMember(dict_, key);
}

const json& DNReplyReader::scalar(const char* key) {
    // Static, since the returned reference must outlive this call.
    static const json none;
    const json& v = member(key);
    if (v.is_object() || v.is_array()) {
        note(std::string("\"") + key + "\" is not a single value");
        return none;
    }
    return v;
}

void DNReplyReader::status(DNReplyStatus& into, const char* codeKey, const char* messageKey) {
    const json& code = scalar(codeKey);
    // A code sent as an object or array also counts as absent, so refused() stays false.
    into.hasCode = !code.is_null();
    into.code = DNIntValue(code);
    into.message = text(messageKey);
}

DNString DNReplyReader::text(const char* key) {
    return DNText(scalar(key));
}

std::int64_t DNReplyReader::integer(const char* key) {
    return DNIntValue(scalar(key));
}

int DNReplyReader::smallInt(const char* key) {
    // Clamps before narrowing: 3000000000 reads as 2147483647.
    return static_cast<int>(std::clamp<std::int64_t>(integer(key), INT_MIN, INT_MAX));
}

bool DNReplyReader::boolean(const char* key) {
    return DNBoolValue(scalar(key));
}

const json& DNReplyReader::raw(const char* key) {
    return member(key);
}

DNReplyReader DNReplyReader::object(const char* key) {
    static const json none = json::object();
    const json& v = member(key);
    if (!v.is_null() && !v.is_object())
        note(std::string("\"") + key + "\" is not a dictionary");
    // The path grows per level: what_ "reply" with key "c" gives reply "c".
    return DNReplyReader(v.is_object() ? v : none, what_ + " \"" + key + "\"", fault_);
}
