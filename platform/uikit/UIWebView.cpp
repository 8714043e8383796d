/*
 * Loads http and https pages for a view, through an engine from the installed factory or by a
 * libcurl fetch on a detached thread, and draws the page, its title or an error. Both routes share
 * one load record: navigate() or loadHTMLString() makes it, the route fills it in, and finished()
 * copies the outcome into the view. loading_ names the current record, and a result for another or
 * a cancelled one is dropped. Callbacks hold the view weakly, and shared_from_this() requires a
 * shared_ptr to own the view before a load begins.
 */
#include "platform/uikit/UIWebView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIText.h"

#include <cairo.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <thread>

namespace platform {

// cancelled is atomic because the main thread may set it while the fetch runs. The worker writes
// its results into the other fields without a lock, so the main thread must not read them until
// the record is handed over.
struct UIWebViewLoad {
    NSURLRequest request;
    std::atomic<bool> cancelled{false};
    std::string body, error;
    // Set when an engine has read the title from the page itself.
    bool hasTitle = false;
    std::string title, finalURL;
    long status = 0;
    // onBody() can abort a transfer only as a general write error; this flag lets fetch() name the
    // size as the reason.
    bool tooBig = false;
};

namespace {

UIWebView::EngineFactory& engineFactory() {
    static UIWebView::EngineFactory factory;
    return factory;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isWeb(const std::string& url) {
    const std::string l = lower(url.substr(0, 8));
    return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

// Header names and values that could split a request are refused.
bool cleanHeader(const std::string& s) {
    return s.find_first_of("\r\n") == std::string::npos && s.find('\0') == std::string::npos;
}

// Returning fewer bytes than were offered makes curl abort the transfer. The limit is tested
// before appending, so the body stays within kMaxBody: exactly 16777216 bytes pass, one more fails
// the load.
std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
    auto* load = static_cast<UIWebViewLoad*>(user);
    const std::size_t len = size * n;
    if (load->body.size() + len > UIWebView::kMaxBody) {
        load->tooBig = true;
        return 0;
    }
    load->body.append(data, len);
    return len;
}

// A nonzero result makes curl abort, which is how cancelling on the main thread ends a transfer
// running on the worker.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<UIWebViewLoad*>(user)->cancelled.load() ? 1 : 0;
}

// Blocks its thread until the transfer ends and leaves the outcome in the record, touching no
// view. A non-empty error means failure; an HTTP status such as 404 is not an error here and
// arrives with its body.
void fetch(UIWebViewLoad& load) {
    CURL* curl = curl_easy_init();
    if (!curl) {
        load.error = "the network library is unavailable";
        return;
    }
    const NSURLRequest& r = load.request;
    curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
    // Redirects stay on the web: never to files or other schemes.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // An eleventh redirect fails the load, so pages that redirect to each other do not loop until
    // the timeout.
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Without this, curl may use signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Zero or a negative time means 60 seconds, and anything above an hour is cut to 3600, so the
    // value in milliseconds fits a long: 2.5 becomes 2500, 9000 becomes 3600000.
    const double timeout = r.timeoutSeconds > 0 ? std::min(r.timeoutSeconds, 3600.0) : 60.0;
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout * 1000));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &load);
    // Progress is off by default in curl, and onProgress() would then not be called.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &load);
    // curl keeps a pointer to this list, so it is freed after the transfer. Each appended string
    // is copied, so the temporaries may go.
    curl_slist* headers = nullptr;
    for (const auto& [k, v] : r.headers)
        if (!k.empty() && cleanHeader(k) && cleanHeader(v))
            headers = curl_slist_append(headers, (k + ": " + v).c_str());
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const std::string method = lower(r.method);
    if (method == "post") {
        // curl does not copy these bytes; they live in the record, which outlasts the transfer.
        // The explicit size lets a body contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
    } else if (method != "get") {
        load.error = "unsupported method";
    }
    CURLcode rc = CURLE_OK;
    if (load.error.empty())
        rc = curl_easy_perform(curl);
    // describeError() looks for words in these texts, so a change of wording here can change what
    // the player reads.
    if (load.error.empty() && rc != CURLE_OK)
        load.error = load.tooBig ? "the page is too large" : curl_easy_strerror(rc);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &load.status);
    if (headers)
        curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

