#include "engine/graphics/text/GameFonts.h"

#include "engine/graphics/text/FontCache.h"
#include "engine/graphics/text/TextRenderer.h"
#include "engine/runtime/base/ByteBuffer.h"
#include "engine/runtime/base/Logger.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"
#include "engine/services/gamefs/GamePath.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace nimbo {

std::string extractFontToDisk(const std::string& path) {
    GamePath::refreshRoots();
    return GamePath::extractToDisk(path);
}

std::string gameLoadFontJson(const std::string& path) {
    const std::string disk = extractFontToDisk(path);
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

double gameTextHeight(const std::string& fontPath, float size, bool bold, bool italic) {
    TextRenderer renderer;
    renderer.setFontPath(fontPath);
    return renderer.getLineHeight(bold, italic, size);
}

} // namespace nimbo
