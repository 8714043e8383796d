#pragma once
// Start-up of the user-centre SDK: a larger shared URL cache, the
// SDK-information request and, when the server names an update address, the
// update prompt. While that address is known every login shows the prompt
// instead of the login window.
#include "platform/uikit/UIView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The update prompt over the game. It cannot be closed: the player can only
// follow the update address.
class DNUpdateView : public platform::UIView {
public:
    static constexpr const char* kViewId = "dn_update_view";
    static constexpr const char* kButtonId = "dn_update_go";
    DNUpdateView();
    // Opens the update address outside the application; only https
    // addresses are opened, anything else is refused and logged.
    void goToUrl();
};

class DEVedInitUtil {
public:
    static DEVedInitUtil& sharedInstance();

    // The outcome of start-up: ok once the server answered the SDK-information
    // request with code 1; else the reason ("服务器错误" when it could not be
    // reached, the reply's message or "sdk info refused" when it refused).
    using Completion = std::function<void(bool ok, const std::string& message)>;
    void initDidFinishLaunchingWithOptions(Completion completion = nullptr);

    // Shows the update prompt on the key window, unless one is already up.
    void showAlterView();
    // The prompt on screen, if any.
    std::shared_ptr<DNUpdateView> alterView() const { return alterView_.lock(); }

    const std::optional<std::string>& updateUrl() const { return updateUrl_; }
    void setUpdateUrl(std::optional<std::string> url) { updateUrl_ = std::move(url); }
    // An update is pending (the address is a URL).
    bool updatePending() const;

    // Forgets the address and the prompt (a new run of the SDK, or a test).
    void reset();

private:
    DEVedInitUtil() = default;
    std::optional<std::string> updateUrl_;
    std::weak_ptr<DNUpdateView> alterView_;
};
