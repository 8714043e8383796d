#include "usercentre/core/base/DNCrypto.h"

#include "usercentre/core/base/DNLogTag.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

std::string DNHexString(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string DNMD5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        platform::log(kDNLogTag, platform::LogLevel::Error, "MD5 digest failed");
        return {};
    }
    return DNHexString(std::string_view(reinterpret_cast<const char*>(digest), length));
}

namespace {

struct LegacyDES {
    OSSL_LIB_CTX* context = nullptr;
    EVP_CIPHER* cipher = nullptr;
};

// Made once and kept for the process: providers are not cheap to load.
const LegacyDES& legacyDES() {
    static LegacyDES des;
    static std::once_flag once;
    std::call_once(once, [] {
        des.context = OSSL_LIB_CTX_new();
        if (!des.context)
            return;
        if (!OSSL_PROVIDER_load(des.context, "legacy") || !OSSL_PROVIDER_load(des.context, "default")) {
            platform::log(kDNLogTag, platform::LogLevel::Error,
                          "DES: the OpenSSL legacy provider is not available");
            return;
        }
        des.cipher = EVP_CIPHER_fetch(des.context, "DES-ECB", nullptr);
        if (!des.cipher)
            platform::log(kDNLogTag, platform::LogLevel::Error, "DES: DES-ECB is not available");
    });
    return des;
}

std::optional<std::string> runDES(std::string_view data, std::string_view keyText, bool encrypt) {
    const auto& des = legacyDES();
    if (!des.cipher)
        return std::nullopt;
    std::array<unsigned char, 8> key{};
    for (std::size_t i = 0; i < key.size() && i < keyText.size(); ++i)
        key[i] = static_cast<unsigned char>(keyText[i]);

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), des.cipher, key.data(), nullptr, encrypt ? 1 : 0, nullptr) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
    std::vector<unsigned char> out(data.size() + 8);
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) != 1)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written + last));
}

} // namespace

std::optional<std::string> DNDES128DecryptData(std::string_view data, std::string_view keyText) {
    if (data.empty() || data.size() % 8 != 0)
        return std::nullopt;
    return runDES(data, keyText, false);
}

std::optional<std::string> DNDES128EncryptData(std::string_view data, std::string_view keyText) {
    return runDES(data, keyText, true);
}
