/*
 * Draws the developer overlay and keeps its log, using one process-wide board that may be absent.
 * install() hooks the board into the per-frame update and into the script engine's and native
 * services' log calls. Each frame, update() hands the rates and draw count to the text label and
 * the frame time to the log panel, whose own clock decides when lines expire. Log lines sent while
 * no board exists are dropped, but the started event and the draw call source don't depend on one.
 */
#include "engine/runtime/device/FPSBoard.h"

#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/api/RuntimeApi.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/base/Version.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/uikit/UIScreen.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace nimbo {

using platform::CGRect;
using platform::UIColor;
using platform::UIFont;

namespace {

// Null until initWithEnabled makes a board, and again after destroy, so callers test it first.
std::unique_ptr<FPSBoardIos>& board() {
    static std::unique_ptr<FPSBoardIos> b;
    return b;
}

// Kept apart from the board, so replacing or destroying the board doesn't lose the source.
std::function<unsigned()>& drawCallSource() {
    static std::function<unsigned()> f;
    return f;
}

const UIColor kOrange{1, 0.5, 0, 1};
const UIColor kYellow{1, 1, 0, 1};

// 1 is yellow and 2 is red; every other type, known or not, is white.
UIColor colourOf(int type) {
    if (type == 1)
        return kYellow;
    if (type == 2)
        return UIColor::redColor();
    return UIColor::whiteColor();
}

// "fps.logTime" as a base-10 integer; 30 when unset, and when it is no
// number or not positive (a log that expires at once is no log).
long logLifetime() {
    auto v = RuntimeOptions::get("fps.logTime");
    if (!v)
        return 30;
    // strtol sets errno only on failure, so an old ERANGE left here would reject a good number.
    errno = 0;
    char* end = nullptr;
    // Parsing stops at the first character that is no digit: "45s" gives 45, while "abc" leaves
    // end at the start and gives 30.
    const long n = std::strtol(v->c_str(), &end, 10);
    if (end == v->c_str() || errno == ERANGE || n <= 0)
        return 30;
    return n;
}

} // namespace

// --- log entries and the panel ---------------------------------------------

FPSLogItem::FPSLogItem(const std::string& text, int type, long stamp, float textSize) : timeStamp(stamp) {
    logText.text = text;
    logText.color = colourOf(type);
    platform::UITextStyle style;
    style.font = UIFont::systemFont(textSize);
    style.numberOfLines = 0;
    style.lineBreak = platform::NSLineBreakMode::WordWrap;
    const CGRect screen = platform::UIScreen::mainScreen().bounds();
    platform::NSAttributedString s;
    s.append(logText);
    // Measured against the full screen width, so a longer line wraps and its height covers all its
    // rows.
    const platform::CGSize size = platform::measureText(s, style, screen.width());
    // Whole points, plus one: text drawn at a pixel scale can come out a
    // hair wider than measured and would wrap in a label of the exact width.
    width = static_cast<float>(std::ceil(size.width) + 1);
    height = static_cast<float>(std::ceil(std::min(size.height, screen.height())));
}

FPSLog::FPSLog(platform::UIView* superview, float textSize, int offset, long lifetime)
    : lifetime_(lifetime), y_(offset), textSize_(textSize) {
    // The panel may grow from its offset to the bottom of the view: a view 800 high with an offset
    // of 45 leaves 645 + 110 = 755 for lines.
    heightLimit_ = static_cast<float>(superview->frame().height()) - static_cast<float>(offset);
    entries_.reserve(20);
    label_ = std::make_shared<platform::UILabel>();
    label_->setFrame(CGRect(0, offset, 0, 0));
    label_->setBackgroundColor(UIColor::black().withAlpha(0.5));
    label_->setNumberOfLines(0);
    label_->setLineBreakMode(platform::NSLineBreakMode::WordWrap);
    label_->setFont(UIFont::systemFont(textSize));
    label_->setAttributedText(platform::NSAttributedString());
    superview->addSubview(label_);
}

