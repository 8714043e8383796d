/*
 * Loads a payment page in a web view and hands control back to the page's owner. viewDidLoad
 * registers the foreground observer, adds the web view and starts the load at once, so url and
 * isGFWXH5 have to be set before the view loads. Becoming active and the back tap both end in
 * cancelBtnClick, which runs the owner's callback; finishing or failing a load does not call the
 * owner.
 */
#include "usercentre/core/pay/DNWebPayVC.h"

#include "platform/uikit/UIScreen.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/ui/DNBarsFillView.h"

#include <cctype>
#include <cstdio>

using namespace platform;

namespace {

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Escapes what may not stand in a URL (blanks, non-ASCII bytes, quotes and
// brackets) as UTF-8 percent escapes; an escape already present is kept, so
// an address the server escaped itself is not escaped twice.
std::string addPercentEscapes(const std::string& text) {
    static const std::string unsafe = " \"<>\\^`{|}";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // An escape counts only when two hex digits follow inside the text: "a b%20%zz" becomes
        // "a%20b%20%25zz".
        const bool escapeKept = c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]);
        if (c < 0x21 || c >= 0x7f || unsafe.find(static_cast<char>(c)) != std::string::npos ||
            (c == '%' && !escapeKept)) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

DNWebPayVC::~DNWebPayVC() {
    // The id alone cannot tell whether viewDidLoad ever ran, so the flag decides whether there is
    // an observer to remove.
    if (observing_)
        NotificationCenter::defaultCenter().removeObserver(observer_);
    if (webView_)
        webView_->stopLoading();
    platform::log(kDNLogTag, platform::LogLevel::Info, "web销毁了");
}

std::shared_ptr<UIWebView> DNWebPayVC::webView() {
    if (!webView_) {
        webView_ = std::make_shared<UIWebView>(view()->bounds());
        webView_->setBackgroundColor(UIColor::whiteColor());
        // shared_from_this needs a page already owned by a shared_ptr, so this must not be reached
        // from a constructor.
        webView_->setDelegate(std::dynamic_pointer_cast<DNWebPayVC>(shared_from_this()));
    }
    return webView_;
}

std::shared_ptr<UIActivityIndicatorView> DNWebPayVC::avi() {
    if (!avi_) {
        const auto screen = UIScreen::mainScreen().bounds().size;
        // Centred across the screen, with its middle 30 points above the screen's: at 400 by 800
        // the frame starts at (150, 320).
        avi_ = std::make_shared<UIActivityIndicatorView>(
            CGRect(screen.width / 2 - 50, screen.height / 2 - 80, 100, 100));
        avi_->setColor(UIColor::redColor());
    }
    return avi_;
}

void DNWebPayVC::loadView() {
    // The pay page starts below the navigation bar, not under it.
    auto fill = std::make_shared<DNBarsFillView>(UIScreen::mainScreen().bounds());
    fill->page = this;
    setView(fill);
}

void DNWebPayVC::viewWillAppear(bool animated) {
    DNBaseVC::viewWillAppear(animated);
    view()->setNeedsLayout();
}

void DNWebPayVC::viewDidLoad() {
    DNBaseVC::viewDidLoad();
    observer_ = NotificationCenter::defaultCenter().addObserver(
        kAppDidBecomeActive, nullptr,
        guarded(this, [](DNWebPayVC& self, const Notification&) { self.cancelBtnClick(); }));
    observing_ = true;
    view()->setBackgroundColor(UIColor::whiteColor());
    view()->addSubview(webView());
    if (auto* fill = dynamic_cast<DNBarsFillView*>(view().get()))
        fill->content = webView();
    loadUrl();
}

NSURLRequest DNWebPayVC::payRequest() const {
    // Without the flag the address goes out unescaped, and the request keeps its default headers
    // and time-out.
    if (!isGFWXH5)
        return NSURLRequest(url);
    NSURLRequest request(addPercentEscapes(url));
    request.method = "GET";
    request.timeoutSeconds = 60;
    request.headers["Referer"] = DNApi::webPayReferer();
    return request;
}

void DNWebPayVC::loadUrl() {
    view()->addSubview(avi());
    avi()->startAnimating();
    webView()->loadRequest(payRequest());
}

void DNWebPayVC::cancelBtnClick() {
    if (webViewCallBack) {
        // The owner may pop and release the page from inside the callback.
        auto keep = shared_from_this();
        // A copy runs, because the owner may assign webViewCallBack anew inside the call, which
        // would destroy the function while it executes.
        auto callback = webViewCallBack;
        callback(*this);
    }
}

void DNWebPayVC::popAction() {
    cancelBtnClick();
}

bool DNWebPayVC::shouldStartLoad(UIWebView&, const NSURLRequest&, UIWebViewNavigationType) {
    return true;
}

void DNWebPayVC::didStartLoad(UIWebView&) {
    platform::log(kDNLogTag, platform::LogLevel::Info, "开始加载");
}

void DNWebPayVC::didFinishLoad(UIWebView&) {
    // The member is read directly, since avi() would create a spinner just to stop it.
    if (avi_)
        avi_->stopAnimating();
}

void DNWebPayVC::didFailLoad(UIWebView&, const std::string& error) {
    platform::log(kDNLogTag, platform::LogLevel::Info, "加载失败");
    platform::log(kDNLogTag, platform::LogLevel::Info, error);
}
