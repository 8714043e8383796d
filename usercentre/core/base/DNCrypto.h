#pragma once
// Digest and cipher helpers over OpenSSL.
#include <optional>
#include <string>
#include <string_view>

// Lower-case hexadecimal MD5 (32 characters) of the bytes.
std::string DNMD5Hex(std::string_view bytes);

// Lower-case hexadecimal, two digits per byte.
std::string DNHexString(std::string_view bytes);

// DES in ECB mode with PKCS#7 padding and no IV, as the channel configuration
// file is written. The key is the first 8 bytes of `keyText`, zero-filled
// when shorter. nullopt on any failure (bad length, bad padding).
//
// OpenSSL 3 keeps single DES in its "legacy" provider; it is loaded into a
// library context private to this helper, so the rest of the process keeps
// the default provider set.
std::optional<std::string> DNDES128DecryptData(std::string_view data, std::string_view keyText);
// The inverse, for tools and tests that write such files.
std::optional<std::string> DNDES128EncryptData(std::string_view data, std::string_view keyText);