// Stamps the line with the panel's own second count, not the wall clock, since update() compares
// against that count.
void FPSLog::sendLog(const std::string& text, int type) {
    addLog(std::make_shared<FPSLogItem>(text, type, seconds_, textSize_));
}

// Rebuilds the label from the first shownCount_ entries and makes it as wide as the widest.
// Callers adjust shownCount_ and height_ beforehand; only the width is worked out here.
void FPSLog::refreshLabel() {
    platform::NSAttributedString text;
    float width = 0;
    for (int i = 0; i < shownCount_; ++i) {
        text.append(entries_[i]->logText);
        width = std::max(width, entries_[i]->width);
    }
    width_ = width;
    label_->setAttributedText(text);
    label_->setFrame(CGRect(x_, y_, width_, height_));
}

// The shown entries are always the front part of entries_. A new one is shown at once only if
// nothing waits before it and it fits; otherwise update() shows it later.
void FPSLog::addLog(std::shared_ptr<FPSLogItem> item) {
    entries_.push_back(item);
    // Entries behind a waiting one wait too, so lines keep their order.
    if (shownCount_ == static_cast<int>(entries_.size()) - 1 && height_ + item->height <= heightLimit_) {
        ++shownCount_;
        height_ += item->height;
        refreshLabel();
    }
}

void FPSLog::update(double dt) {
    // Capping dt at one second keeps the sum below 2, so one subtraction is enough. After a 5
    // second stall with 0.4 saved, the sum is 1.4: the clock moves one second and 0.4 remains.
    fraction_ += std::min(dt, 1.0);
    if (fraction_ < 1)
        return;
    fraction_ -= 1;
    ++seconds_;
    if (entries_.empty())
        return;
    bool changed = false;
    // Entries are in stamp order, so checking the front suffices. With a lifetime of 30, a line
    // stamped 10 goes when seconds_ reaches 40.
    while (!entries_.empty() && seconds_ - entries_.front()->timeStamp >= lifetime_) {
        // With nothing shown, the front entry was still waiting and never added to height_.
        if (shownCount_ > 0) {
            --shownCount_;
            height_ -= entries_.front()->height;
        }
        entries_.erase(entries_.begin());
        changed = true;
    }
    // Gives the freed space to waiting lines, stopping at the first that doesn't fit so that none
    // overtakes it.
    while (shownCount_ < static_cast<int>(entries_.size())) {
        const auto& next = entries_[shownCount_];
        if (height_ + next->height > heightLimit_)
            break;
        ++shownCount_;
        height_ += next->height;
        changed = true;
    }
    if (changed)
        refreshLabel();
}

void FPSLog::removeAllViews() {
    label_->removeFromSuperview();
}

// --- the board -------------------------------------------------------------

FPSBoardIos::FPSBoardIos(platform::UIView* superview) : superview_(superview->shared_from_this()) {
    const int h = static_cast<int>(superview->bounds().height());
    int unit = 15;
    double width = 150;
    // Low views shrink the overlay: a height of 300 gives unit 10, width 100 and font size 7.5.
    // This must come before makeLabel, which reads fontSize_.
    if (h <= 449) {
        unit = h / 30;
        width = unit * 10;
        fontSize_ = unit * 0.75f;
    }
    const UIColor background{1, 0, 0, 0.25};
    auto makeLabel = [&](const CGRect& frame, int lines) {
        auto l = std::make_shared<platform::UILabel>();
        l->setFrame(frame);
        l->setTextColor(UIColor::whiteColor());
        l->setBackgroundColor(background);
        l->setNumberOfLines(lines);
        l->setFont(UIFont::systemFont(fontSize_));
        return l;
    };
    // Stacked in units: two for the rates, one for the version, and the log from the third unit
    // down.
    fpsLabel_ = makeLabel(CGRect(0, 0, width, 2 * unit), 2);
    fpsLabel_->setText("FPS: 0\nDraw: 0");
    superview->addSubview(fpsLabel_);
    versionLabel_ = makeLabel(CGRect(0, 2 * unit, width, unit), 1);
    char version[256];
    if (auto framework = RuntimeOptions::get("nimbo.frameworkVersion"))
        std::snprintf(version, sizeof version, "[%s][%s]", kRuntimeVersion, framework->c_str());
    else
        std::snprintf(version, sizeof version, "[%s.%s%s]", kRuntimeVersion, kRuntimeBuild, "");
    versionLabel_->setText(version);
    superview->addSubview(versionLabel_);
    log_ = std::make_unique<FPSLog>(superview, fontSize_, 3 * unit, logLifetime());
}

