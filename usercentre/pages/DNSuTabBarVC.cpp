/*
 * Builds the user centre's tab bar and decides when it may close. install() gives the floating
 * button a factory that calls create(), which stores the logout block before the view loads.
 * Loading the view runs addChildVcs(), which collects the wrapped pages in pending_ and then
 * installs them together. Logout travels the other way: the account page's block calls logout(),
 * which lifts the dismissal guard before closing.
 */
#include "usercentre/pages/DNSuTabBarVC.h"

#include "usercentre/core/net/DNSignedURL.h"
#include "usercentre/core/state/URLEncode.h"
#include "usercentre/core/ui/DNBaseVC.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/core/ui/HVNHelperBtn.h"
#include "usercentre/pages/account/DNSuUserVC.h"

#include "usercentre/pages/strategy/DNSuStrategyVC.h"
#include "usercentre/pages/welfare/DNSuCouponVC.h"
#include "usercentre/pages/welfare/DNSuWelfareVC.h"

using namespace platform;

void DNSuTabBarVC::install() {
    DNSuAccountLinks::setPage("DNSuCouponVC", [](const nlohmann::json&) -> std::shared_ptr<UIViewController> {
        return DNSuCouponVC::fromStoryboard();
    });
    HVNHelperBtn::setUserCentreFactory(
        [](std::function<void()> logoutBlock) -> std::shared_ptr<UIViewController> {
            return create(std::move(logoutBlock));
        });
}

std::shared_ptr<DNSuTabBarVC> DNSuTabBarVC::create(std::function<void()> logoutBlock) {
    auto bar = std::make_shared<DNSuTabBarVC>();
    bar->setModalPresentationStyle(UIModalPresentationStyle::FullScreen);
    bar->logoutBlock = std::move(logoutBlock);
    return bar;
}

void DNSuTabBarVC::viewDidLoad() {
    UITabBarController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    tabBar().setBackgroundColor(UIColor::whiteColor());
    tabBar().setTintColor(HexExtention::colorWithHexString("#4988FD"));
    addChildVcs();
}

// The bar's children are the navigation controllers, so the page's tab item is copied to its
// wrapper. The order of calls is the order of the tabs.
void DNSuTabBarVC::addChild(const std::shared_ptr<UIViewController>& controller, const std::string& title,
                            const std::string& image, const std::string& selectedImage) {
    auto& item = controller->tabBarItem();
    item.title = title;
    item.image = DNColor::sdkImageNamed(image);
    item.selectedImage = DNColor::sdkImageNamed(selectedImage);
    auto nav = DNNavigationController::withRoot(controller);
    nav->tabBarItem() = item;
    pending_.push_back(nav);
}

void DNSuTabBarVC::addChildVcs() {
    // The timestamp is taken when the view loads, not when the tab is opened.
    tasksURL = DNSignedURL::tasksPage(URLEncode::getNowTimeTimestamp());
    serviceURL = DNSignedURL::servicePage();

    auto user = std::make_shared<DNSuUserVC>();
    // Weak, because the bar owns the page and the page owns the block; a strong reference would
    // close a cycle.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    user->logoutBlock = [weak] {
        if (auto self = std::static_pointer_cast<DNSuTabBarVC>(weak.lock()))
            self->logout();
    };
    addChild(user, "我的", "dn_tabbar_one0", "dn_tabbar_one1");
    addChild(std::make_shared<DNSuWelfareVC>(), "福利", "dn_tabbar_two0", "dn_tabbar_two1");
    auto tasks = DNSuWebVC::fromStoryboard();
    tasks->name = "任务";
    tasks->url = tasksURL;
    addChild(tasks, "任务", "dn_tabbar_three0", "dn_tabbar_three1");
    addChild(std::make_shared<DNSuStrategyVC>(), "攻略", "dn_tabbar_four0", "dn_tabbar_four1");
    auto service = DNSuWebVC::fromStoryboard();
    service->name = "客服";
    service->url = serviceURL;
    addChild(service, "客服", "dn_tabbar_five0", "dn_tabbar_five1");

    setViewControllers(std::move(pending_));
    pending_.clear();
}

// When the guard refuses, completion is dropped as well and does not run.
void DNSuTabBarVC::dismissViewController(bool animated, std::function<void()> completion) {
    if (presentedViewController() || isShouldDismiss)
        UITabBarController::dismissViewController(animated, std::move(completion));
}

void DNSuTabBarVC::logout() {
    // Must come before the dismissal below, which would otherwise be refused while nothing is
    // presented.
    isShouldDismiss = true;
    if (logoutBlock)
        logoutBlock();
    dismissViewController(true);
}
