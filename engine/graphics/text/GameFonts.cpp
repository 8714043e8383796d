#include "engine/graphics/text/GameFonts.h"

#include "engine/graphics/text/FontCache.h"
#include "engine/graphics/text/TextRenderer.h"
#include "engine/runtime/base/ByteBuffer.h"
#include "engine/runtime/base/Logger.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace nimbo {

std::string extractFontToDisk(const std::string& path) {
    if (path.find("://") != std::string::npos || (!path.empty() && (path[0] == '.' || path[0] == ':')))
        return std::string();
    // A package path may be written with one leading "/"; the entry is
    // named without it.
    const std::string entry = !path.empty() && path[0] == '/' ? path.substr(1) : path;
    if (entry.empty() || !FileSystem::packageContains(entry)) {
        Logger::log(LOG_ERROR, "staticUnzipFile fileExist fail: [%s]", path.c_str());
        return std::string();
    }
    const std::string work = FileSystem::getWorkDirectory();
    if (work.empty() || work == "/" || !FileUtils::staysInside(entry)) {
        Logger::log(LOG_ERROR, "staticUnzipFile refused: [%s]", path.c_str());
        return std::string();
    }
    ByteBuffer bytes = FileSystem::readFromPackages(entry);
    const std::string disk = work + "package/" + entry;
    if (!FileSystem::createParentDirectory(disk)) {
        Logger::log(LOG_ERROR, "staticUnzipFile makeParentDir fail: [%s]", path.c_str());
        return std::string();
    }
    if (!FileSystem::writeFile(disk, bytes.getBytes(), bytes.getSize())) {
        Logger::log(LOG_ERROR, "staticUnzipFile writeFile fail: [%s]", path.c_str());
        return std::string();
    }
    return disk;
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
