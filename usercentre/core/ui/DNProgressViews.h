#pragma once
// Loading indicators: DNProgressDP, a ring of nine dots pulsing one after
// the other with a caption whose trailing dots cycle; DNWebProgressLayer, a
// thin orange bar for web pages that creeps towards 0.97 while a page loads
// and completes when it has loaded.
#include "platform/uikit/NSTimer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

#include <memory>
#include <string>

class DNProgressDP : public platform::UIView {
public:
    static constexpr int kDots = 9;
    static constexpr double kPulse = 0.7;

    explicit DNProgressDP(const platform::CGRect& frame);
    ~DNProgressDP() override;

    void show();
    void showWithTitle(const std::string& title);
    // Removes the ring for good: a later show shows nothing.
    void dismiss();
    // One step of the caption: "...", "..", "." in turn.
    void changeLable();

    std::weak_ptr<platform::UILabel> label;
    std::string title;
    bool isAnimating() const { return pulse_ != nullptr; }
    bool hasRing() const { return ring_; }
    // How far each dot is grown (0 to 1) at the current step.
    double dotScale(int index) const;

    void drawRect(cairo_t* cr, const platform::CGRect& rect) override;

private:
    std::shared_ptr<platform::NSTimer> timer_, pulse_;
    bool ring_ = true;
    int step_ = 0;
};

class DNWebProgressLayer : public platform::UIView {
public:
    static std::shared_ptr<DNWebProgressLayer> layerWithFrame(const platform::CGRect& frame);
    explicit DNWebProgressLayer(const platform::CGRect& frame);
    ~DNWebProgressLayer() override;

    void startLoad();
    // Jumps to the end, then hides and leaves its superview 0.25 s later.
    void finishedLoad();
    void closeTimer();
    void pathChanged();

    double strokeEnd() const { return strokeEnd_; }
    double plusWidth() const { return plusWidth_; }
    bool isRunning() const { return timer_ && timer_->isValid() && !timer_->isPaused(); }

    void drawRect(cairo_t* cr, const platform::CGRect& rect) override;

private:
    void initialize();

    std::shared_ptr<platform::NSTimer> timer_;
    double strokeEnd_ = 0;
    double plusWidth_ = 0.01;
};
