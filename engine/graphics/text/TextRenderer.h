#pragma once
// Measures text for one 2D canvas context (and for single measurements the
// engine object asks for). It holds the current font: a font file on disk or
// a family name, chosen through setFontPath; the fonts themselves come from
// the process-wide FontCache. Main thread only.
#include <string>

namespace nimbo {

class TextRenderer {
public:
    TextRenderer() = default;
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // A path or URL of a font file, or a family name. A path is looked up
    // through the current game's download cache; when a file exists where
    // it leads, that file becomes the font, otherwise the text as given is
    // taken as a family name. Giving the same text again changes nothing.
    void setFontPath(const std::string& path);

    // Ascent + descent of the current font at `size` pixels.
    float getLineHeight(bool bold, bool italic, float size) const;

    const std::string& font() const { return font_; }
    const std::string& requestedPath() const { return requestedPath_; }

private:
    std::string font_;           // local font file path or family name
    std::string requestedPath_;  // the last text given to setFontPath
};

} // namespace nimbo
