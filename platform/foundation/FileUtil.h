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
bool writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                         std::error_code& error, unsigned mode = 0644);
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

} // namespace platform
