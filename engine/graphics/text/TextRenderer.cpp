#include "engine/graphics/text/TextRenderer.h"

#include "engine/graphics/text/FontCache.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/network/Network.h"
#include "engine/services/network/ResourceCache.h"

namespace nimbo {

void TextRenderer::setFontPath(const std::string& path)
{
    if (path == requestedPath_)
        return;
    requestedPath_ = path;
    // Without a running game there is no download cache: the text is then
    // tried as a file path directly.
    std::string local = path;
    if (Network* network = Network::current()) {
        ResolvedResource resolved;
        if (network->cache().resolveUrl(path, &resolved))
            local = resolved.path;
    }
    font_ = !local.empty() && FileSystem::exists(local) ? local : path;
}

float TextRenderer::getLineHeight(bool bold, bool italic, float size) const
{
    return FontCache::getFont(FontKey(size, 0.0f, font_, bold, italic))->lineHeight;
}

} // namespace nimbo
