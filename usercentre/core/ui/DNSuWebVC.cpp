/*
 * Shows one web address with back, retry and open-outside buttons. loadView supplies the container
 * and viewDidLoad puts the web view in it, then _initUI reads url, name and isShowMore, so these
 * must be set before the view loads. Requests the web view asks about pass through
 * shouldStartLoad, which lets them load, hands them to an outside app or refuses them.
 * didStartLoad and didFailLoad hide and show the retry button.
 */
#include "usercentre/core/ui/DNSuWebVC.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNBarsFillView.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNPageCommon.h"
#include "usercentre/core/ui/HVNHelperBtn.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <algorithm>
#include <cctype>

using namespace platform;

namespace {

// The unsigned char matters: std::tolower is undefined for negative values, which a plain char can
// hold for non-ASCII bytes.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The scheme of an address (lower case), empty when it has none.
std::string schemeOf(const std::string& url) {
    // Text before the first colon counts only if it starts with a letter and holds letters,
    // digits, '+', '-' or '.'. "HTTPS:x" gives "https", while "/a:b" gives nothing because of the
    // slash.
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.') || (i == 0 && !std::isalpha(c)))
            return {};
    }
    return lower(url.substr(0, colon));
}

std::string hostOf(const std::string& url) {
    const auto start = url.find("://");
    if (start == std::string::npos)
        return {};
    std::string rest = url.substr(start + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos)
        rest = rest.substr(at + 1);
    rest = rest.substr(0, rest.find(':'));
    return lower(rest);
}

} // namespace

std::shared_ptr<DNSuWebVC> DNSuWebVC::fromStoryboard() {
    return DNPage::fromStoryboard<DNSuWebVC>("DNSuWebVC");
}

bool DNSuWebVC::isBoxTaskURL(const std::string& url) {
    return schemeOf(url) == "durnel" && hostOf(url) == "rw";
}

// An address without a scheme is refused, since schemeOf gives an empty string for it. The payment
// scheme is matched as a prefix, so it may carry a suffix; "durnel" must match in full.
bool DNSuWebVC::isAllowedURL(const std::string& url) {
    const std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https")
        return true;
    // The SDK's own schemes: its task link and its payment return scheme.
    return scheme == "durnel" || scheme.rfind("durnelalipayscheme", 0) == 0;
}

std::shared_ptr<UIButton> DNSuWebVC::backBtn() {
    if (!backBtn_) {
        backBtn_ = std::make_shared<UIButton>(CGRect(0, 0, 25, 25));
        backBtn_->setImage(DNColor::sdkImageNamed("DN_nav_back.png"));
        backBtn_->setAccessibilityIdentifier("DN_nav_back");
        backBtn_->setTakesEscape(true);
        backBtn_->addTarget(UIControlEventTouchUpInside,
                            guarded(this, [](DNSuWebVC& self, UIControl&) { self.goBack(); }));
    }
    return backBtn_;
}

std::shared_ptr<UIButton> DNSuWebVC::moreBtn() {
    if (!moreBtn_) {
        moreBtn_ = std::make_shared<UIButton>(CGRect(0, 0, 25, 25));
        moreBtn_->setImage(DNColor::sdkImageNamed("dn_tab_webMore.png"));
        moreBtn_->setAccessibilityIdentifier("dn_tab_webMore");
        moreBtn_->addTarget(UIControlEventTouchUpInside,
                            guarded(this, [](DNSuWebVC& self, UIControl&) { self.goToSafari(); }));
    }
    return moreBtn_;
}

// Starts hidden and without a position; didFailLoad places it when a page could not be shown.
std::shared_ptr<UIButton> DNSuWebVC::retryBtn() {
    if (!retryBtn_) {
        retryBtn_ = std::make_shared<UIButton>(CGRect(0, 0, 120, 36));
        retryBtn_->setTitle("重新加载");
        retryBtn_->setTitleColor(UIColor::whiteColor());
        retryBtn_->setBackgroundColor(HexExtention::colorWithHexString("#4988FD"));
        retryBtn_->setCornerRadius(4);
        retryBtn_->setAccessibilityIdentifier("dn_web_retry");
        retryBtn_->setHidden(true);
        retryBtn_->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNSuWebVC& self, UIControl&) {
                                 if (self.webView_)
                                     self.webView_->reload();
                             }));
    }
    return retryBtn_;
}

void DNSuWebVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    webView_ = std::make_shared<UIWebView>(view()->bounds());
    webView_->setAccessibilityIdentifier("dn_web_view");
    // The container gets the web view as its content to lay out. With another kind of view the web
    // view simply keeps the bounds it was created with.
    if (auto* fill = dynamic_cast<DNBarsFillView*>(view().get())) {
        fill->content = webView_;
        fill->page = this;
        fill->setNeedsLayout();
    }
    // Set before _initUI starts the first load, so that this load is also checked by
    // shouldStartLoad.
    webView_->setDelegate(std::static_pointer_cast<DNSuWebVC>(shared_from_this()));
    view()->addSubview(webView_);
    // Over the failed page's words (drawn about the middle of the view).
    webView_->addSubview(retryBtn());
    _initUI();
}

void DNSuWebVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    view()->setNeedsLayout();
}

void DNSuWebVC::loadView() {
    setView(std::make_shared<DNBarsFillView>(UIScreen::mainScreen().bounds()));
}

void DNSuWebVC::_initUI() {
    navigationItem().setLeftBarButtonItem(std::make_shared<UIBarButtonItem>(backBtn()));
    navigationItem().setTitle(name);
    UIViewController::setTitle(name);
    webView_->loadRequest(NSURLRequest(url));
    if (isShowMore)
        navigationItem().setRightBarButtonItem(std::make_shared<UIBarButtonItem>(moreBtn()));
}

// Steps back through the web history first and leaves the page only when there is none. With
// isShowSuperVc it then pops to the page below, or does nothing without a navigation controller;
// otherwise the whole stack is dismissed.
void DNSuWebVC::goBack() {
    if (webView_ && webView_->canGoBack()) {
        webView_->goBack();
        return;
    }
    auto* nav = navigationController();
    if (isShowSuperVc) {
        if (nav)
            nav->popViewController(true);
        return;
    }
    UIViewController* target = nav ? static_cast<UIViewController*>(nav) : this;
    target->dismissViewController(true, [] {
        if (!ShareVale::sharedInstance().isHideSuspend())
            HVNHelperBtn::show();
    });
}

// Opens the address the page was given, not the one the user has browsed to since. An address with
// another scheme is ignored.
void DNSuWebVC::goToSafari() {
    if (isAllowedURL(url))
        HVNOpenOutside(url, view().get());
}

bool DNSuWebVC::shouldStartLoad(UIWebView&, const NSURLRequest& request, UIWebViewNavigationType) {
    // Tested before isAllowedURL, which also accepts this scheme and would let the web view try to
    // load the link. The web view doesn't load it even when no box address is known.
    if (isBoxTaskURL(request.url)) {
        const auto box = ShareVale::sharedInstance().iosWapBoxUrl();
        if (box && !box->empty())
            HVNOpenOutside(*box, view().get());
        return false;
    }
    if (!isAllowedURL(request.url)) {
        platform::log(kDNLogTag, platform::LogLevel::Warning, "refused load of " + request.url);
        return false;
    }
    return true;
}

// Hides the button for any new load, including the one its own tap started.
void DNSuWebVC::didStartLoad(UIWebView&) {
    platform::log(kDNLogTag, platform::LogLevel::Info, "开始加载");
    retryBtn()->setHidden(true);
}

void DNSuWebVC::didFailLoad(UIWebView&, const std::string& error) {
    platform::log(kDNLogTag, platform::LogLevel::Info, "加载失败");
    platform::log(kDNLogTag, platform::LogLevel::Info, error);
    // A refused address leaves the page shown as it was; a page that could
    // not be shown gets the way to try again.
    if (webView_ && !webView_->isLoading() && !webView_->loadError().empty()) {
        // Centred across, with its top 64 points below the middle: bounds of 375 by 600 at the
        // origin give x 127.5 and y 364. The button is a subview of the web view, so the web
        // view's bounds are the right coordinates.
        const CGRect b = webView_->bounds();
        retryBtn()->setFrame(
            CGRect(b.minX() + (b.width() - 120) / 2, b.minY() + b.height() / 2 + 64, 120, 36));
        retryBtn()->setHidden(false);
    }
    // viewIfLoaded avoids creating a view just for the message, and the window check skips it when
    // the page is not on screen.
    if (auto v = viewIfLoaded(); v && v->window())
        HVNMessage::showMessage(std::string("加载失败"), v.get());
}