void FPSBoardIos::initWithEnabled(bool enabled, platform::UIView* view) {
    if (!enabled || !view)
        return;
    // The board has no destructor that detaches its labels, so the old ones are taken off the view
    // before it is replaced.
    if (board())
        board()->removeAllViews();
    board() = std::make_unique<FPSBoardIos>(view);
}

FPSBoardIos* FPSBoardIos::instance() {
    // The pointer is valid only until destroy() or the next enabled initWithEnabled.
    return board().get();
}
void FPSBoardIos::setDrawCallSource(std::function<unsigned()> source) {
    drawCallSource() = std::move(source);
}

void FPSBoardIos::update(NativeContext& context) {
    // Outside debug mode -1 marks the update rate as absent, and updateFPS leaves it out of the
    // text.
    const int a = context.debugMode ? context.updateCounter.getFps() : -1;
    // The started event goes whether or not a board exists.
    reportGameStartedOnce(context);
    if (!board())
        return;
    const int draws = drawCallSource() ? static_cast<int>(drawCallSource()()) : 0;
    board()->updateFPS(a, context.presentCounter.getFps(), draws);
    board()->log_->update(context.dt);
}

void FPSBoardIos::onNativeRenderInitialized() {
    if (board())
        board()->setBackgroundColor(UIColor{0, 1, 0, 0.25});
}

void FPSBoardIos::sendFpsLog(const std::string* text, int type) {
    if (board() && text)
        board()->log_->sendLog(*text, type);
}

void FPSBoardIos::destroy() {
    if (!board())
        return;
    board()->removeAllViews();
    board().reset();
}

void FPSBoardIos::updateFPS(int a, int b, int draws) {
    // Text is rebuilt only on a change. The initial zeros match the constructor's "FPS: 0" text.
    if (a == lastA_ && b == lastB_ && draws == lastDraws_)
        return;
    std::string text = "FPS: ";
    if (a >= 0)
        text += std::to_string(a) + " / ";
    text += std::to_string(b) + "\nDraw: " + std::to_string(draws);
    fpsLabel_->setText(text);
    // 60 / 60 is white, 45 / 30 yellow because updates outrun presents, and 30 / 30 orange.
    fpsLabel_->setTextColor(a >= 58 ? UIColor::whiteColor() : a > b ? kYellow : kOrange);
    lastA_ = a;
    lastB_ = b;
    lastDraws_ = draws;
}

void FPSBoardIos::setBackgroundColor(const UIColor& colour) {
    fpsLabel_->setBackgroundColor(colour);
    versionLabel_->setBackgroundColor(colour);
}

void FPSBoardIos::removeAllViews() {
    fpsLabel_->removeFromSuperview();
    versionLabel_->removeFromSuperview();
    log_->removeAllViews();
}

// --- the bridge ------------------------------------------------------------

void FPSBoard::sendLog(const std::string& text, int type) {
    // The newline makes lines stack when refreshLabel joins their runs into one text.
    const std::string line = text + "\n";
    FPSBoardIos::sendFpsLog(&line, type);
}

// The hooks call static functions and hold no board, so they stay usable when it is created,
// replaced or destroyed later.
void FPSBoard::install(std::function<unsigned()> drawCalls) {
    FPSBoardIos::setDrawCallSource(std::move(drawCalls));
    ContextFactory::instance().fpsBoardUpdate = [](NativeContext& context) { FPSBoard::update(context); };
    ScriptServices::instance().fpsLog = [](const std::string& text, int type) {
        FPSBoard::sendLog(text, type);
    };
    NimboNativeServices::instance().fpsLog = [](const std::string& text, int type) {
        FPSBoard::sendLog(text, type);
    };
}

} // namespace nimbo
