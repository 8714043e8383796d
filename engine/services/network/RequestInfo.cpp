/*
 * Fills a RequestInfo from text: the members of a JSON object become header lines, and a method
 * text becomes a request code plus the name for the wire. Both conversions are lenient: malformed
 * JSON leaves the headers as they were, and an unknown method becomes METHOD_OTHER.
 */
#include "engine/services/network/RequestInfo.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <strings.h>

namespace nimbo {

void RequestInfo::setHeaders(const std::string& json) {
    if (json.empty())
        return;
    rapidjson::Document doc;
    if (doc.Parse(json.c_str(), json.size()).HasParseError() || !doc.IsObject())
        return;
    for (auto& member : doc.GetObject()) {
        std::string value;
        if (member.value.IsString()) {
            value.assign(member.value.GetString(), member.value.GetStringLength());
        } else if (member.value.IsNumber() || member.value.IsBool()) {
            // The writer yields the JSON spelling, so {"X-Count": 5, "X-On": true} adds "X-Count:
            // 5" and "X-On: true".
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            member.value.Accept(writer);
            value = buffer.GetString();
        } else {
            continue;
        }
        headers.push_back(std::string(member.name.GetString(), member.name.GetStringLength()) + ": " + value);
    }
}

uint32_t RequestInfo::methodCode(const std::string& text) {
    if (strcasecmp(text.c_str(), "get") == 0)
        return METHOD_CACHED_GET;
    if (strcasecmp(text.c_str(), "post") == 0)
        return METHOD_POST;
    if (strcasecmp(text.c_str(), "head") == 0)
        return METHOD_HEAD;
    if (strcasecmp(text.c_str(), "put") == 0)
        return METHOD_PUT;
    return METHOD_OTHER;
}

void RequestInfo::setMethod(const std::string& text) {
    method = methodCode(text);
    // "patch" is no standard name below and stays "patch", while "delete" becomes "DELETE"; both
    // have the code METHOD_OTHER.
    methodName = text;
    // As browsers do: the standard names are sent in capitals, any other
    // name exactly as given.
    for (const char* standard : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"})
        if (strcasecmp(text.c_str(), standard) == 0)
            methodName = standard;
}

} // namespace nimbo
