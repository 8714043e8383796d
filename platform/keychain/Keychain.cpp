#include "platform/keychain/Keychain.h"

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Sandbox.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>

namespace platform {

namespace {

// One lock for every store of the process: items are read, changed and
// written back as a whole, and two stores may name the same file.
std::mutex& storeMutex() {
    static std::mutex mutex;
    return mutex;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encodeBase64(const std::string& in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> decodeBase64(const std::string& in) {
    std::array<int, 256> table;
    table.fill(-1);
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    if (in.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(in.size() / 4 * 3);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        int pad = 0;
        unsigned v = 0;
        for (int j = 0; j < 4; ++j) {
            unsigned char c = static_cast<unsigned char>(in[i + j]);
            if (c == '=' && i + 4 == in.size() && j >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            if (pad || table[c] < 0) return std::nullopt;
            v = (v << 6) | static_cast<unsigned>(table[c]);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

struct Items {
    nlohmann::json list = nlohmann::json::array();
    bool damaged = false;
};

Items readItems(const std::filesystem::path& file) {
    Items items;
    auto text = readWholeFile(file);
    if (!text) return items;
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_object() && parsed.contains("items") && parsed["items"].is_array()) {
        items.list = std::move(parsed["items"]);
        return items;
    }
    std::fprintf(stderr, "Keychain: %s is damaged; treating it as empty\n", file.c_str());
    items.damaged = true;
    return items;
}

Keychain::Status writeItems(const std::filesystem::path& file, const Items& items) {
    std::error_code ec;
    const auto dir = file.parent_path();
    std::filesystem::create_directories(dir, ec);
    if (ec) return Keychain::Status::IOError;
    ::chmod(dir.c_str(), 0700);
    if (items.damaged) {
        // Keep the damaged file for inspection rather than overwrite what
        // might still be recovered from it.
        auto aside = file;
        aside += ".damaged";
        std::filesystem::rename(file, aside, ec);
        if (ec) {
            std::fprintf(stderr, "Keychain: cannot move damaged %s aside: %s\n", file.c_str(), ec.message().c_str());
            return Keychain::Status::IOError;
        }
    }
    nlohmann::json doc = {{"version", 1}, {"items", items.list}};
    if (!writeFileAtomically(file, doc.dump(), ec, 0600)) {
        std::fprintf(stderr, "Keychain: cannot write %s: %s\n", file.c_str(), ec.message().c_str());
        return Keychain::Status::IOError;
    }
    return Keychain::Status::Success;
}

bool matches(const nlohmann::json& item, const std::string& service, const std::string& account) {
    if (!item.is_object()) return false;
    auto svce = item.find("svce");
    auto acct = item.find("acct");
    return svce != item.end() && acct != item.end() && svce->is_string() && acct->is_string() &&
           svce->get<std::string>() == service && acct->get<std::string>() == account;
}

} // namespace

Keychain Keychain::standard() { return Keychain(standardFile()); }

std::filesystem::path Keychain::standardFile() { return Sandbox::library() / "Keychain" / "items.json"; }

Keychain::Keychain(std::filesystem::path file) : file_(std::move(file)) {}

Keychain::Status Keychain::add(const std::string& service, const std::string& account, const std::string& data,
                               const std::string& accessible) {
    if (service.empty() && account.empty()) return Status::BadParameter;
    std::lock_guard<std::mutex> lock(storeMutex());
    Items items = readItems(file_);
    for (const auto& item : items.list)
        if (matches(item, service, account)) return Status::DuplicateItem;
    items.list.push_back({{"class", "genp"},
                          {"svce", service},
                          {"acct", account},
                          {"pdmn", accessible},
                          {"data", encodeBase64(data)}});
    return writeItems(file_, items);
}

Keychain::Status Keychain::copy(const std::string& service, const std::string& account, std::string& data) const {
    std::lock_guard<std::mutex> lock(storeMutex());
    Items items = readItems(file_);
    for (const auto& item : items.list) {
        if (!matches(item, service, account)) continue;
        auto it = item.find("data");
        if (it == item.end() || !it->is_string()) return Status::ItemNotFound;
        auto bytes = decodeBase64(it->get<std::string>());
        if (!bytes) return Status::ItemNotFound;
        data = std::move(*bytes);
        return Status::Success;
    }
    return Status::ItemNotFound;
}

std::optional<std::string> Keychain::copy(const std::string& service, const std::string& account) const {
    std::string data;
    if (copy(service, account, data) != Status::Success) return std::nullopt;
    return data;
}

Keychain::Status Keychain::update(const std::string& service, const std::string& account, const std::string& data) {
    std::lock_guard<std::mutex> lock(storeMutex());
    Items items = readItems(file_);
    for (auto& item : items.list) {
        if (!matches(item, service, account)) continue;
        item["data"] = encodeBase64(data);
        return writeItems(file_, items);
    }
    return Status::ItemNotFound;
}

Keychain::Status Keychain::remove(const std::string& service, const std::string& account) {
    std::lock_guard<std::mutex> lock(storeMutex());
    Items items = readItems(file_);
    nlohmann::json kept = nlohmann::json::array();
    bool found = false;
    for (auto& item : items.list) {
        if (matches(item, service, account))
            found = true;
        else
            kept.push_back(std::move(item));
    }
    if (!found) return Status::ItemNotFound;
    items.list = std::move(kept);
    return writeItems(file_, items);
}

const char* toString(Keychain::Status status) {
    switch (status) {
    case Keychain::Status::Success: return "success";
    case Keychain::Status::ItemNotFound: return "item not found";
    case Keychain::Status::DuplicateItem: return "duplicate item";
    case Keychain::Status::BadParameter: return "bad parameter";
    case Keychain::Status::IOError: return "I/O error";
    }
    return "unknown";
}

} // namespace platform
