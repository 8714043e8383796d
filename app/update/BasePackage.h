#pragma once
// Base-package files: the zip check, the unpacking into a fresh directory with
// safe entry names, the package digest and the swap of a finished directory
// into place.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace basepack {

struct Result {
    bool ok = false;
    std::string error;
    std::size_t files = 0;
};

// What one package may unpack to. A small download must not fill the disk:
// the total is capped, and so is the ratio of an entry's size to its
// compressed size (ordinary game files stay far below it; a deflate bomb is
// near 1000:1). Small entries are exempt from the ratio: they cannot do harm.
struct Limits {
    std::uint64_t maxTotalBytes = 512ull << 20;
    std::uint64_t maxRatio = 200;
    std::uint64_t ratioExemptBytes = 1ull << 20;
};

// A relative path of plain components: no leading "/", no "\", no "." or
// ".." component, no empty component except a trailing "/" of a directory
// entry, no control characters.
bool isSafeEntryName(std::string_view name);

// Reads every entry to its end (sizes and checksums checked) without writing
// anything; refuses unsafe names and links, entries beyond the limits and
// entries whose data is not the size their header declares.
Result verifyArchive(const std::filesystem::path& zip, const Limits& limits = {});

// Unpacks every entry into `destination`, which must not exist yet. On any
// failure (unsafe name, damaged entry, write error) the destination is
// removed again and nothing else was touched. The limits are checked as for
// verifyArchive, while writing.
Result unpack(const std::filesystem::path& zip, const std::filesystem::path& destination,
              const Limits& limits = {});

// Lower-case hexadecimal SHA-256 of a file; empty when it cannot be read.
std::optional<std::string> sha256File(const std::filesystem::path& file);

// Replaces `target` by `fresh` (same file system): the old target moves to
// `trash` first and is deleted afterwards; if the second rename fails the old
// target is put back. `target`'s parent is created when missing.
bool swapDirectory(const std::filesystem::path& fresh, const std::filesystem::path& target,
                   const std::filesystem::path& trash, std::string* error);

} // namespace basepack
