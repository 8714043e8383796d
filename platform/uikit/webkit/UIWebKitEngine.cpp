#include "platform/uikit/webkit/UIWebKitEngine.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URLCache.h"
#include "platform/uikit/UIWebView.h"

#include <cairo.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace platform {

namespace {

int gEngines = 0;
RunLoop::TimerId gPump = 0;

// GLib's sources (WebKit's IPC, timers) run from our main loop while any
// engine lives.
void retainPump() {
    if (gEngines++ == 0)
        gPump = RunLoop::main().addTimer(Millis(4), true, [] {
            for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
            }
        });
}

void releasePump() {
    if (--gEngines == 0) {
        RunLoop::main().cancelTimer(gPump);
        gPump = 0;
    }
}

UIWebViewNavigationType typeOf(WebKitNavigationType t) {
    switch (t) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return UIWebViewNavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return UIWebViewNavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return UIWebViewNavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return UIWebViewNavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return UIWebViewNavigationType::FormResubmitted;
    default:
        return UIWebViewNavigationType::Other;
    }
}

// Web views keep their HTTP cache where the shared URL cache says. WebKit
// fixes the cache directory when a context is made, so each directory has a
// context of its own, kept for the rest of the run (its network process
// serves every view of that directory). WebKit takes no byte limits: the
// capacities only decide whether pages are cached at all.
WebKitWebContext* contextForSharedCache() {
    static std::map<std::string, WebKitWebContext*> contexts;
    const auto cache = URLCache::shared();
    const std::string dir = cache->diskDirectory().string();
    WebKitWebContext*& context = contexts[dir];
    if (!context) {
        WebKitWebsiteDataManager* data =
            webkit_website_data_manager_new("disk-cache-directory", dir.c_str(), nullptr);
        context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
    }
    webkit_web_context_set_cache_model(context, cache->enabled() ? WEBKIT_CACHE_MODEL_WEB_BROWSER
                                                                 : WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

class WebKitEngine : public UIWebViewEngine {
public:
    WebKitEngine() {
        retainPump();
        window_ = gtk_offscreen_window_new();
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(contextForSharedCache()));
        gtk_widget_set_size_request(GTK_WIDGET(view_), width_, height_);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecide), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
        g_signal_connect(view_, "notify::title", G_CALLBACK(onTitle), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onProcessEnded), this);
        alive_ = std::make_shared<WebKitEngine*>(this);
    }

    ~WebKitEngine() override {
        *alive_ = nullptr;
        g_signal_handlers_disconnect_by_data(view_, this);
        webkit_web_view_stop_loading(view_);
        gtk_widget_destroy(window_);
        if (picture_)
            cairo_surface_destroy(picture_);
        if (titleWait_)
            g_source_remove(titleWait_);
        releasePump();
    }

    bool start(const NSURLRequest& request, Events events) override {
        // WebKit's requests carry no method or body of ours.
        if (!request.body.empty() || (request.method != "GET" && !request.method.empty()))
            return false;
        events_ = std::move(events);
        startURL_ = request.url;
        reported_ = false;
        WebKitURIRequest* r = webkit_uri_request_new(request.url.c_str());
        if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(r))
            for (const auto& [k, v] : request.headers)
                if (k.find_first_of("\r\n") == std::string::npos &&
                    v.find_first_of("\r\n") == std::string::npos)
                    soup_message_headers_replace(h, k.c_str(), v.c_str());
        webkit_web_view_load_request(view_, r);
        g_object_unref(r);
        return true;
    }

    void startHTML(const std::string& html, const std::string& baseURL, Events events) override {
        events_ = std::move(events);
        startURL_ = baseURL;
        reported_ = false;
        webkit_web_view_load_html(view_, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
    }

    void stop() override {
        events_ = {};
        cancelTitleWait();
        webkit_web_view_stop_loading(view_);
    }

    void resize(int width, int height) override {
        width = std::clamp(width, 1, 4096);
        height = std::clamp(height, 1, 4096);
        if (width == width_ && height == height_)
            return;
        width_ = width;
        height_ = height;
        gtk_widget_set_size_request(GTK_WIDGET(view_), width_, height_);
        gtk_window_resize(GTK_WINDOW(window_), width_, height_);
    }

    bool draw(cairo_t* cr, const CGRect& rect) override {
        if (!picture_)
            return false;
        const int w = cairo_image_surface_get_width(picture_), h = cairo_image_surface_get_height(picture_);
        if (w <= 0 || h <= 0)
            return false;
        cairo_save(cr);
        cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
        cairo_clip(cr);
        cairo_translate(cr, rect.minX(), rect.minY());
        cairo_scale(cr, rect.width() / w, rect.height() / h);
        cairo_set_source_surface(cr, picture_, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        return true;
    }

    void tap(CGPoint point) override {
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(view_));
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        if (!gw || !seat)
            return;
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* ev = gdk_event_new(type);
            ev->button.window = GDK_WINDOW(g_object_ref(gw));
            ev->button.send_event = TRUE;
            ev->button.time = GDK_CURRENT_TIME;
            ev->button.x = point.x;
            ev->button.y = point.y;
            ev->button.button = 1;
            gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
            gtk_widget_event(GTK_WIDGET(view_), ev);
            gdk_event_free(ev);
        }
    }

    void typeText(const std::string& text) override {
        if (text == "\n") {
            key(GDK_KEY_Return);
            return;
        }
        webkit_web_view_execute_editing_command_with_argument(view_, "InsertText", text.c_str());
    }

    void deleteBackward() override { key(GDK_KEY_BackSpace); }

