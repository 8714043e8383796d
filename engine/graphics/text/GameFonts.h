#pragma once
// The font functions of the engine object: loading a game's font file and
// measuring a line of text. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>

namespace nimbo {

// The disk file for a font named by a game path: an entry of the game's open
// packages is copied to the work directory's "package/" folder (anew each
// time) and that copy's path returned. "" for paths of the writable roots
// ("user://..."), other schemes, paths starting with "." or ":", entries
// that are not in the packages or would land outside the folder, and when
// there is no work directory.
std::string extractFontToDisk(const std::string& path);

// {"name": PostScript name, "path": disk path} for a game's font file, both
// texts empty when the path gives no disk file; name empty when the file
// holds no font.
std::string gameLoadFontJson(const std::string& path);
// The same for a font file's bytes, kept in a file of their own under the
// sandbox's temporary folder while the process runs.
std::string gameLoadFontDataJson(const std::uint8_t* bytes, std::size_t length);

// The line height (ascent + descent) of the font given by a font path or
// family name at `size` pixels; the text is not measured.
double gameTextHeight(const std::string& fontPath, float size, bool bold, bool italic);

} // namespace nimbo