// Goes through the text once and does not look again at what it wrote: "&amp;lt;" becomes "&lt;",
// not "<". An entity missing from the table is copied as it stands.
std::string decodeEntities(const std::string& s) {
    static const std::pair<const char*, const char*> named[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&')
            for (auto& [from, to] : named)
                if (s.compare(i, std::strlen(from), from) == 0) {
                    out += to;
                    i += std::strlen(from);
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += s[i++];
    }
    return out;
}

} // namespace

// Reaches views that have not yet asked for an engine; a view that has asked keeps its answer.
void UIWebView::setEngineFactory(EngineFactory factory) {
    engineFactory() = std::move(factory);
}

// Made at the first load rather than with the view. The flag is set first, so a missing engine is
// remembered too and the factory is asked once per view.
UIWebViewEngine* UIWebView::engine() {
    if (!engineChecked_) {
        engineChecked_ = true;
        if (engineFactory())
            engine_ = engineFactory()();
        if (engine_)
            engine_->resize(static_cast<int>(bounds().width()), static_cast<int>(bounds().height()));
    }
    return engine_.get();
}

// The view owns the engine, which may keep these callbacks, so a strong pointer to the view would
// form a cycle and neither would be freed. The load is held strongly, so its cancelled flag can
// still be read after the view has let go of it.
UIWebViewEngine::Events UIWebView::eventsFor(const std::shared_ptr<Load>& load) {
    std::weak_ptr<UIView> weak = weak_from_this();
    UIWebViewEngine::Events events;
    // The delegate is asked before the scheme is tested; the other way round, the test would cut
    // the expression short and hide custom addresses from it.
    events.decide = [weak](const NSURLRequest& r, UIWebViewNavigationType type) {
        auto self = std::static_pointer_cast<UIWebView>(weak.lock());
        if (!self)
            return false;
        auto d = self->delegate_.lock();
        // Pages never leave the web, whatever the delegate says.
        return (!d || d->shouldStartLoad(*self, r, type)) && isWeb(r.url);
    };
    events.finished = [weak, load](const std::string& url, const std::string& title, int status) {
        auto self = std::static_pointer_cast<UIWebView>(weak.lock());
        if (!self || load->cancelled)
            return;
        // Makes finished() take the engine's title even when it is empty, instead of searching the
        // body for one.
        load->hasTitle = true;
        load->title = title;
        load->finalURL = url;
        load->status = status;
        self->finished(load);
    };
    events.failed = [weak, load](const std::string& error) {
        auto self = std::static_pointer_cast<UIWebView>(weak.lock());
        if (!self || load->cancelled)
            return;
        load->error = error.empty() ? "the page failed to load" : error;
        self->finished(load);
    };
    events.titled = [weak, load](const std::string& title) {
        auto self = std::static_pointer_cast<UIWebView>(weak.lock());
        // A load in flight reports its own title when it ends.
        if (!self || load->cancelled || self->loading_ || !self->error_.empty())
            return;
        self->title_ = title;
        self->setNeedsDisplay();
    };
    events.redraw = [weak] {
        if (auto self = weak.lock())
            self->setNeedsDisplay();
    };
    return events;
}

UIWebView::UIWebView() : UIWebView(CGRect()) {}

UIWebView::UIWebView(const CGRect& frame) : UIView(frame) {
    setBackgroundColor(UIColor::whiteColor());
    setClipsToBounds(true);
}

// A running fetch holds its own reference to the record, so the record outlives the view; the
// cancelled mark makes the thread end without reporting.
UIWebView::~UIWebView() {
    if (deadline_)
        RunLoop::main().cancelTimer(deadline_);
    if (loading_)
        loading_->cancelled = true;
    if (engine_)
        engine_->stop();
}

