#pragma once
// A web view backed by the network library: it loads http and https
// requests (with their headers) off the main thread, keeps a back/forward
// history, asks its delegate before every navigation, and reports load
// started, finished and failed on the main run loop. It shows the page's
// title and address rather than rendering the page (an engine renders it),
// and a failed load as an error the player can read. Only http and https are
// loaded: file and custom schemes are offered to the delegate (screens catch
// their own return addresses there) and then refused with a failure. A page
// that does not finish within the request's timeout fails; stopLoading
// abandons a load without news.
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct NSURLRequest {
    std::string url;
    std::string method = "GET";
    std::map<std::string, std::string> headers;
    std::string body;
    double timeoutSeconds = 60;

    NSURLRequest() = default;
    explicit NSURLRequest(std::string u) : url(std::move(u)) {}
};

enum class UIWebViewNavigationType {
    LinkClicked,
    FormSubmitted,
    BackForward,
    Reload,
    FormResubmitted,
    Other
};

class UIWebView;
// One load in flight, shared with the thread that fetches it.
struct UIWebViewLoad;

class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    virtual bool shouldStartLoad(UIWebView&, const NSURLRequest&, UIWebViewNavigationType) { return true; }
    virtual void didStartLoad(UIWebView&) {}
    virtual void didFinishLoad(UIWebView&) {}
    virtual void didFailLoad(UIWebView&, const std::string& error) { (void)error; }
};

// What loads and shows pages for a web view when a browser engine is at
// hand (the X11 window's WebKit); without one the view fetches pages itself
// and shows their titles. One engine belongs to one view.
class UIWebViewEngine {
public:
    struct Events {
        // A navigation the page itself starts (a link, a redirect, script):
        // allowed or not.
        std::function<bool(const NSURLRequest&, UIWebViewNavigationType)> decide;
        std::function<void(const std::string& url, const std::string& title, int status)> finished;
        std::function<void(const std::string& error)> failed;
        // The shown page's title changed after its load was reported (it
        // came late, or the page set it).
        std::function<void(const std::string& title)> titled;
        // The engine's picture of the page changed.
        std::function<void()> redraw;
    };
    virtual ~UIWebViewEngine() = default;
    // False when the engine cannot make this request (the view then fetches
    // it itself).
    virtual bool start(const NSURLRequest& request, Events events) = 0;
    virtual void startHTML(const std::string& html, const std::string& baseURL, Events events) = 0;
    virtual void stop() = 0;
    virtual void resize(int width, int height) = 0;
    // Draws the page's last picture; false when there is none yet.
    virtual bool draw(cairo_t* cr, const CGRect& rect) = 0;
    // A tap at a point of the page (view points).
    virtual void tap(CGPoint point) { (void)point; }
    // Typing into the page's focused field ("\n" is the return key).
    virtual void typeText(const std::string& text) { (void)text; }
    virtual void deleteBackward() {}
};

class UIWebView : public UIView, public UITouchResponder, public UIKeyInput {
public:
    // Makes the engine for a new view; null (no engine) falls back to the
    // view's own fetching.
    using EngineFactory = std::function<std::unique_ptr<UIWebViewEngine>()>;
    static void setEngineFactory(EngineFactory factory);

    // Bodies beyond this size fail the load.
    static constexpr std::size_t kMaxBody = 16 * 1024 * 1024;

    UIWebView();
    explicit UIWebView(const CGRect& frame);
    ~UIWebView() override;

    void setDelegate(std::weak_ptr<UIWebViewDelegate> d) { delegate_ = std::move(d); }
    void loadRequest(const NSURLRequest& request);
    void loadHTMLString(const std::string& html, const std::string& baseURL = "");
    void reload();
    void stopLoading();
    bool canGoBack() const { return index_ > 0; }
    bool canGoForward() const { return index_ + 1 < history_.size(); }
    void goBack();
    void goForward();
    bool isLoading() const { return loading_ != nullptr; }

    // The request of the page shown (or being loaded).
    const NSURLRequest& request() const { return current_; }
    const std::string& title() const { return title_; }
    // Why the last load failed ("" after a load that ended well); the view
    // shows it in place of the page.
    const std::string& loadError() const { return error_; }
    // The player's words for a failure reason of the network library.
    static std::string describeError(const std::string& error);
    const std::string& html() const { return html_; }
    int statusCode() const { return status_; }
    // What the page's script would answer: only "document.title" is known.
    std::string stringByEvaluatingJavaScript(const std::string& script) const;

    // The page's title, or what a failed load shows.
    std::string displayedText() const override;
    // Taps and typed text reach the page when an engine shows it; a tap
    // makes the view first responder so the keyboard's text follows.
    bool canBecomeFirstResponder() const override { return engine_ != nullptr; }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void touchesBegan(const UITouchSet&, const UIEvent&) override {}
    void touchesMoved(const UITouchSet&, const UIEvent&) override {}
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void touchesCancelled(const UITouchSet&, const UIEvent&) override {}
    void drawRect(cairo_t* cr, const CGRect& rect) override;

    // The title of an HTML text ("" without one), entities decoded.
    static std::string titleOf(const std::string& html);

private:
    using Load = UIWebViewLoad;
    void navigate(const NSURLRequest& request, UIWebViewNavigationType type, bool record);
    void finished(const std::shared_ptr<Load>& load);
    // Ends the engine's load with an error once the request's timeout has
    // passed: the engine keeps no time limit of its own.
    void armDeadline(const std::shared_ptr<Load>& load, double timeoutSeconds);

    std::weak_ptr<UIWebViewDelegate> delegate_;
    std::vector<NSURLRequest> history_;
    std::size_t index_ = 0;
    NSURLRequest current_;
    std::string title_, html_, error_;
    int status_ = 0;
    std::uint64_t deadline_ = 0;
    std::shared_ptr<Load> loading_;
    std::unique_ptr<UIWebViewEngine> engine_;
    bool engineChecked_ = false;
    UIWebViewEngine::Events eventsFor(const std::shared_ptr<Load>& load);
    UIWebViewEngine* engine();
};

} // namespace platform
