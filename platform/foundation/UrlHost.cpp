/*
 * Turns the host part of an address into one canonical spelling, or refuses it by returning
 * nothing. withCanonicalHost() cuts the authority out of a whole address, canonicalAuthority()
 * cuts the host out of that, and parseUrlHost() picks the route: brackets go through the IPv6
 * parser and serializer, special schemes through percent-decoding, ToASCII and perhaps the IPv4
 * parser, other schemes through plain percent-encoding. A refusal at the bottom travels up
 * unchanged as an empty optional. Apart from the ICU handle, which is created once, nothing is
 * kept between calls.
 */
#include "platform/foundation/UrlHost.h"
#include "platform/foundation/Hex.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {

namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool forbiddenHostByte(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
           c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
           c == '|';
}

// A '%' still present after decoding is refused here, so "a%zz" is no valid special host, while an
// opaque host may keep it.
bool forbiddenDomainByte(unsigned char c) {
    return forbiddenHostByte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// ---- IPv6 -------------------------------------------------------------------

using Ipv6 = std::array<uint16_t, 8>;

// Reads the text between the brackets into eight 16-bit pieces. pieceIndex is the next piece to
// fill and compress the index just after the "::", or -1 while none was seen; pieces after it are
// first stored close behind it and moved to the end once their number is known.
std::optional<Ipv6> parseIpv6(std::string_view in) {
    Ipv6 address{};
    int pieceIndex = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
    auto atEnd = [&] { return p >= in.size(); };

    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        // The "::" takes up one piece of its own, so it stands for at least one zero piece and
        // eight written pieces leave no room for it.
        compress = ++pieceIndex;
    }
    while (!atEnd()) {
        if (pieceIndex == 8)
            return std::nullopt;
        // A colon here is the second of a "::", since the separator after a piece is consumed
        // below; a second "::" would be ambiguous and is refused.
        if (at(p) == ':') {
            if (compress >= 0)
                return std::nullopt;
            ++p;
            compress = ++pieceIndex;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && !atEnd() && platform::hexDigit(at(p)) >= 0) {
            value = value * 0x10 + static_cast<unsigned>(platform::hexDigit(at(p)));
            ++p;
            ++length;
        }
        if (!atEnd() && at(p) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0)
                return std::nullopt;
            p -= static_cast<std::size_t>(length);
            // An IPv4 tail fills two pieces, so piece 6 is the last where it can start.
            if (pieceIndex > 6)
                return std::nullopt;
            int numbersSeen = 0;
            while (!atEnd()) {
                int piece = -1;
                if (numbersSeen > 0) {
                    if (at(p) == '.' && numbersSeen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (atEnd() || !isDigit(at(p)))
                    return std::nullopt;
                while (!atEnd() && isDigit(at(p))) {
                    const int number = at(p) - '0';
                    if (piece < 0)
                        piece = number;
                    else if (piece == 0)
                        return std::nullopt; // no leading zeros
                    else
                        piece = piece * 10 + number;
                    if (piece > 255)
                        return std::nullopt;
                    ++p;
                }
                address[static_cast<std::size_t>(pieceIndex)] =
                    static_cast<uint16_t>(address[static_cast<std::size_t>(pieceIndex)] * 0x100 + piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4)
                    ++pieceIndex;
            }
            if (numbersSeen != 4)
                return std::nullopt;
            break;
        }
        if (!atEnd() && at(p) == ':') {
            ++p;
            if (atEnd())
                return std::nullopt;
        } else if (!atEnd()) {
            return std::nullopt;
        }
        address[static_cast<std::size_t>(pieceIndex)] = static_cast<uint16_t>(value);
        ++pieceIndex;
    }
    // Moves the pieces written after "::" to the end, last one first, leaving zeros in the gap.
    // For "1::2" the 2 sits in piece 2 with compress 2 and pieceIndex 3, so one swap puts it in
    // piece 7. Without a "::" all eight pieces must have been given.
    if (compress >= 0) {
        int swaps = pieceIndex - compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            std::swap(address[static_cast<std::size_t>(pieceIndex)],
                      address[static_cast<std::size_t>(compress + swaps - 1)]);
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        return std::nullopt;
    }
    return address;
}

// Lower-case hex pieces; the first longest run of two or more zero pieces
// becomes "::".
std::string serializeIpv6(const Ipv6& address) {
    // Starting from a length of 1 keeps a lone zero piece written as "0", and the strict
    // comparison below lets the first of two equal runs win.
    int compress = -1, bestLength = 1;
    for (int i = 0; i < 8;) {
        if (address[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[static_cast<std::size_t>(j)] == 0)
            ++j;
        if (j - i > bestLength) {
            bestLength = j - i;
            compress = i;
        }
        i = j;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    bool ignoreZero = false;
    for (int i = 0; i < 8; ++i) {
        const uint16_t piece = address[static_cast<std::size_t>(i)];
        if (ignoreZero && piece == 0)
            continue;
        ignoreZero = false;
        if (compress == i) {
            // The piece before has already written its own colon, so only a run at the very start
            // needs both: 1,0,0,0,0,0,0,2 becomes "1:" then ":" then "2".
            out += i == 0 ? "::" : ":";
            ignoreZero = true;
            continue;
        }
        char digits[5];
        int n = 0;
        uint16_t v = piece;
        do {
            digits[n++] = kHex[v & 0xF];
            v = static_cast<uint16_t>(v >> 4);
        } while (v);
        while (n)
            out += digits[--n];
        if (i != 7)
            out += ':';
    }
    return out;
}

// ---- IPv4 -------------------------------------------------------------------

// One part of an IPv4 address: decimal, octal after "0", hex after "0x".
// Values past 2^32 are kept saturated; they fail the range checks anyway.
std::optional<uint64_t> parseIpv4Number(std::string_view in) {
    if (in.empty())
        return std::nullopt;
    int radix = 10;
    // A bare "0x" has no digits left after the prefix and reads as 0; a lone "0" stays decimal.
    if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
        in.remove_prefix(2);
        radix = 16;
    } else if (in.size() >= 2 && in[0] == '0') {
        in.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char c : in) {
        const int d = platform::hexDigit(c);
        if (d < 0 || d >= radix)
            return std::nullopt;
        // Once past 2^40 the value stops growing, so no length of input can overflow 64 bits, yet
        // the remaining digits are still checked.
        value = value > (uint64_t{1} << 40) ? value
                                            : value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    }
    return value;
}

std::vector<std::string_view> splitDots(std::string_view in) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = in.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(in.substr(start));
            return parts;
        }
        parts.push_back(in.substr(start, dot - start));
        start = dot + 1;
    }
}

