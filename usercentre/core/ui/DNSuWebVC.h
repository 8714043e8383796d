#pragma once
// The SDK's general web page: a back button, a title and a web view showing
// one address. Back walks the page's own history first. A link to
// "durnel://rw" opens the box app's address in the system browser instead.
// Only web addresses and the SDK's own schemes load. A page that fails to
// load shows why, with a button that loads it again.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWebView.h"

#include <memory>
#include <string>

class DNSuWebVC : public platform::UIViewController, public platform::UIWebViewDelegate {
public:
    std::string name;
    std::string url;
    // Pushed: back pops; the root of a presented navigation: back dismisses it.
    bool isShowSuperVc = false;
    bool isShowMore = false;

    // The scene "DNSuWebVC" of the user centre's storyboard, as every opener
    // takes the page.
    static std::shared_ptr<DNSuWebVC> fromStoryboard();

    platform::UIWebView* webView() const { return webView_.get(); }
    std::shared_ptr<platform::UIButton> backBtn();
    std::shared_ptr<platform::UIButton> moreBtn();
    // "重新加载" over a failed page; hidden otherwise.
    std::shared_ptr<platform::UIButton> retryBtn();

    void goBack();
    void goToSafari();

    // Whether the page may load an address at all.
    static bool isAllowedURL(const std::string& url);
    // "durnel://rw..." by scheme and host, not anywhere in the address.
    static bool isBoxTaskURL(const std::string& url);

    bool shouldStartLoad(platform::UIWebView&, const platform::NSURLRequest& request,
                         platform::UIWebViewNavigationType) override;
    void didStartLoad(platform::UIWebView&) override;
    void didFailLoad(platform::UIWebView&, const std::string& error) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    // The bars around the page are known once it is in its containers.
    void viewWillAppear(bool animated) override;

private:
    void _initUI();
    std::shared_ptr<platform::UIWebView> webView_;
    std::shared_ptr<platform::UIButton> backBtn_, moreBtn_, retryBtn_;
};
