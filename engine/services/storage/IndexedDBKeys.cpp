// indexedDB's keys: their order, their JSON form, and how SQLite keeps them.
// Numbers stay reals and texts stay texts, as files written before the other
// kinds of keys keep them; a date, binary or an array is a blob whose first
// byte names its kind and whose bytes sort as the keys do. SQLite's own order
// (numbers, texts, blobs) then holds each kind of key in one run of its own,
// dates apart from the others: a range of keys is read kind by kind.
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/base/Utf8.h"
#include "engine/services/storage/IndexedDB.h"
#include "engine/services/storage/IndexedDBInternal.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nimbo {

namespace {

// The kinds' tags, in a blob key's first byte and before each item of an
// array; the end of an array is 0, before any item, so that an array that
// begins another sorts first.
constexpr unsigned char kTagEnd = 0, kTagNumber = 1, kTagDate = 2, kTagText = 3, kTagBinary = 4,
                        kTagArray = 5;

// Eight bytes that sort as the doubles do (-0 as 0).
void putDouble(std::string& out, double d) {
    if (d == 0)
        d = 0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    bits = (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
    for (int i = 7; i >= 0; --i)
        out += static_cast<char>((bits >> (i * 8)) & 0xff);
}

double getDouble(const unsigned char* p) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | p[i];
    bits = (bits >> 63) ? bits & ~(std::uint64_t(1) << 63) : ~bits;
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Bytes inside an array, ended so that a run that begins another sorts
// first: 0 is written 0 0xFF and the end 0 0.
void putEscaped(std::string& out, std::string_view bytes) {
    for (char c : bytes) {
        out += c;
        if (c == 0)
            out += '\xff';
    }
    out += '\0';
    out += '\0';
}

bool getEscaped(const unsigned char*& p, const unsigned char* end, std::string& out) {
    while (p < end) {
        unsigned char c = *p++;
        if (c != 0) {
            out += static_cast<char>(c);
            continue;
        }
        if (p == end)
            return false;
        if (*p++ == 0)
            return true;
        out += '\0';
    }
    return false;
}

// A key inside an array: its tag, then what it holds. Texts go as UTF-16
// code units, high byte first, so that they sort as a browser sorts them.
void putItem(std::string& out, const IdbKey& key) {
    switch (key.kind) {
    case IdbKey::Number:
    case IdbKey::Date:
        out += static_cast<char>(key.kind == IdbKey::Number ? kTagNumber : kTagDate);
        putDouble(out, key.number);
        return;
    case IdbKey::Text: {
        out += static_cast<char>(kTagText);
        std::string units;
        for (char16_t u : Utf8::toUtf16(key.text)) {
            units += static_cast<char>(u >> 8);
            units += static_cast<char>(u & 0xff);
        }
        putEscaped(out, units);
        return;
    }
    case IdbKey::Binary:
        out += static_cast<char>(kTagBinary);
        putEscaped(out, key.text);
        return;
    case IdbKey::Array:
        out += static_cast<char>(kTagArray);
        for (const auto& item : key.items)
            putItem(out, item);
        out += static_cast<char>(kTagEnd);
        return;
    default:
        return;
    }
}

bool getItem(const unsigned char*& p, const unsigned char* end, IdbKey& key) {
    if (p == end)
        return false;
    const unsigned char tag = *p++;
    if (tag == kTagNumber || tag == kTagDate) {
        if (end - p < 8)
            return false;
        key = tag == kTagNumber ? IdbKey::ofNumber(getDouble(p)) : IdbKey::ofDate(getDouble(p));
        p += 8;
        return true;
    }
    if (tag == kTagText) {
        std::string units;
        if (!getEscaped(p, end, units) || units.size() % 2)
            return false;
        std::u16string text;
        for (std::size_t i = 0; i < units.size(); i += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(units[i]) << 8 |
                                          static_cast<unsigned char>(units[i + 1]));
        key = IdbKey::ofText(Utf8::fromUtf16(text.data(), static_cast<long>(text.size())));
        return true;
    }
    if (tag == kTagBinary) {
        std::string bytes;
        if (!getEscaped(p, end, bytes))
            return false;
        key = IdbKey::ofBinary(std::move(bytes));
        return true;
    }
    if (tag == kTagArray) {
        key = IdbKey::ofArray({});
        while (p < end && *p != kTagEnd) {
            IdbKey item;
            if (!getItem(p, end, item))
                return false;
            key.items.push_back(std::move(item));
        }
        if (p == end)
            return false;
        ++p;
        return true;
    }
    return false;
}

std::size_t viewElementSize(const std::string& kind) {
    if (kind == "Int16Array" || kind == "Uint16Array")
        return 2;
    if (kind == "Int32Array" || kind == "Uint32Array" || kind == "Float32Array")
        return 4;
    if (kind == "Float64Array" || kind == "BigInt64Array" || kind == "BigUint64Array")
        return 8;
    if (kind == "Int8Array" || kind == "Uint8Array" || kind == "Uint8ClampedArray" || kind == "DataView")
        return 1;
    return 0;
}

std::string bytesOf(const rapidjson::Value& base64) {
    const auto bytes = Base64::decode(std::string_view(base64.GetString(), base64.GetStringLength()));
    return std::string(bytes.begin(), bytes.end());
}

// A number as records keep it: plain, or tagged (infinities, -0, NaN).
std::optional<double> numberOf(const rapidjson::Value& v) {
    if (v.IsNumber())
        return v.GetDouble();
    if (v.IsObject() && v.HasMember("$") && v["$"] == "Number" && v.HasMember("v") && v["v"].IsString()) {
        const std::string text = v["v"].GetString();
        if (text == "Infinity")
            return INFINITY;
        if (text == "-Infinity")
            return -INFINITY;
        if (text == "-0")
            return 0.0;
        return NAN;
    }
    return std::nullopt;
}

std::string base64Json(const std::string& bytes) {
    return "{\"$\":\"ArrayBuffer\",\"v\":\"" + Base64::encode(bytes) + "\"}";
}

} // namespace

namespace idb {

namespace {

bool tagged(const rapidjson::Value& v, const char* tag) {
    if (!v.IsObject())
        return false;
    auto t = v.FindMember("$");
    return t != v.MemberEnd() && t->value.IsString() && std::strcmp(t->value.GetString(), tag) == 0;
}

} // namespace

const rapidjson::Value* CloneObjects::resolve(const rapidjson::Value& v) {
    if (!tagged(v, "ref"))
        return &v;
    auto n = v.FindMember("v");
    if (n == v.MemberEnd() || !n->value.IsUint())
        return nullptr;
    if (!numbered_) {
        numbered_ = true;
        number(*root_);
    }
    return n->value.GetUint() < objects_.size() ? objects_[n->value.GetUint()] : nullptr;
}

// In the order script's reading of the clone makes the objects: each
// before what it holds, a tagged array standing for its items.
void CloneObjects::number(const rapidjson::Value& v) {
    auto members = [&](const rapidjson::Value& object) {
        if (object.IsObject())
            for (const auto& m : object.GetObject())
                number(m.value);
    };
    auto items = [&](const rapidjson::Value& array, int pick) {
        if (!array.IsArray())
            return;
        for (const auto& item : array.GetArray()) {
            if (pick < 0)
                number(item);
            else if (item.IsArray() && item.Size() == 2)
                for (rapidjson::SizeType i = static_cast<rapidjson::SizeType>(pick); i < 2; ++i)
                    number(item[i]);
        }
    };
    if (v.IsArray()) {
        objects_.push_back(&v);
        items(v, -1);
        return;
    }
    if (!v.IsObject())
        return;
    auto t = v.FindMember("$");
    if (t == v.MemberEnd()) {
        objects_.push_back(&v);
        members(v);
        return;
    }
    if (!t->value.IsString())
        return;
    const std::string tag = t->value.GetString();
    auto field = [&](const char* name) -> const rapidjson::Value& {
        static const rapidjson::Value none;
        auto m = v.FindMember(name);
        return m == v.MemberEnd() ? none : m->value;
    };
    if (tag == "undefined" || tag == "hole" || tag == "Number" || tag == "BigInt" || tag == "ref")
        return;
    objects_.push_back(&v);
    if (tag == "Array") {
        items(field("v"), -1);
        members(field("p"));
    } else if (tag == "Sparse") {
        items(field("v"), 1); // [index, value] pairs
        members(field("p"));
    } else if (tag == "Map") {
        items(field("v"), 0); // [key, value] pairs
    } else if (tag == "Set") {
        items(field("v"), -1);
    } else if (tag == "Wrapped") {
        number(field("v"));
    } else if (viewElementSize(tag)) {
        number(field("b"));
    }
}

IdbKey keyOf(const rapidjson::Value& value, CloneObjects* objects,
             std::vector<const rapidjson::Value*>* within) {
    const rapidjson::Value* at = objects ? objects->resolve(value) : &value;
    if (!at)
        return IdbKey{};
    const rapidjson::Value& v = *at;
    if (v.IsString())
        return IdbKey::ofText(std::string(v.GetString(), v.GetStringLength()));
    if (auto n = numberOf(v))
        return std::isnan(*n) ? IdbKey{} : IdbKey::ofNumber(*n);
    const rapidjson::Value* items = nullptr;
    if (v.IsArray())
        items = &v;
    else if (v.IsObject() && v.HasMember("$") && v["$"].IsString()) {
        const std::string tag = v["$"].GetString();
        if (tag == "Array" && v.HasMember("v") && v["v"].IsArray())
            items = &v["v"];
        else if (tag == "Date" && v.HasMember("v")) {
            auto time = numberOf(v["v"]);
            return time && std::isfinite(*time) ? IdbKey::ofDate(*time) : IdbKey{};
        } else if (tag == "ArrayBuffer" && v.HasMember("v") && v["v"].IsString()) {
            return IdbKey::ofBinary(bytesOf(v["v"]));
        } else if (const std::size_t size = viewElementSize(tag)) {
            // A view of a buffer: the bytes it sees.
            if (!v.HasMember("b") || !v.HasMember("o") || !v.HasMember("l") || !v["o"].IsNumber() ||
                !v["l"].IsNumber())
                return IdbKey{};
            const IdbKey buffer = keyOf(v["b"], objects);
            const double offset = v["o"].GetDouble(), length = v["l"].GetDouble() * static_cast<double>(size);
            if (buffer.kind != IdbKey::Binary || offset < 0 || length < 0 ||
                offset + length > static_cast<double>(buffer.text.size()))
                return IdbKey{};
            return IdbKey::ofBinary(
                buffer.text.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
        }
    }
    if (!items)
        return IdbKey{};
    // Each item a valid key: a hole, an array that holds itself or any other
    // value makes the whole array none. An array met twice beside itself
    // (the same one in two places) is a key in each place.
    std::vector<const rapidjson::Value*> path;
    if (!within)
        within = &path;
    if (std::find(within->begin(), within->end(), &v) != within->end())
        return IdbKey{};
    within->push_back(&v);
    IdbKey array = IdbKey::ofArray({});
    for (const auto& item : items->GetArray()) {
        IdbKey key = keyOf(item, objects, within);
        if (!key.valid()) {
            within->pop_back();
            return IdbKey{};
        }
        array.items.push_back(std::move(key));
    }
    within->pop_back();
    return array;
}

void bindKey(sql::Statement& s, int index, const IdbKey& key) {
    switch (key.kind) {
    case IdbKey::Number:
        s.bindDouble(index, key.number);
        return;
    case IdbKey::Text:
        s.bindText(index, key.text);
        return;
    case IdbKey::Date: {
        std::string blob(1, static_cast<char>(kTagDate));
        putDouble(blob, key.number);
        s.bindBlob(index, blob);
        return;
    }
    case IdbKey::Binary:
        s.bindBlob(index, std::string(1, static_cast<char>(kTagBinary)) + key.text);
        return;
    case IdbKey::Array: {
        std::string blob;
        putItem(blob, key);
        s.bindBlob(index, blob);
        return;
    }
    default:
        s.bindNull(index);
    }
}

IdbKey keyAt(const sql::Statement& s, int column) {
    switch (s.columnType(column)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return IdbKey::ofNumber(s.columnDouble(column));
    case SQLITE_TEXT:
        return IdbKey::ofText(s.columnText(column));
    case SQLITE_BLOB: {
        const std::string blob = s.columnBlob(column);
        const auto* p = reinterpret_cast<const unsigned char*>(blob.data());
        const auto* end = p + blob.size();
        if (blob.size() == 9 && p[0] == kTagDate)
            return IdbKey::ofDate(getDouble(p + 1));
        if (!blob.empty() && p[0] == kTagBinary)
            return IdbKey::ofBinary(blob.substr(1));
        IdbKey key;
        if (!blob.empty() && p[0] == kTagArray && getItem(p, end, key) && p == end)
            return key;
        return IdbKey{};
    }
    default:
        return IdbKey{};
    }
}

int segmentOf(const IdbKey& key) {
    return key.valid() ? key.kind - IdbKey::Number : -1;
}

std::string segmentClause(const std::string& column, int segment, bool lower, bool upper) {
    // Numbers sort before every text, texts before every blob; each other
    // kind is the blobs of its tag.
    static const char* const bounds[kSegments][2] = {
        {nullptr, "''"}, {"x'02'", "x'03'"}, {"''", "x''"}, {"x'04'", "x'05'"}, {"x'05'", nullptr}};
    std::string out;
    if (lower && bounds[segment][0])
        out = column + " >= " + bounds[segment][0];
    if (upper && bounds[segment][1])
        out += (out.empty() ? "" : " AND ") + column + " < " + bounds[segment][1];
    // The kind's run is kept by the statement's other bounds.
    return out.empty() ? "1" : out;
}

} // namespace idb

IdbKey IdbKey::from(const NativeValue& v) {
    switch (v.kind()) {
    case NV_UNDEFINED:
        return IdbKey{};
    case NV_NUMBER: {
        double d = v.toNumber();
        return std::isnan(d) ? invalid() : ofNumber(d);
    }
    case NV_STRING:
        return ofText(v.toString());
    case NV_OBJECT:
        return v.object() ? invalid() : IdbKey{}; // null is no key
    default:
        return invalid();
    }
}

IdbKey IdbKey::fromJson(const std::string& json) {
    rapidjson::Document doc;
    if (doc.Parse(json.c_str(), json.size()).HasParseError())
        return IdbKey{};
    return idb::keyOf(doc);
}

std::string IdbKey::toJson() const {
    switch (kind) {
    case Number:
        return idb::numberJson(number);
    case Date:
        return "{\"$\":\"Date\",\"v\":" + idb::numberJson(number) + "}";
    case Text:
        return idb::stringJson(text);
    case Binary:
        return base64Json(text);
    case Array: {
        std::string out = "[";
        for (const auto& item : items) {
            if (out.size() > 1)
                out += ',';
            out += item.toJson();
        }
        return out + "]";
    }
    default:
        return "null";
    }
}

int IndexedDB::compare(const IdbKey& a, const IdbKey& b) {
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    switch (a.kind) {
    case IdbKey::Number:
    case IdbKey::Date:
        return a.number < b.number ? -1 : a.number > b.number;
    case IdbKey::Text: {
        std::u16string x = Utf8::toUtf16(a.text), y = Utf8::toUtf16(b.text);
        int c = x.compare(y);
        return c < 0 ? -1 : c > 0;
    }
    case IdbKey::Binary: {
        int c = a.text.compare(b.text);
        return c < 0 ? -1 : c > 0;
    }
    case IdbKey::Array:
        for (std::size_t i = 0; i < a.items.size() && i < b.items.size(); ++i)
            if (int c = compare(a.items[i], b.items[i]))
                return c;
        return a.items.size() < b.items.size() ? -1 : a.items.size() > b.items.size();
    default:
        return 0;
    }
}

} // namespace nimbo