// Whether the last label (a trailing empty one aside) is a number, so that
// the whole name must be an IPv4 address.
bool endsInNumber(std::string_view domain) {
    auto parts = splitDots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Digits alone count even when they are no valid number: "1.09" must reach parseIpv4(), which
    // refuses the 9 in octal, instead of passing as a name.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return parseIpv4Number(last).has_value();
}

std::optional<std::string> parseIpv4(std::string_view in) {
    auto parts = splitDots(in);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto n = parseIpv4Number(part);
        if (!n)
            return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return std::nullopt;
    if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size()))))
        return std::nullopt;
    uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        ipv4 += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty())
            out += '.';
        out += std::to_string((ipv4 >> shift) & 0xFF);
    }
    return out;
}

// ---- names ------------------------------------------------------------------

std::string percentDecode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // A '%' without two hex digits after it stays as written.
        if (in[i] == '%' && i + 2 < in.size() && platform::hexDigit(in[i + 1]) >= 0 &&
            platform::hexDigit(in[i + 2]) >= 0) {
            out += static_cast<char>(platform::hexDigit(in[i + 1]) * 16 + platform::hexDigit(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Null when ICU fails to open the instance; domainToAscii() then refuses names that need ICU,
// while plain ASCII ones still work.
const UIDNA* uts46() {
    // Nontransitional processing with the bidi and joiner checks and without
    // the STD3 rules, as the URL standard asks; the instance is immutable and
    // safe to share between threads.
    static const UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                          UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                      &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return idna;
}

// UTS #46 ToASCII with CheckHyphens and VerifyDnsLength off.
std::optional<std::string> domainToAscii(const std::string& domain) {
    bool plain = true;
    for (unsigned char c : domain)
        plain = plain && c < 0x80;
    // ASCII names without an "xn--" label only need lower-casing. A label with that prefix claims
    // to be Punycode, which ICU has to verify.
    if (plain) {
        bool punycode = false;
        for (auto label : splitDots(domain))
            punycode = punycode || (label.size() >= 4 && equalsIgnoreCase(label.substr(0, 4), "xn--"));
        if (!punycode) {
            std::string out = domain;
            for (char& c : out)
                c = asciiLower(c);
            return out.empty() ? std::nullopt : std::optional<std::string>(out);
        }
    }
    const UIDNA* idna = uts46();
    if (!idna)
        return std::nullopt;
    // The first size is a guess; on overflow ICU returns the length it needs and the second
    // attempt uses that, with a byte for the terminator.
    std::string out(domain.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status))
            return std::nullopt;
        // ICU reports these in info.errors, not in status, so they have to be masked out by hand;
        // any other bit refuses the name.
        const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                 UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                 UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
        if (info.errors & ~ignored)
            return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out.empty() ? std::nullopt : std::optional<std::string>(out);
    }
    return std::nullopt;
}

// '%' lies in the range kept as it is, so escapes already in the input are not encoded twice; byte
// 0xE9 becomes "%E9".
std::string percentEncodeOpaque(std::string_view in) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x20 || c > 0x7E) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

