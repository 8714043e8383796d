#pragma once
// The web-pay page: a pushed page whose web view loads the pay page the
// server returned for a web payment, with the user-centre server as
// "Referer" and a 60 s time-out. It reports no result itself: it ends,
// through webViewCallBack, each time the application becomes active again
// (the player comes back from the payment app) or the player taps back, and
// its owner asks the server how the payment went.
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIWebView.h"
#include "usercentre/core/ui/DNBaseVC.h"

#include <functional>
#include <memory>
#include <string>

class DNWebPayVC : public DNBaseVC, public platform::UIWebViewDelegate {
public:
    std::string url;
    bool isGFWXH5 = false;
    std::function<void(DNWebPayVC&)> webViewCallBack;

    ~DNWebPayVC() override;

    std::shared_ptr<platform::UIWebView> webView();
    std::shared_ptr<platform::UIActivityIndicatorView> avi();

    // The request loadUrl sends (for its owner's and the tests' eyes).
    platform::NSURLRequest payRequest() const;
    void loadUrl();
    void cancelBtnClick();
    void popAction() override;

    bool shouldAutorotate() override { return false; }

    bool shouldStartLoad(platform::UIWebView&, const platform::NSURLRequest&,
                         platform::UIWebViewNavigationType) override;
    void didStartLoad(platform::UIWebView&) override;
    void didFinishLoad(platform::UIWebView&) override;
    void didFailLoad(platform::UIWebView&, const std::string& error) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidLoad() override;

private:
    std::shared_ptr<platform::UIWebView> webView_;
    std::shared_ptr<platform::UIActivityIndicatorView> avi_;
    platform::NotificationCenter::ObserverId observer_{};
    bool observing_ = false;
};
