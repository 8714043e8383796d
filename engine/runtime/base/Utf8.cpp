#include "engine/runtime/base/Utf8.h"

namespace nimbo {

namespace {

constexpr unsigned char kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

bool isLead(unsigned char b)
{
    return b >= 0xC0 && b <= 0xFD;
}

} // namespace

int Utf8::sequenceLength(unsigned char lead)
{
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    if (lead < 0xFC)
        return 5;
    if (lead < 0xFE)
        return 6;
    return 1;
}

size_t Utf8::length(const char* bytes, long len)
{
    if (!bytes)
        return 0;
    size_t count = 0;
    if (len < 0) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
        while (*p) {
            int n = sequenceLength(*p);
            ++count;
            // Step over the sequence but never past a NUL.
            ++p;
            for (int i = 1; i < n && *p; ++i)
                ++p;
        }
        return count;
    }
    size_t pos = 0;
    const size_t total = static_cast<size_t>(len);
    while (pos < total) {
        size_t n = static_cast<size_t>(sequenceLength(static_cast<unsigned char>(bytes[pos])));
        if (n > total - pos)
            break;
        ++count;
        pos += n;
    }
    return count;
}

uint32_t Utf8::decode(const char* bytes, const char* end, int* consumed)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* e = reinterpret_cast<const unsigned char*>(end);
    if (!p || (e && p >= e)) {
        if (consumed)
            *consumed = 0;
        return 0;
    }
    unsigned char lead = *p;
    if (!isLead(lead)) {
        if (consumed)
            *consumed = 1;
        // A continuation byte or 0xFE/0xFF standing alone is no character;
        // clearing its top bit would turn it into a control code (0x80 -> NUL).
        return lead < 0x80 ? lead : kReplacement;
    }
    int n = sequenceLength(lead);
    uint32_t cp = lead & kLeadMask[n];
    int used = 1;
    for (; used < n; ++used) {
        const unsigned char* q = p + used;
        if ((e && q >= e) || *q == 0)
            break;
        cp = (cp << 6) | (*q & 0x3F);
    }
    if (consumed)
        *consumed = used;
    return cp;
}

int Utf8::encode(uint32_t cp, char* out)
{
    int n;
    unsigned char lead;
    if (cp < 0x80) {
        n = 1;
        lead = 0x00;
    } else if (cp < 0x800) {
        n = 2;
        lead = 0xC0;
    } else if (cp < 0x10000) {
        n = 3;
        lead = 0xE0;
    } else if (cp < 0x200000) {
        n = 4;
        lead = 0xF0;
    } else if (cp < 0x4000000) {
        n = 5;
        lead = 0xF8;
    } else {
        n = 6;
        lead = 0xFC;
    }
    if (out) {
        for (int i = n - 1; i > 0; --i) {
            out[i] = static_cast<char>(0x80 | (cp & 0x3F));
            cp >>= 6;
        }
        out[0] = static_cast<char>(lead | (n == 1 ? cp : (cp & kLeadMask[n])));
    }
    return n;
}

std::string Utf8::fromUtf16(const char16_t* units, long count)
{
    std::string out;
    if (!units)
        return out;
    size_t n;
    if (count < 0) {
        n = 0;
        while (units[n])
            ++n;
    } else {
        n = static_cast<size_t>(count);
    }
    out.reserve(n);
    char buf[6];
    uint32_t high = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = units[i];
        if (high) {
            uint32_t h = high;
            high = 0;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                uint32_t cp = 0x10000 + ((h - 0xD800) << 10) + (u - 0xDC00);
                out.append(buf, static_cast<size_t>(encode(cp, buf)));
                continue;
            }
            // The held high surrogate is dropped; this unit is handled below.
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            high = u;
            continue;
        }
        out.append(buf, static_cast<size_t>(encode(u, buf)));
    }
    return out;
}

std::u16string Utf8::toUtf16(const char* bytes, long len)
{
    std::u16string out;
    if (!bytes)
        return out;
    const char* p = bytes;
    const char* end = len < 0 ? nullptr : bytes + len;
    while (end ? p < end : *p != 0) {
        unsigned char lead = static_cast<unsigned char>(*p);
        int n = sequenceLength(lead);
        if (isLead(lead)) {
            int consumed = 0;
            uint32_t cp = decode(p, end, &consumed);
            if (consumed < n)
                break; // cut by NUL or by the end of the text
            p += consumed;
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                continue;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                out.push_back(static_cast<char16_t>(cp));
            }
        } else {
            out.push_back(static_cast<char16_t>(lead < 0x80 ? lead : kReplacement));
            ++p;
        }
    }
    return out;
}

} // namespace nimbo