bool isSpecialScheme(std::string_view scheme) {
    for (const char* s : {"http", "https", "ws", "wss", "ftp", "file"})
        if (equalsIgnoreCase(scheme, s))
            return true;
    return false;
}

std::optional<std::string> parseUrlHost(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return std::nullopt;
        auto address = parseIpv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::nullopt;
        return "[" + serializeIpv6(*address) + "]";
    }
    if (!special) {
        for (unsigned char c : input)
            if (forbiddenHostByte(c))
                return std::nullopt;
        return percentEncodeOpaque(input);
    }
    // Bytes that do not decode as UTF-8 become U+FFFD inside ICU, which
    // UTS #46 refuses.
    const std::string domain = percentDecode(input);
    auto ascii = domainToAscii(domain);
    if (!ascii)
        return std::nullopt;
    // The check follows decoding and mapping because either can bring such a byte in: "a%2Fb" has
    // become "a/b" here.
    for (unsigned char c : *ascii)
        if (forbiddenDomainByte(c))
            return std::nullopt;
    if (endsInNumber(*ascii))
        return parseIpv4(*ascii);
    return ascii;
}

std::optional<std::string> canonicalAuthority(std::string_view scheme, std::string_view authority) {
    const bool special = isSpecialScheme(scheme);
    // The last '@' ends the user information, so an earlier one belongs to it; the '@' itself is
    // kept in userinfo and reappears in the output.
    const std::size_t at = authority.rfind('@');
    const std::string_view userinfo =
        at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
    const std::string_view hostPort = authority.substr(userinfo.size());
    std::size_t hostEnd;
    // The colons inside brackets are part of the address, so the port is looked for after ']'.
    // With no ']' everything is taken as host and parseUrlHost() refuses it.
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        hostEnd = close == std::string_view::npos ? hostPort.size() : close + 1;
    } else {
        hostEnd = std::min(hostPort.find(':'), hostPort.size());
    }
    const std::string_view host = hostPort.substr(0, hostEnd);
    const std::string_view port = hostPort.substr(hostEnd);
    std::string out(userinfo);
    if (!host.empty()) {
        auto parsed = parseUrlHost(host, special);
        if (!parsed)
            return std::nullopt;
        out += *parsed;
    }
    out += port;
    return out;
}

std::optional<std::string> withCanonicalHost(std::string_view url) {
    std::size_t start = 0;
    while (start < url.size() && static_cast<unsigned char>(url[start]) <= 0x20)
        ++start;
    const std::size_t colon = url.find(':', start);
    if (colon == std::string_view::npos || colon == start)
        return std::string(url);
    const std::string_view scheme = url.substr(start, colon - start);
    if (!isSpecialScheme(scheme) || url.compare(colon + 1, 2, "//") != 0)
        return std::string(url);
    const std::size_t authStart = colon + 3;
    // In special schemes a backslash counts as a slash, so it ends the authority too.
    std::size_t authEnd = url.find_first_of("/?#\\", authStart);
    if (authEnd == std::string_view::npos)
        authEnd = url.size();
    auto authority = canonicalAuthority(scheme, url.substr(authStart, authEnd - authStart));
    if (!authority)
        return std::nullopt;
    std::string out(url.substr(0, authStart));
    out += *authority;
    out += url.substr(authEnd);
    return out;
}

} // namespace platform