// Searches a lowered copy but cuts from the original, whose positions are the same, so the title
// keeps its letter case. For "<TITLE>A &amp; B</TITLE>" the ">" is at 6 and the end tag at 16,
// which gives "A & B". Only the first 1048576 bytes are searched.
std::string UIWebView::titleOf(const std::string& html) {
    const std::string l = lower(html.substr(0, std::min<std::size_t>(html.size(), 1 << 20)));
    const auto open = l.find("<title");
    if (open == std::string::npos)
        return {};
    const auto start = l.find('>', open);
    if (start == std::string::npos)
        return {};
    const auto end = l.find("</title", start);
    if (end == std::string::npos)
        return {};
    std::string t = decodeEntities(html.substr(start + 1, end - start - 1));
    // Runs of white space read as one space.
    std::string out;
    // Entities are already decoded, so a "&nbsp;" joins a run. Leading space is dropped while out
    // is empty, and at most one trailing space is left for the loop below.
    for (char c : t) {
        const bool space = std::isspace(static_cast<unsigned char>(c));
        if (space && (out.empty() || out.back() == ' '))
            continue;
        out += space ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

void UIWebView::loadRequest(const NSURLRequest& request) {
    navigate(request, UIWebViewNavigationType::Other, true);
}

// The delegate and the scheme test come before any change, so a refused navigation leaves the
// current load, page and history alone. record is false for moves within the history.
void UIWebView::navigate(const NSURLRequest& request, UIWebViewNavigationType type, bool record) {
    // Keeps the view alive to the end of the call, even if a delegate callback drops the last
    // other reference.
    auto keep = shared_from_this();
    auto delegate = delegate_.lock();
    if (delegate && !delegate->shouldStartLoad(*this, request, type))
        return;
    if (!isWeb(request.url)) {
        if (delegate)
            delegate->didFailLoad(*this, "unsupported URL: " + request.url.substr(0, 200));
        return;
    }
    stopLoading();
    // A new page replaces the entries ahead: with A, B, C and index_ 1, loading D leaves A, B, D
    // and index_ 2. An empty history skips the resize, which would add a blank entry.
    if (record) {
        if (!history_.empty())
            history_.resize(index_ + 1);
        history_.push_back(request);
        index_ = history_.size() - 1;
    }
    current_ = request;
    auto load = std::make_shared<Load>();
    load->request = request;
    // Set before the delegate hears of the start, so isLoading() is already true in that callback.
    loading_ = load;
    setNeedsDisplay();
    if (delegate)
        delegate->didStartLoad(*this);
    error_.clear();
    // An engine that declines the request leaves it to the fetch below, with the same record. The
    // deadline is for the engine; a fetch has curl's own timeout.
    if (auto* e = engine(); e && e->start(request, eventsFor(load))) {
        armDeadline(load, request.timeoutSeconds);
        return;
    }
    std::weak_ptr<UIView> weak = weak_from_this();
    // cancelled is tested twice: here to save a needless dispatch, and again on the main loop,
    // since the load may be stopped while the result waits in the queue.
    std::thread([load, weak] {
        fetch(*load);
        if (load->cancelled)
            return;
        dispatchMainAsync([load, weak] {
            auto self = std::static_pointer_cast<UIWebView>(weak.lock());
            if (self && !load->cancelled)
                self->finished(load);
        });
    }).detach();
}

void UIWebView::armDeadline(const std::shared_ptr<Load>& load, double timeoutSeconds) {
    // An unreachable page, or an engine whose page process never starts or
    // never answers, ends in an error the player can read and retry.
    const double timeout = timeoutSeconds > 0 ? std::min(timeoutSeconds, 3600.0) : 60.0;
    std::weak_ptr<UIView> weak = weak_from_this();
    RunLoop::main().cancelTimer(deadline_);
    deadline_ = RunLoop::main().postDelayed(Millis(static_cast<long long>(timeout * 1000)), [weak, load] {
        auto self = std::static_pointer_cast<UIWebView>(weak.lock());
        if (!self || self->loading_ != load)
            return;
        // Stopped before finished() runs, because the delegate may start a new load from the
        // failure callback and a later stop would end that one.
        if (self->engine_)
            self->engine_->stop();
        load->error = "the page did not answer in time";
        self->finished(load);
    });
}

// A load that was replaced or already reported no longer matches loading_, so a second report does
// nothing. loading_ is cleared before the delegate is called, which lets the callback start
// another load.
void UIWebView::finished(const std::shared_ptr<Load>& load) {
    if (loading_ != load)
        return;
    loading_ = nullptr;
    RunLoop::main().cancelTimer(deadline_);
    deadline_ = 0;
    auto keep = shared_from_this();
    auto delegate = delegate_.lock();
    status_ = static_cast<int>(load->status);
    // A failure leaves the earlier html_ and title_ in place; only the status and the error
    // change.
    if (!load->error.empty()) {
        error_ = load->error;
        setNeedsDisplay();
        if (delegate)
            delegate->didFailLoad(*this, load->error);
        return;
    }
    html_ = std::move(load->body);
    title_ = load->hasTitle ? load->title : titleOf(html_);
    // An engine reports the address reached after redirects. "about:blank" is what it gives for
    // HTML without a base address, so the requested one is kept then; a fetch leaves finalURL
    // empty.
    if (!load->finalURL.empty() && load->finalURL != "about:blank")
        current_.url = load->finalURL;
    setNeedsDisplay();
    if (delegate)
        delegate->didFinishLoad(*this);
}

// Adds no history entry and does not ask shouldStartLoad(). Without an engine the load is over
// when this returns, and the delegate hears start and finish within the call.
void UIWebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    stopLoading();
    current_ = NSURLRequest(baseURL);
    error_.clear();
    html_ = html;
    title_ = titleOf(html);
    status_ = 0;
    setNeedsDisplay();
    auto keep = shared_from_this();
    if (auto* e = engine()) {
        auto load = std::make_shared<Load>();
        load->request = current_;
        // finished() moves the record's body into html_, so the text has to be here too or it
        // would be lost.
        load->body = html;
        loading_ = load;
        if (auto d = delegate_.lock())
            d->didStartLoad(*this);
        e->startHTML(html, baseURL, eventsFor(load));
        armDeadline(load, NSURLRequest().timeoutSeconds);
        return;
    }
    if (auto d = delegate_.lock()) {
        d->didStartLoad(*this);
        d->didFinishLoad(*this);
    }
}

// Repeats the recorded request at index_, headers and body included, and adds no entry.
void UIWebView::reload() {
    if (history_.empty())
        return;
    navigate(history_[index_], UIWebViewNavigationType::Reload, false);
}

// cancelled reaches the fetch thread and pending callbacks, while the cleared loading_ makes
// finished() ignore the record.
void UIWebView::stopLoading() {
    if (!loading_)
        return;
    RunLoop::main().cancelTimer(deadline_);
    deadline_ = 0;
    loading_->cancelled = true;
    loading_ = nullptr;
    if (engine_)
        engine_->stop();
}

void UIWebView::goBack() {
    if (!canGoBack())
        return;
    // navigate() returns nothing, so success is read from current_, which it sets once the move is
    // let through. From entry 2, index_ becomes 1 and returns to 2 if current_ holds another
    // address.
    const std::size_t before = index_;
    --index_;
    navigate(history_[index_], UIWebViewNavigationType::BackForward, false);
    // A refused move stays where it was.
    if (current_.url != history_[index_].url)
        index_ = before;
}

void UIWebView::goForward() {
    if (!canGoForward())
        return;
    const std::size_t before = index_;
    ++index_;
    navigate(history_[index_], UIWebViewNavigationType::BackForward, false);
    if (current_.url != history_[index_].url)
        index_ = before;
}

void UIWebView::touchesEnded(const UITouchSet& touches, const UIEvent&) {
    if (!engine_ || touches.empty())
        return;
    const CGPoint p = touches.front()->locationInView(this);
    if (!pointInside(this, p))
        return;
    becomeFirstResponder();
    // The page counts from its own corner, so the origin of the bounds is taken off: with origin
    // (0, 100), a touch at (20, 130) becomes (20, 30).
    engine_->tap({p.x - bounds().minX(), p.y - bounds().minY()});
}

void UIWebView::insertText(const std::string& text) {
    if (engine_ && isFirstResponder())
        engine_->typeText(text);
}

void UIWebView::deleteBackward() {
    if (engine_ && isFirstResponder())
        engine_->deleteBackward();
}

std::string UIWebView::stringByEvaluatingJavaScript(const std::string& script) const {
    return script == "document.title" ? title_ : std::string();
}

std::string UIWebView::displayedText() const {
    // While didStartLoad() runs, error_ may still hold the previous failure, so a load in progress
    // is tested first.
    if (!isLoading() && !error_.empty())
        return "页面加载失败：" + describeError(error_);
    return title_;
}

// The first match wins, so the order matters: "Connection timed out" contains both "time" and
// "connect" and reads as a timeout. "resolv" covers "resolve" and "resolving".
std::string UIWebView::describeError(const std::string& error) {
    const std::string l = lower(error);
    if (l.find("time") != std::string::npos)
        return "页面响应超时，请稍后再试";
    if (l.find("resolv") != std::string::npos || l.find("connect") != std::string::npos ||
        l.find("refused") != std::string::npos || l.find("network") != std::string::npos ||
        l.find("unreachable") != std::string::npos)
        return "无法连接到服务器，请检查网络后再试";
    if (l.find("too large") != std::string::npos)
        return "页面过大，无法显示";
    if (l.find("unsupported") != std::string::npos)
        return "不支持打开这个地址";
    return "页面加载失败，请稍后再试";
}

// Uses engine_ rather than engine(), so drawing does not create one. Without a picture from the
// engine, the title and address are drawn instead.
void UIWebView::drawRect(cairo_t* cr, const CGRect& rect) {
    const bool failed = !isLoading() && !error_.empty();
    if (engine_) {
        engine_->resize(static_cast<int>(rect.width()), static_cast<int>(rect.height()));
        // A failed load shows its error, not the page shown before it.
        if (!failed && engine_->draw(cr, rect))
            return;
    }
    if (failed) {
        UITextStyle errorStyle;
        errorStyle.font = UIFont::boldSystemFont(17);
        errorStyle.numberOfLines = 2;
        errorStyle.alignment = NSTextAlignment::Center;
        UITextStyle detailStyle;
        detailStyle.font = UIFont::systemFont(14);
        detailStyle.color = UIColor::gray();
        detailStyle.numberOfLines = 3;
        detailStyle.alignment = NSTextAlignment::Center;
        // Leaves 16 points on each side, 288 of 320, and keeps a very narrow view from giving a
        // negative width.
        const double w = std::max(0.0, rect.width() - 32);
        // In a view 480 high the heading spans 180 to 204, the reason 212 to 252 and the address
        // 256 to 296.
        drawText(cr, NSAttributedString("页面加载失败"), errorStyle,
                 CGRect(16, rect.height() / 2 - 60, w, 24));
        drawText(cr, NSAttributedString(describeError(error_)), detailStyle,
                 CGRect(16, rect.height() / 2 - 28, w, 40));
        UITextStyle urlStyle = detailStyle;
        urlStyle.font = UIFont::systemFont(12);
        drawText(cr, NSAttributedString(current_.url), urlStyle, CGRect(16, rect.height() / 2 + 16, w, 40));
        return;
    }
    UITextStyle titleStyle;
    titleStyle.font = UIFont::boldSystemFont(17);
    titleStyle.numberOfLines = 2;
    titleStyle.alignment = NSTextAlignment::Center;
    UITextStyle urlStyle;
    urlStyle.font = UIFont::systemFont(12);
    urlStyle.color = UIColor::gray();
    urlStyle.alignment = NSTextAlignment::Center;
    const double w = std::max(0.0, rect.width() - 32);
    const std::string shown = isLoading() ? "加载中…" : title_;
    drawText(cr, NSAttributedString(shown), titleStyle, CGRect(16, rect.height() / 2 - 44, w, 44));
    drawText(cr, NSAttributedString(current_.url), urlStyle, CGRect(16, rect.height() / 2 + 4, w, 20));
    (void)cairo_status(cr);
}

} // namespace platform
