/*
 * Turns a font given as a game path or as raw bytes into a file on disk, and reports that file as
 * JSON. Both loaders end in fontJson, where an empty disk path stands for failure. Text height
 * takes a separate route through a TextRenderer.
 */
#include "engine/graphics/text/GameFonts.h"

#include "engine/graphics/text/FontCache.h"
#include "engine/graphics/text/TextRenderer.h"
#include "engine/runtime/base/ByteBuffer.h"
#include "engine/runtime/base/Logger.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"
#include "engine/services/gamefs/GamePath.h"
#include "platform/foundation/Sandbox.h"

#include <unistd.h>

#include <filesystem>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace nimbo {

std::string extractFontToDisk(const std::string& path) {
    GamePath::refreshRoots();
    return GamePath::extractToDisk(path);
}

namespace {

// {"name", "path"}: the font's PostScript name ("" when the file is no
// font) and its disk file.
std::string fontJson(const std::string& disk) {
    // An empty path skips the font lookup, so a failed extraction or write yields two empty
    // strings.
    const std::string name = disk.empty() ? std::string() : FontCache::getPostScriptName(disk);
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    writer.StartObject();
    writer.Key("name");
    writer.String(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
    writer.Key("path");
    writer.String(disk.c_str(), static_cast<rapidjson::SizeType>(disk.size()));
    writer.EndObject();
    return std::string(out.GetString(), out.GetSize());
}

} // namespace

std::string gameLoadFontJson(const std::string& path) {
    return fontJson(extractFontToDisk(path));
}

std::string gameLoadFontDataJson(const std::uint8_t* bytes, std::size_t length) {
    static int made = 0;
    const std::filesystem::path dir = platform::Sandbox::tmp() / "fontfaces";
    std::error_code error;
    // With the error_code overload a failure does not throw; the write below decides the result.
    std::filesystem::create_directories(dir, error);
    // Process id and counter keep names apart: the second call in process 42 writes
    // face-42-2.font.
    const std::string path =
        (dir / ("face-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + ".font")).string();
    if (!FileUtils::writeFile(path, bytes, length))
        return fontJson(std::string());
    return fontJson(path);
}

double gameTextHeight(const std::string& fontPath, float size, bool bold, bool italic) {
    // A new renderer per call carries no font path over from earlier measurements.
    TextRenderer renderer;
    renderer.setFontPath(fontPath);
    return renderer.getLineHeight(bold, italic, size);
}

} // namespace nimbo
