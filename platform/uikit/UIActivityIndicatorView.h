#pragma once
// Activity and progress: a spinning indicator (twelve spokes turning on the
// run loop's clock while animating) and a progress bar (0 to 1).
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIView.h"

namespace platform {

class UIActivityIndicatorView : public UIView {
public:
    UIActivityIndicatorView();
    explicit UIActivityIndicatorView(const CGRect& frame);
    ~UIActivityIndicatorView() override;

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != 0; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool on);
    void setColor(const UIColor& c);
    // The spoke drawn brightest, advancing every tick.
    int phase() const { return phase_; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;

private:
    RunLoop::TimerId timer_ = 0;
    bool hidesWhenStopped_ = true;
    int phase_ = 0;
    UIColor color_ = UIColor::gray();
};

class UIProgressView : public UIView {
public:
    UIProgressView();
    explicit UIProgressView(const CGRect& frame);
    double progress() const { return progress_; }
    // Clamped to [0, 1]; not-a-number reads as 0.
    void setProgress(double p, bool animated = false);
    void setProgressTintColor(const UIColor& c);
    void setTrackTintColor(const UIColor& c);
    void drawRect(cairo_t* cr, const CGRect& rect) override;

private:
    double progress_ = 0;
    UIColor tint_ = UIColor::tint(), track_ = UIColor::rgb(0.9, 0.9, 0.9);
};

} // namespace platform
