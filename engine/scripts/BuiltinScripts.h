#pragma once
// The engine's three built-in scripts (XML parser, mini-game slot, web-game
// shim), kept as readable .js files in this directory and compressed into the
// program at build time. A launch inflates them and checks what it got before
// anything runs.
#include <cstddef>
#include <string>
#include <string_view>

namespace nimbo {

struct BuiltinScriptEntry {
    const char* name;   // source name for error messages
    std::size_t offset; // in the inflated text
    std::size_t length; // without its terminating NUL
};

enum class BuiltinScript : int {
    XmlParser = 0, // "nimbo://native/NXMLParser.js"
    MiniGame = 1,  // "nimbo://native/WAGame.js"
    WebGame = 2,   // "nimbo://native/WebGame.js"
};

class BuiltinScripts {
public:
    // Inflates the bundle. False (logged) when zlib fails, the size is not the
    // one recorded at build time, or a script is not followed by its NUL:
    // nothing of a damaged bundle may run.
    bool load();
    bool loaded() const { return loaded_; }

    // Empty before a successful load.
    std::string_view source(BuiltinScript which) const;
    static const char* name(BuiltinScript which);

    // The checked inflation itself, for any packed input.
    static bool inflate(const unsigned char* packed, std::size_t packedSize, std::size_t expectedSize,
                        const BuiltinScriptEntry* entries, std::size_t entryCount, std::string& out);

    // The bundle as built (for tests and tools).
    static const unsigned char* packedData();
    static std::size_t packedSize();
    static std::size_t inflatedSize();
    static const BuiltinScriptEntry* entries();
    static std::size_t entryCount();

private:
    std::string text_;
    bool loaded_ = false;
};

} // namespace nimbo
