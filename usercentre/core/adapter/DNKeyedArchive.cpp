#include "usercentre/core/adapter/DNKeyedArchive.h"

#include "platform/foundation/Base64.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <set>

namespace {

constexpr int kMaxDepth = 64;

struct PlistFree {
    void operator()(plist_t p) const {
        if (p)
            plist_free(p);
    }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

std::string stringOf(plist_t node) {
    char* s = nullptr;
    plist_get_string_val(node, &s);
    std::string out = s ? s : "";
    std::free(s);
    return out;
}

// A reference: a UID node, or its XML spelling {"CF$UID": n}.
bool uidOf(plist_t node, uint64_t& uid) {
    if (!node)
        return false;
    if (plist_get_node_type(node) == PLIST_UID) {
        plist_get_uid_val(node, &uid);
        return true;
    }
    if (plist_get_node_type(node) == PLIST_DICT && plist_dict_get_size(node) == 1) {
        plist_t n = plist_dict_get_item(node, "CF$UID");
        if (n && plist_get_node_type(n) == PLIST_UINT) {
            plist_get_uint_val(n, &uid);
            return true;
        }
    }
    return false;
}

class Decoder {
public:
    explicit Decoder(plist_t objects) : objects_(objects), count_(plist_array_get_size(objects)) {}
    std::string error;

    std::optional<nlohmann::json> object(uint64_t uid, int depth) {
        if (uid >= count_)
            return fail("a reference points past the archive's objects");
        if (depth > kMaxDepth)
            return fail("the archive nests too deep");
        if (!active_.insert(uid).second)
            return fail("the archive refers to itself");
        auto out = value(plist_array_get_item(objects_, static_cast<uint32_t>(uid)), depth);
        active_.erase(uid);
        return out;
    }

private:
    std::optional<nlohmann::json> fail(const std::string& why) {
        if (error.empty())
            error = why;
        return std::nullopt;
    }

    std::optional<nlohmann::json> ref(plist_t node, int depth) {
        uint64_t uid = 0;
        if (!uidOf(node, uid))
            return fail("an archived member is not a reference");
        return object(uid, depth + 1);
    }

    std::optional<nlohmann::json> value(plist_t node, int depth) {
        switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            auto s = stringOf(node);
            if (s == "$null")
                return nlohmann::json(nullptr);
            return nlohmann::json(s);
        }
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return nlohmann::json(b != 0);
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            return nlohmann::json(static_cast<std::int64_t>(v));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return nlohmann::json(d);
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            std::string data(bytes ? bytes : "", bytes ? length : 0);
            std::free(bytes);
            return nlohmann::json(platform::base64Encode(data));
        }
        case PLIST_DICT:
            return instance(node, depth);
        default:
            return fail("the archive holds a value of an unknown kind");
        }
    }

    std::optional<nlohmann::json> instance(plist_t node, int depth) {
        plist_t keys = plist_dict_get_item(node, "NS.keys");
        plist_t objects = plist_dict_get_item(node, "NS.objects");
        if (keys || objects) {
            if (!objects || plist_get_node_type(objects) != PLIST_ARRAY)
                return fail("an archived collection has no object list");
            const uint32_t n = plist_array_get_size(objects);
            if (!keys) {
                nlohmann::json out = nlohmann::json::array();
                for (uint32_t i = 0; i < n; ++i) {
                    auto item = ref(plist_array_get_item(objects, i), depth);
                    if (!item)
                        return std::nullopt;
                    out.push_back(std::move(*item));
                }
                return out;
            }
            if (plist_get_node_type(keys) != PLIST_ARRAY || plist_array_get_size(keys) != n)
                return fail("an archived dictionary's keys and objects differ in number");
            nlohmann::json out = nlohmann::json::object();
            for (uint32_t i = 0; i < n; ++i) {
                auto key = ref(plist_array_get_item(keys, i), depth);
                if (!key)
                    return std::nullopt;
                if (!key->is_string())
                    return fail("an archived dictionary has a key that is not a text");
                auto item = ref(plist_array_get_item(objects, i), depth);
                if (!item)
                    return std::nullopt;
                out[key->get<std::string>()] = std::move(*item);
            }
            return out;
        }
        if (plist_t s = plist_dict_get_item(node, "NS.string")) {
            if (plist_get_node_type(s) != PLIST_STRING)
                return fail("an archived text is not a text");
            return nlohmann::json(stringOf(s));
        }
        if (plist_t d = plist_dict_get_item(node, "NS.data")) {
            if (plist_get_node_type(d) == PLIST_DATA)
                return value(d, depth);
            return fail("archived data is not data");
        }
        return fail("the archive holds an object of an unknown class");
    }

    plist_t objects_;
    uint64_t count_;
    std::set<uint64_t> active_;
};

