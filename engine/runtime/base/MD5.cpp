/*
 * Hashes a byte range in one OpenSSL call, and the hex forms build their text from that digest.
 */
#include "engine/runtime/base/MD5.h"

#include <openssl/evp.h>

#include <cstring>

namespace nimbo {

void MD5::digest(uint8_t out[16], const void* bytes, size_t length) {
    // With length 0 the bytes pointer is not passed on, and a failed digest leaves sixteen zero
    // bytes instead of an unset buffer.
    unsigned int size = 0;
    if (!EVP_Digest(length ? bytes : "", length, out, &size, EVP_md5(), nullptr) || size != 16)
        std::memset(out, 0, 16);
}

void MD5::hex(char out[33], const void* bytes, size_t length) {
    static const char kHex[] = "0123456789abcdef";
    uint8_t d[16];
    digest(d, bytes, length);
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kHex[d[i] >> 4];
        out[2 * i + 1] = kHex[d[i] & 0x0F];
    }
    out[32] = '\0';
}

std::string MD5::hex(const void* bytes, size_t length) {
    char buf[33];
    hex(buf, bytes, length);
    return std::string(buf, 32);
}

} // namespace nimbo
