/*
 * Unpacks the bundled script text with zlib and hands out single scripts as views into it. load
 * runs the static inflate over the build-time tables and keeps the text in text_; source then cuts
 * a script out by its entry's offset and length. A later load rewrites that text, so views taken
 * earlier must not be kept across it.
 */
#include "engine/scripts/BuiltinScripts.h"

#include <zlib.h>

#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace builtin_data {
// Defined in the source generated at build time.
extern const unsigned char kPacked[];
extern const std::size_t kPackedSize;
extern const std::size_t kInflatedSize;
extern const BuiltinScriptEntry kEntries[];
extern const std::size_t kEntryCount;
} // namespace builtin_data

const unsigned char* BuiltinScripts::packedData() {
    return builtin_data::kPacked;
}
std::size_t BuiltinScripts::packedSize() {
    return builtin_data::kPackedSize;
}
std::size_t BuiltinScripts::inflatedSize() {
    return builtin_data::kInflatedSize;
}
const BuiltinScriptEntry* BuiltinScripts::entries() {
    return builtin_data::kEntries;
}
std::size_t BuiltinScripts::entryCount() {
    return builtin_data::kEntryCount;
}

bool BuiltinScripts::inflate(const unsigned char* packed, std::size_t packedSize, std::size_t expectedSize,
                             const BuiltinScriptEntry* entries, std::size_t entryCount, std::string& out) {
    out.assign(expectedSize, '\0');
    uLongf size = static_cast<uLongf>(expectedSize);
    // size goes in as the room in out and comes back as the bytes written. Too long a stream fails
    // here, but a short one still gives Z_OK, hence the size check below.
    int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size, packed, static_cast<uLong>(packedSize));
    if (rc != Z_OK) {
        Logger::log(LOG_ERROR, "built-in scripts: inflate failed (zlib %d)", rc);
        out.clear();
        return false;
    }
    if (size != expectedSize) {
        Logger::log(LOG_ERROR, "built-in scripts: inflated %lu bytes, expected %zu",
                    static_cast<unsigned long>(size), expectedSize);
        out.clear();
        return false;
    }
    for (std::size_t i = 0; i < entryCount; ++i) {
        const BuiltinScriptEntry& e = entries[i];
        // The bound is tested first, so out is not indexed past its end. With offset 10 and length
        // 5, the first NUL from 10 on must be at 15, so a NUL inside the script fails too.
        if (e.offset + e.length >= expectedSize || out[e.offset + e.length] != '\0' ||
            out.find('\0', e.offset) != e.offset + e.length) {
            Logger::log(LOG_ERROR, "built-in scripts: %s is damaged", e.name);
            out.clear();
            return false;
        }
    }
    return true;
}

bool BuiltinScripts::load() {
    loaded_ = inflate(packedData(), packedSize(), inflatedSize(), entries(), entryCount(), text_);
    return loaded_;
}

std::string_view BuiltinScripts::source(BuiltinScript which) const {
    auto index = static_cast<std::size_t>(which);
    if (!loaded_ || index >= entryCount())
        return {};
    const BuiltinScriptEntry& e = entries()[index];
    return std::string_view(text_).substr(e.offset, e.length);
}

const char* BuiltinScripts::name(BuiltinScript which) {
    auto index = static_cast<std::size_t>(which);
    return index < entryCount() ? entries()[index].name : "";
}

} // namespace nimbo