// ---- writing ----

class Encoder {
public:
    Encoder() : objects_(plist_new_array()) { plist_array_append_item(objects_, plist_new_string("$null")); }
    plist_t objects_;

    uint64_t add(const nlohmann::json& v) {
        if (v.is_null())
            return 0;
        if (v.is_string())
            return append(plist_new_string(v.get<std::string>().c_str()));
        if (v.is_boolean())
            return append(plist_new_bool(v.get<bool>()));
        if (v.is_number_float())
            return append(plist_new_real(v.get<double>()));
        if (v.is_number())
            return append(plist_new_uint(static_cast<uint64_t>(v.get<std::int64_t>())));
        const bool isDict = v.is_object();
        const uint64_t self = append(plist_new_dict());
        plist_t keys = plist_new_array();
        plist_t values = plist_new_array();
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (isDict)
                plist_array_append_item(keys, plist_new_uid(add(it.key())));
            plist_array_append_item(values, plist_new_uid(add(*it)));
        }
        plist_t dict = plist_array_get_item(objects_, static_cast<uint32_t>(self));
        if (isDict)
            plist_dict_set_item(dict, "NS.keys", keys);
        else
            plist_free(keys);
        plist_dict_set_item(dict, "NS.objects", values);
        plist_dict_set_item(dict, "$class", plist_new_uid(classRef(isDict ? "NSDictionary" : "NSArray")));
        return self;
    }

private:
    uint64_t append(plist_t node) {
        plist_array_append_item(objects_, node);
        return plist_array_get_size(objects_) - 1;
    }
    uint64_t classRef(const char* name) {
        plist_t c = plist_new_dict();
        plist_dict_set_item(c, "$classname", plist_new_string(name));
        plist_t classes = plist_new_array();
        plist_array_append_item(classes, plist_new_string(name));
        plist_array_append_item(classes, plist_new_string("NSObject"));
        plist_dict_set_item(c, "$classes", classes);
        return append(c);
    }
};

} // namespace

DNUnarchiveResult DNUnarchiveKeyedArchive(std::string_view bytes) {
    DNUnarchiveResult result;
    if (bytes.empty() || bytes.size() > (1u << 24)) {
        result.error = "the archive is empty or too large";
        return result;
    }
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    PlistPtr root(raw);
    if (!raw || plist_get_node_type(raw) != PLIST_DICT) {
        result.error = "not a property list";
        return result;
    }
    plist_t archiver = plist_dict_get_item(raw, "$archiver");
    plist_t objects = plist_dict_get_item(raw, "$objects");
    plist_t top = plist_dict_get_item(raw, "$top");
    if (!archiver || plist_get_node_type(archiver) != PLIST_STRING || !objects ||
        plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT) {
        result.error = "not a keyed archive";
        return result;
    }
    plist_t rootRef = plist_dict_get_item(top, "root");
    if (!rootRef && plist_dict_get_size(top) > 0) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(top, &it);
        char* key = nullptr;
        plist_dict_next_item(top, it, &key, &rootRef);
        std::free(key);
        std::free(it);
    }
    uint64_t uid = 0;
    if (!uidOf(rootRef, uid)) {
        result.error = "the keyed archive has no root object";
        return result;
    }
    Decoder decoder(objects);
    result.root = decoder.object(uid, 0);
    if (!result.root)
        result.error = decoder.error;
    return result;
}

std::string DNArchiveKeyedArchive(const nlohmann::json& value) {
    Encoder encoder;
    const uint64_t rootId = encoder.add(value);
    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$version", plist_new_uint(100000));
    plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(rootId));
    plist_dict_set_item(archive, "$top", top);
    plist_dict_set_item(archive, "$objects", encoder.objects_);
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(archive, &bin, &length);
    std::string out(bin ? bin : "", bin ? length : 0);
    std::free(bin);
    plist_free(archive);
    return out;
}
