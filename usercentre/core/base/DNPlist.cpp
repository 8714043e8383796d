#include "usercentre/core/base/DNPlist.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/FileUtil.h"
#include "usercentre/core/base/DNLogTag.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace {

constexpr std::int64_t kAppleEpochOffset = 978307200; // 2001-01-01 in Unix time

nlohmann::json toJson(plist_t node, int depth) {
    if (!node || depth > 64)
        return nullptr;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b != 0;
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // Negative integers come back as their 64-bit two's complement.
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return static_cast<int64_t>(u);
        return u;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* s = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING)
            plist_get_string_val(node, &s);
        else
            plist_get_key_val(node, &s);
        std::string text = s ? s : "";
        std::free(s);
        return text;
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &d, &length);
        std::string text =
            d ? platform::base64Encode(std::string_view(d, static_cast<std::size_t>(length))) : std::string();
        std::free(d);
        return text;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return static_cast<double>(sec + kAppleEpochOffset) + usec / 1e6;
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return u;
    }
    case PLIST_ARRAY: {
        nlohmann::json out = nlohmann::json::array();
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(toJson(plist_array_get_item(node, i), depth + 1));
        return out;
    }
    case PLIST_DICT: {
        nlohmann::json out = nlohmann::json::object();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        if (!iter)
            return out;
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            if (key)
                out[key] = toJson(value, depth + 1);
            std::free(key);
        }
        std::free(iter);
        return out;
    }
    default:
        return nullptr;
    }
}

} // namespace

std::optional<nlohmann::json> DNPropertyListFromBytes(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    std::unique_ptr<void, decltype(&plist_free)> guard(root, plist_free);
    return toJson(root, 0);
}

std::optional<nlohmann::json> DNReadPropertyList(const std::filesystem::path& file) {
    auto bytes = platform::readWholeFile(file);
    if (!bytes)
        return std::nullopt;
    auto value = DNPropertyListFromBytes(*bytes);
    if (!value)
        platform::log(kDNLogTag, platform::LogLevel::Warning,
                      "not a property list: " + file.filename().string());
    return value;
}
