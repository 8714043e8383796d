#pragma once
// Puts the application's windows on screen over the game: every shown window
// is drawn (only again when a view changed) and the windows are stacked by
// level into the overlay composited over an EAGL layer's drawable at each
// present. Once the layer has an X window, its mouse becomes touches of the
// topmost window whose views take the point (so a login window or a control
// keeps its touch from the game, and what no window takes reaches the game's
// own window), its wheel scrolls what lies under the pointer, and its keys
// become text for the focused field, with Return, Backspace, Delete, the
// arrows, Home, End, Ctrl+A and the clipboard's Ctrl+C, Ctrl+X and Ctrl+V;
// Tab and Shift+Tab move between the fields (from none focused, to the
// first field of what is in front), and Return and Escape, while no field
// edits, tap the default and the closing button of what is in front. The
// second press of a desktop double-click that would land on something that
// was not on the screen at its first press (a window or panel the first
// click opened, a button it enabled again), or on the control its first
// press went to, is dropped: a button acts once for a double-click. When an alert or a
// window that came in front of the field that had the keys last goes (by
// a key or a click on it), the keys go back to that field if it is still
// shown and nothing else took them, as a desktop dialog gives them back; a
// click elsewhere, where the player could have clicked the field, lets it
// go. The keys stay likewise in a field whose Return submitted its form
// (the form's refusal, a toast, leaves them there). While no field edits, the keys
// go to the key responder (UIKeyResponder) of the topmost window when
// nothing is presented over it (a game's view under no login window, pay
// centre or alert). The layer is taken to cover the
// screen from its top-left corner (in a window resized against its size
// hints, the picture's place in it). Main thread only.
#include "platform/gl/EAGL.h"
#include "platform/gl/X11Pointer.h"
#include "platform/uikit/UIRenderer.h"
#include "platform/uikit/UIWindow.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class UIOverlayHost {
public:
    // Serves the application's whole window list, over the screen's bounds.
    // Without `readInput` only the overlay is shown: for a program that reads
    // the X window's events itself (an X window takes button presses from
    // one client only), or that has no X window; it can hand keys to
    // deliverKey.
    explicit UIOverlayHost(EAGLLayer* layer, bool readInput = true);
    // Serves one window only, over that window's bounds.
    UIOverlayHost(std::shared_ptr<UIWindow> window, EAGLLayer* layer, bool readInput = true);
    ~UIOverlayHost();
    UIOverlayHost(const UIOverlayHost&) = delete;
    UIOverlayHost& operator=(const UIOverlayHost&) = delete;

    // Reads the X window's pending events (attaching once the window exists).
    void pump();
    bool isAttached() const { return pointer_.isAttached(); }
    // Window points per layer pixel.
    double pointsPerPixel() const;
    // The shown windows, bottom first, as they are stacked.
    std::vector<std::shared_ptr<UIWindow>> stackedWindows() const;

    // After every change of the picture (once the window's input is read),
    // writes what the screen shows as
    // JSON (replacing the file at once): the windows' visible views that show
    // a text or carry an accessibility id, topmost window first, each with
    // the part of its frame inside its window, in screen points, and whether
    // a touch at that part's centre reaches it. For assistive tools and for driving the application from
    // outside.
    void setLayoutFile(std::filesystem::path path) { layoutFile_ = std::move(path); }

    // How key presses and releases reach the view tree (also used without
    // X11, and by a program that reads the window's keys itself).
    static void deliverKey(const X11KeyEvent& key);

    // How many key events (presses and releases), and presses and releases
    // of the pointer's button, pump() has handed to the views so far: a
    // caller that pressed keys or clicked waits for them before it changes
    // what they should go to (the window's input is read on a thread of its
    // own, and may still be on its way).
    std::uint64_t keysHandedOn() const { return keysHandedOn_; }
    std::uint64_t clicksHandedOn() const { return clicksHandedOn_; }

private:
    struct Drawn {
        std::unique_ptr<UIRenderer> renderer;
        std::uint64_t version = 0;
    };
    bool overlay(EAGLOverlayImage& image);
    bool composite(double scale);
    void writeLayout(const std::vector<std::shared_ptr<UIWindow>>& windows) const;
    void onPointer(const X11PointerEvent& e);
    CGRect screenBounds() const;
    // Whether the X window's input is read (or there is none to read).
    bool inputReady() const;

    std::shared_ptr<UIWindow> only_;
    EAGLLayer* layer_;
    X11Pointer pointer_;
    bool readInput_;
    std::uint64_t keysHandedOn_ = 0, clicksHandedOn_ = 0;
    std::map<const UIWindow*, Drawn> drawn_;
    // What the last composite stacked, to notice windows shown, hidden,
    // moved or restacked.
    std::vector<std::pair<const UIWindow*, CGRect>> stacked_;
    cairo_surface_t* surface_ = nullptr;
    std::vector<std::uint8_t> rgba_;
    int width_ = 0, height_ = 0;
    std::uint64_t version_ = 0;
    // The part of the picture that is not transparent.
    UIPixelBox ink_;
    // The rows that the last change redrew, and the version before it.
    UIPixelBox changedRows_;
    std::uint64_t changedSince_ = 0;
    // The origin of the window each pointer went down in: its touch keeps
    // to that window.
    std::map<std::uint64_t, CGPoint> pointerOrigins_;
    // The last button press, for telling a double-click's second press:
    // where and when (the X server's ms), and the view tree's appearance
    // clock and the control pressed at the first press of its series.
    struct Press {
        unsigned long time;
        int x, y;
        std::uint64_t clock;
        std::weak_ptr<const UIView> control;
    };
    std::optional<Press> lastPress_;
    // Whether the press `e` is the second press of a double-click that
    // would land on what was not on the screen at the first (`hit`, the
    // view it reaches); notes the press either way.
    bool swallowsPress(const X11PointerEvent& e, const UIView* hit);
    // The fields that had the keys, the latest last, while they are shown;
    // `covered`: an alert or a window came in front of it since it lost them;
    // `submitted`: it lost them to Return, which submitted its form.
    struct FocusReturn {
        std::weak_ptr<UIView> field;
        bool covered = false, submitted = false;
    };
    std::vector<FocusReturn> focusReturns_;
    // Notes the field that has the keys now.
    void noteFocus();
    // After the input: forgets the fields no longer shown, notes the ones
    // covered, and gives the keys back to the latest once it is uncovered
    // while no field has them.
    void followFocus();
    std::filesystem::path layoutFile_;
    // A layout drawn before the input was read, still to be written.
    bool layoutOwed_ = false;
};

} // namespace platform
