#pragma once
// The user centre behind the floating button: five tabs ("我的", "福利",
// "任务", "攻略", "客服"), each page in its own navigation controller. It
// carries the logout path from the account page back to the button and
// refuses any other dismissal while it presents nothing.
#include "platform/uikit/UINavigationController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DNSuTabBarVC : public platform::UITabBarController {
public:
    // Makes the floating button open this user centre.
    static void install();
    static std::shared_ptr<DNSuTabBarVC> create(std::function<void()> logoutBlock);

    std::function<void()> logoutBlock;
    bool isShouldDismiss = false;
    // The web pages' addresses, fixed when the view loads.
    std::string tasksURL, serviceURL;

    // Only while presenting something, or after logout.
    void dismissViewController(bool animated, std::function<void()> completion = nullptr) override;
    bool shouldAutorotate() override { return false; }
    // Marks the centre dismissible, runs the logout block and closes.
    void logout();

protected:
    void viewDidLoad() override;

private:
    void addChildVcs();
    void addChild(const std::shared_ptr<platform::UIViewController>& controller, const std::string& title,
                  const std::string& image, const std::string& selectedImage);
    std::vector<std::shared_ptr<platform::UIViewController>> pending_;
};
