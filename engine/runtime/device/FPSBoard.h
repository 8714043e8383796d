#pragma once
// The developer overlay over the game view: the frame rates and the draw
// calls of the last presented frame, the runtime version, and a panel of
// short log lines (script errors, network errors, the script's own lines)
// that expire after a while. The per-frame update also tells the host once
// per process that the game started presenting ("@nimboGameStarted").
// Main thread only.
#include "platform/uikit/UILabel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nimbo {

class NativeContext;

class FPSLogItem {
public:
    FPSLogItem(const std::string& text, int type, long timeStamp, float textSize);
    platform::NSAttributedRun logText;
    long timeStamp;
    float width = 0, height = 0;
};

class FPSLog {
public:
    FPSLog(platform::UIView* superview, float textSize, int offset, long lifetime);
    void sendLog(const std::string& text, int type);
    void addLog(std::shared_ptr<FPSLogItem> item);
    void update(double dt);
    void removeAllViews();

    platform::UILabel* label() const { return label_.get(); }
    int shownCount() const { return shownCount_; }
    std::size_t entryCount() const { return entries_.size(); }
    long seconds() const { return seconds_; }

private:
    void refreshLabel();

    std::vector<std::shared_ptr<FPSLogItem>> entries_;
    int shownCount_ = 0;
    long seconds_ = 0;
    double fraction_ = 0;
    long lifetime_;
    std::shared_ptr<platform::UILabel> label_;
    int x_ = 0, y_;
    float width_ = 0, height_ = 0, heightLimit_;
    float textSize_;
};

class FPSBoardIos {
public:
    explicit FPSBoardIos(platform::UIView* superview);

    // Class operations on the process-wide board.
    static void initWithEnabled(bool enabled, platform::UIView* view);
    static void update(NativeContext& context);
    static void onNativeRenderInitialized();
    static void sendFpsLog(const std::string* text, int type);
    static void destroy();
    static FPSBoardIos* instance();
    // The draw calls of the last presented frame.
    static void setDrawCallSource(std::function<unsigned()> source);

    void updateFPS(int updateRate, int presentRate, int draws);
    void setBackgroundColor(const platform::UIColor& colour);
    void removeAllViews();

    platform::UILabel* fpsLabel() const { return fpsLabel_.get(); }
    platform::UILabel* versionLabel() const { return versionLabel_.get(); }
    FPSLog* log() const { return log_.get(); }
    float fontSize() const { return fontSize_; }

private:
    std::unique_ptr<FPSLog> log_;
    std::shared_ptr<platform::UILabel> versionLabel_, fpsLabel_;
    std::shared_ptr<platform::UIView> superview_;
    int lastA_ = 0, lastB_ = 0, lastDraws_ = 0;
    float fontSize_ = 12;
};

// What the runtime core calls.
class FPSBoard {
public:
    static void update(NativeContext& context) { FPSBoardIos::update(context); }
    static void onRenderInitialized() { FPSBoardIos::onNativeRenderInitialized(); }
    static void sendLog(const std::string& text, int type);
    // Wires the board to the tick, the script engine's error lines and
    // nimbo_native's sendFpsLog.
    static void install(std::function<unsigned()> drawCalls);
};

} // namespace nimbo
