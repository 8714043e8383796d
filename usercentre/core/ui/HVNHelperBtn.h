#pragma once
// The floating assistant button over the game once the player has logged
// in: half hidden at a screen edge, draggable, snapping back to the nearest
// edge, opening the user centre on a tap. It carries the login's online-time
// report (every 120 s) and covers the game with the anti-addiction notice
// when the server says the day's playing time is used up.
#include "platform/uikit/NSTimer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIViewController.h"
#include "usercentre/core/net/DNBlocks.h"
#include "usercentre/core/net/DNResponses.h"

#include <functional>
#include <memory>
#include <optional>

// The anti-addiction notice: a dimmed cover with a white box and the notice.
class DNGameOverView : public platform::UIView {
public:
    explicit DNGameOverView(const platform::CGRect& frame);
};

// The plain screen the button opens when no user centre was installed
// (setUserCentreFactory): back closes it, "注销" logs out.
class DNSuPlainCentreVC : public platform::UIViewController {
public:
    std::function<void()> logoutBlock;

protected:
    void viewDidLoad() override;
};

class HVNHelperBtn : public platform::UIButton {
public:
    static constexpr double kReportInterval = 120;
    static constexpr const char* kCoverId = "dn_game_over";
    static constexpr const char* kButtonId = "hvn_helper_btn";

    // Made on first use over the top window.
    static std::shared_ptr<HVNHelperBtn> shared();
    // Drops the shared button (a new run of the SDK, or a test).
    static void destroyShared();
    static void show();
    static void hide();

    // Makes the user centre a tap opens, given the block its logout runs.
    // The pages install their tab bar here, since this layer may not depend
    // on them; none (the default) opens the plain screen.
    using UserCentreFactory =
        std::function<std::shared_ptr<platform::UIViewController>(std::function<void()> logoutBlock)>;
    static void setUserCentreFactory(UserCentreFactory factory);

    // Starts the online-time reports; a report timer already running is
    // cancelled first, so only one ever runs.
    void startTimer();
    void cancelTimer();
    bool isTimerRunning() const { return timer_ != nullptr; }
    // The player logged out: no more reports, the notice of the old login
    // no longer covers the game, and the login's failure block is let go.
    void stopForLogout();

    // A login is live from the end of the login window until a logout.
    bool hasLiveLogin() const { return static_cast<bool>(FailedBlock); }
    // The server no longer knows the live login: the user centre it opened
    // closes, the button hides and stops its reports, the player is told
    // `message`, and the login's failure block hears (message, code).
    // Nothing happens without a live login.
    void loginLost(const std::string& message, const std::string& code);

    DNFailedCodeBlock FailedBlock;
    std::optional<LoginResult> loginData;

    // Touch-up-inside: a tap opens the user centre, the end of a drag snaps.
    void endDo();
    void doShowHelperVC();
    void touchesMoved(const platform::UITouchSet& touches, const platform::UIEvent& event) override;

    int status() const { return status_; }
    int btnAnimations() const { return btnAnimations_; }
    bool isMoving() const { return isMoving_; }
    platform::UIView* gameOverView() const { return cover_.lock().get(); }

    // Use shared().
    HVNHelperBtn();

private:
    void setup();
    void setStatus(int status);
    void recordScreenStatus();
    void moveWhenTouchToChangesStatus();
    int checkingDirection() const;
    void startAnimation(int direction);
    void starMoveToCenter(platform::CGPoint center);
    void requestTimer();
    void timeIsUp();

    double keyWindowWidth_ = 0, keyWindowHeight_ = 0;
    int status_ = 0;
    int btnAnimations_ = 4;
    int screenFlag_ = 0;
    bool isMoving_ = false;
    int touchCount_ = 0;
    std::shared_ptr<platform::NSTimer> timer_;
    // Raised whenever the timer stops, so a reply to a report of an earlier
    // timer cannot stop play.
    unsigned generation_ = 0;
    std::weak_ptr<platform::UIView> cover_;
    // The user centre this button presented.
    std::weak_ptr<platform::UIViewController> centre_;
};
