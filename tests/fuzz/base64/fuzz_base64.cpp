// Decodes arbitrary text as base64 and as UTF-8: no overflow, and what is
// produced round-trips.
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/base/Utf8.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Each broken property aborts, which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<uint8_t> bytes = nimbo::Base64::decode(text, size);
    // Each started group of four characters yields at most three bytes: size 5 allows 6.
    if (bytes.size() > (size + 3) / 4 * 3)
        std::abort();
    std::string enc = nimbo::Base64::encode(bytes.data(), bytes.size());
    // Compares bytes, not text, since arbitrary input need not be spelled as the encoder would.
    if (nimbo::Base64::decode(enc) != bytes)
        std::abort();
    // Exact-size and short buffers.
    std::vector<uint8_t> exact(bytes.size());
    if (nimbo::Base64::decodeTo(text, size, exact.data(), exact.size()) != long(bytes.size()))
        std::abort();
    // With no bytes, size() - 1 would wrap around.
    if (!bytes.empty()) {
        std::vector<uint8_t> shortBuf(bytes.size() - 1);
        if (nimbo::Base64::decodeTo(text, size, shortBuf.data(), shortBuf.size()) != -1)
            std::abort();
    }
    // The buffer has one spare char, yet the result must be the text's length alone.
    std::vector<char> out(enc.size() + 1);
    if (nimbo::Base64::encodeTo(bytes.data(), bytes.size(), out.data(), out.size()) != long(enc.size()))
        std::abort();

    // Compares UTF-16 units, since malformed input bytes need not come back unchanged.
    std::u16string units = nimbo::Utf8::toUtf16(text, long(size));
    std::string utf8 = nimbo::Utf8::fromUtf16(units.data(), long(units.size()));
    if (nimbo::Utf8::toUtf16(utf8) != units)
        std::abort();
    (void)nimbo::Utf8::length(text, long(size));
    return 0;
}
