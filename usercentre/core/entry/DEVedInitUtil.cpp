/*
 * Runs the SDK's start-up and the update prompt. The SDK-information reply sets the update address
 * in the shared DEVedInitUtil; when that address counts as a URL, the prompt is put on the key
 * window. The prompt keeps no address of its own and asks the shared instance again when its
 * button is tapped. The window's view tree keeps the prompt alive, while DEVedInitUtil holds just
 * a weak pointer to it.
 */
#include "usercentre/core/entry/DEVedInitUtil.h"

#include "platform/foundation/URLCache.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/state/URLEncode.h"
#include "usercentre/core/ui/DNCategories.h"

using namespace platform;

namespace {

bool isHttpsURL(const std::string& url) {
    static const std::string prefix = "https://";
    if (url.size() <= prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i])
            return false;
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7f)
            return false;
    const char first = url[prefix.size()];
    return first != '/' && first != '?' && first != '#';
}

} // namespace

DNUpdateView::DNUpdateView() : UIView(CGRect(0, 0, 280, 170)) {
    setAccessibilityIdentifier(kViewId);
    setBackgroundColor(UIColor::whiteColor());
    setCornerRadius(10);
    setBorder(1, HexExtention::colorWithHexString("#DDDDDD"));
    setClipsToBounds(true);

    auto title = std::make_shared<UILabel>(CGRect(20, 20, 240, 28));
    title->setText("发现新版本");
    title->setFont(UIFont::boldSystemFont(18));
    title->setTextColor(UIColor::black());
    title->setTextAlignment(NSTextAlignment::Center);
    addSubview(title);

    auto message = std::make_shared<UILabel>(CGRect(20, 54, 240, 44));
    message->setText("请更新到最新版本后继续游戏");
    message->setFont(UIFont::systemFont(15));
    message->setTextColor(HexExtention::colorWithHexString("#666666"));
    message->setTextAlignment(NSTextAlignment::Center);
    message->setNumberOfLines(2);
    addSubview(message);

    auto go = std::make_shared<UIButton>(CGRect(40, 110, 200, 40));
    go->setAccessibilityIdentifier(kButtonId);
    go->setTitle("立即更新");
    go->setTitleColor(UIColor::whiteColor());
    go->setBackgroundColor(HexExtention::colorWithHexString("#FF8A00"));
    go->setCornerRadius(20);
    // The handler captures the view without owning it, so it may run only while the view exists. A
    // shared pointer here would make the view and its own button keep each other alive.
    go->addTarget(UIControlEventTouchUpInside, [this](UIControl&) { goToUrl(); });
    addSubview(go);
}

void DNUpdateView::goToUrl() {
    // The address is read at the moment of the tap, so a later setUpdateUrl() or reset() counts
    // even for a prompt already on screen. No address becomes an empty text, which isHttpsURL()
    // refuses.
    const auto url = DEVedInitUtil::sharedInstance().updateUrl().value_or("");
    // The address comes from the server's reply: only a web page over TLS is
    // handed to the system, never another application's scheme or a file.
    if (!isHttpsURL(url)) {
        platform::log(kDNLogTag, platform::LogLevel::Warning, "update address refused (not an https URL)");
        return;
    }
    UIApplication::sharedApplication().openURL(url);
}

DEVedInitUtil& DEVedInitUtil::sharedInstance() {
    // Allocated once and never deleted, so the reply handlers that capture `this` below cannot
    // outlive the object, even while the program shuts down.
    static DEVedInitUtil* instance = new DEVedInitUtil();
    return *instance;
}

bool DEVedInitUtil::updatePending() const {
    return updateUrl_ && URLEncode::isURL(*updateUrl_);
}

void DEVedInitUtil::reset() {
    // lock() gives nothing when the prompt is already gone. Otherwise the view is taken off its
    // parent before the pointer to it is dropped, as afterwards nothing here could find it.
    if (auto view = alterView_.lock())
        view->removeFromSuperview();
    alterView_.reset();
    updateUrl_.reset();
}

void DEVedInitUtil::initDidFinishLaunchingWithOptions(Completion completion) {
    // The shared cache is replaced before the request goes out, so the new one is already in place
    // when the request starts.
    URLCache::setShared(std::make_shared<URLCache>(4 * 1024 * 1024, 32 * 1024 * 1024, "nsurlcache"));
    DNCentreAPI::sdkInfo(
        [this, completion](const DNSdkInfoReply& reply) {
            if (!reply.ok()) {
                const auto message = reply.message.value_or("sdk info refused");
                platform::log(kDNLogTag, platform::LogLevel::Warning, "errorStr = " + message);
                if (completion)
                    completion(false, message);
                return;
            }
            // A successful reply replaces the address even with nothing, which ends a pending
            // update; a refused or failed request leaves the earlier address alone. The prompt
            // goes up before the completion runs, and the completion still reports success, since
            // a pending update is not a failed start-up.
            updateUrl_ = reply.updateUrl;
            if (updatePending())
                showAlterView();
            if (completion)
                completion(true, "");
        },
        [completion]() {
            platform::log(kDNLogTag, platform::LogLevel::Warning,
                          std::string("errorStr = ") + kDNServerError);
            if (completion)
                completion(false, kDNServerError);
        });
}

void DEVedInitUtil::showAlterView() {
    // One prompt is enough: it cannot be closed, so a second one would only
    // stack on top of it.
    if (auto shown = alterView_.lock(); shown && shown->window())
        return;
    // Without a key window nothing is shown and nothing is remembered, so a later call can try
    // again; DurnelSDK makes one at each login attempt while the update is pending.
    UIWindow* window = UIApplication::sharedApplication().keyWindow();
    if (!window)
        return;
    auto view = std::make_shared<DNUpdateView>();
    const auto screen = UIScreen::mainScreen().bounds();
    view->setCenter({screen.size.width / 2, screen.size.height / 2});
    window->addSubview(view);
    // Stored after addSubview(), as the weak pointer alone would not keep the prompt alive once
    // the local pointer goes out of scope.
    alterView_ = view;
}
