#pragma once
// Whole-file helpers shared by every layer that persists state.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Writes through a temporary file in the same directory, flushes it and
// renames it over the target, so readers see the old or the new content and
// never a mix. Creates missing parent directories. `mode` is the permission of
// the new file (for example 0600 for secrets).
bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, std::error_code& error,
                         unsigned mode = 0644);

// The same with its choices spelled out. The temporary is always made new
// (mkstemp: O_CREAT|O_EXCL, a random name beside the target), so a link
// planted in the directory is never followed, and it is removed on failure.
struct AtomicWrite {
    unsigned mode = 0644;
    // An existing target keeps its permission bits instead of `mode`.
    bool keepExistingMode = false;
    bool createDirectories = true;
    // Flush file and directory to disk before and after the rename (state
    // that must survive a power cut); off for caches and game files.
    bool durable = true;
};
bool writeFileAtomically(const std::filesystem::path& path, std::string_view data, std::error_code& error,
                         const AtomicWrite& how);
// The prefix of the temporaries of `path` (the target's name with a leading
// dot and a trailing dot; six random characters follow it), so an owner can
// find the ones a crash left behind.
std::string atomicTemporaryPrefix(const std::filesystem::path& path);
// Removes the temporaries of `path` that a write cut short (a kill, a power
// cut) left in its directory; the number removed. Only for an owner that
// knows no write of the file is under way.
int removeAtomicTemporaries(const std::filesystem::path& path);
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

} // namespace platform
