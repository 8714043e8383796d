#pragma once
// Text of the view layer: attributed strings and their measuring and drawing
// with Pango on Cairo. Fonts come through fontconfig; the system font is a
// Latin face with a CJK face behind it, so Chinese texts show.
#include "platform/uikit/UIGeometry.h"

#include <optional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace platform {

enum class NSTextAlignment { Left, Center, Right };
enum class NSLineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// One run of an attributed string; unset attributes take the label's.
struct NSAttributedRun {
    std::string text;
    std::optional<UIColor> color;
    std::optional<UIFont> font;
    bool underline = false;
    bool strikethrough = false;
};

struct NSAttributedString {
    std::vector<NSAttributedRun> runs;

    NSAttributedString() = default;
    explicit NSAttributedString(std::string text) {
        NSAttributedRun run;
        run.text = std::move(text);
        runs.push_back(std::move(run));
    }
    NSAttributedString& append(NSAttributedRun run) {
        runs.push_back(std::move(run));
        return *this;
    }
    std::string string() const;
    bool empty() const { return string().empty(); }
};

struct UITextStyle {
    UIFont font = UIFont::systemFont(17);
    UIColor color = UIColor::black();
    NSTextAlignment alignment = NSTextAlignment::Left;
    // 0: as many lines as fit.
    int numberOfLines = 1;
    NSLineBreakMode lineBreak = NSLineBreakMode::TruncateTail;
};

// Texts longer than this many bytes are cut before layout: a huge text is
// shown clipped rather than stalling the main thread.
inline constexpr std::size_t kMaxLaidOutTextBytes = 64 * 1024;

// Size of the text laid out within `width` (no limit when <= 0).
CGSize measureText(const NSAttributedString& text, const UITextStyle& style, double width);
// Number of lines the text takes within `width`.
int countTextLines(const NSAttributedString& text, const UITextStyle& style, double width);
// Draws the text in `rect`, vertically centred, clipped to the rectangle.
void drawText(cairo_t* cr, const NSAttributedString& text, const UITextStyle& style, const CGRect& rect);

// Cairo helpers shared by the controls.
void setSourceColor(cairo_t* cr, const UIColor& c);
// `corners` chooses which corners are rounded (UIRectCorner bits); the
// others stay square.
void roundedRectPath(cairo_t* cr, const CGRect& r, double radius, unsigned corners = 15);

} // namespace platform