private:
    static gboolean onDecide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                             gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // Pages open no windows of their own here.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        NSURLRequest r(webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "");
        // The load the view started was asked about already.
        if (!self->startURL_.empty() && r.url == self->startURL_) {
            self->startURL_.clear();
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (r.url == "about:blank" ||
            (r.url.rfind("data:", 0) == 0 &&
             webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        const bool allowed =
            self->events_.decide &&
            self->events_.decide(r, typeOf(webkit_navigation_action_get_navigation_type(action)));
        if (allowed)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        logFormat(LogLevel::Debug, "WebKit: load event %d%s for %s", static_cast<int>(event),
                  self->failed_ ? " (failed)" : "",
                  webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
        if (event != WEBKIT_LOAD_FINISHED || self->failed_) {
            if (event == WEBKIT_LOAD_STARTED)
                self->failed_ = false;
            return;
        }
        self->snapshot();
        // The title may come a moment after the load; wait for it briefly
        // (a page without one has an empty title). One that comes later
        // still is passed on when it comes.
        const char* title = webkit_web_view_get_title(view);
        if (title && *title) {
            self->report();
        } else if (!self->titleWait_) {
            self->titleWait_ = g_timeout_add(
                300,
                [](gpointer d) -> gboolean {
                    auto* me = static_cast<WebKitEngine*>(d);
                    me->titleWait_ = 0;
                    me->report();
                    return G_SOURCE_REMOVE;
                },
                self);
        }
    }

    static void onTitle(GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        const char* title = webkit_web_view_get_title(self->view_);
        logFormat(LogLevel::Debug, "WebKit: title \"%s\"%s", title ? title : "",
                  self->reported_ ? " after the load" : "");
        if (self->cancelTitleWait()) {
            self->report();
        } else if (self->reported_ && self->events_.titled) {
            self->events_.titled(title ? title : "");
        }
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        logFormat(LogLevel::Debug, "WebKit: load of %s failed: %s", uri ? uri : "",
                  error && error->message ? error->message : "");
        // A load stopped or replaced by another was ended by us, not by the
        // page: its news must not fail the load that followed it.
        if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            return FALSE;
        self->failed_ = true;
        if (self->events_.failed)
            self->events_.failed(error && error->message ? error->message : "");
        return FALSE;
    }

    // The process that lays the page out and draws it ended (killed, out
    // of memory, crashed): the load in flight never ends by itself. The
    // next load starts a new process.
    static void onProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        logFormat(LogLevel::Warning, "WebKit: the page's web process ended (reason %d)",
                  static_cast<int>(reason));
        self->failed_ = true;
        self->cancelTitleWait();
        if (self->events_.failed && !self->reported_)
            self->events_.failed("the page's web process ended");
    }

    // Ends the wait for a title after the load; false when none was on.
    bool cancelTitleWait() {
        if (!titleWait_)
            return false;
        g_source_remove(titleWait_);
        titleWait_ = 0;
        return true;
    }

    void report() {
        int status = 0;
        if (WebKitWebResource* res = webkit_web_view_get_main_resource(view_))
            if (WebKitURIResponse* resp = webkit_web_resource_get_response(res))
                status = static_cast<int>(webkit_uri_response_get_status_code(resp));
        const char* title = webkit_web_view_get_title(view_);
        const char* uri = webkit_web_view_get_uri(view_);
        reported_ = true;
        if (events_.finished)
            events_.finished(uri ? uri : "", title ? title : "", status);
    }

    void snapshot() {
        auto* handle = new std::weak_ptr<WebKitEngine*>(alive_);
        webkit_web_view_get_snapshot(
            view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer d) {
                std::unique_ptr<std::weak_ptr<WebKitEngine*>> h(
                    static_cast<std::weak_ptr<WebKitEngine*>*>(d));
                cairo_surface_t* s =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                auto alive = h->lock();
                WebKitEngine* me = alive ? *alive : nullptr;
                if (!me) {
                    if (s)
                        cairo_surface_destroy(s);
                    return;
                }
                if (!s)
                    return;
                if (me->picture_)
                    cairo_surface_destroy(me->picture_);
                me->picture_ = s;
                if (me->events_.redraw)
                    me->events_.redraw();
            },
            handle);
    }

    // A key pressed and released on the page, as GTK would deliver it.
    void key(guint keyval) {
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(view_));
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        if (!gw || !seat)
            return;
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        guint16 code = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) &&
            count > 0)
            code = static_cast<guint16>(keys[0].keycode);
        g_free(keys);
        gtk_widget_grab_focus(GTK_WIDGET(view_));
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* ev = gdk_event_new(type);
            ev->key.window = GDK_WINDOW(g_object_ref(gw));
            ev->key.send_event = TRUE;
            ev->key.time = GDK_CURRENT_TIME;
            ev->key.keyval = keyval;
            ev->key.hardware_keycode = code;
            gdk_event_set_device(ev, gdk_seat_get_keyboard(seat));
            gtk_widget_event(GTK_WIDGET(view_), ev);
            gdk_event_free(ev);
        }
    }

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    Events events_;
    std::string startURL_;
    cairo_surface_t* picture_ = nullptr;
    int width_ = 320, height_ = 480;
    bool failed_ = false;
    // The load in flight was reported finished: a title now is a late one.
    bool reported_ = false;
    guint titleWait_ = 0;
    std::shared_ptr<WebKitEngine*> alive_;
};

} // namespace

bool installWebKitEngine() {
    static const bool ready = [] {
        if (!gtk_init_check(nullptr, nullptr))
            return false;
        // WebKit shares its thread library with the game's JavaScriptCore.
        // Whichever of them first touches the main thread's run loop fixes
        // the GLib context it runs on: the script engine would give it a
        // private context that nobody iterates, and WebKit's IPC (the launch
        // of its processes, every message) would wait there forever. Made
        // first, a web context binds it to GLib's default context, which our
        // main loop iterates.
        g_object_unref(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, nullptr));
        return true;
    }();
    if (!ready)
        return false;
    UIWebView::setEngineFactory([] { return std::make_unique<WebKitEngine>(); });
    return true;
}

} // namespace platform
