    // takes: Event, dispatch, document, native, releaseHeldKeys, window
    // Focus and visibility ---------------------------------------------------------
    // The page has the focus while three things hold: its window has the
    // keyboard's (on a desktop; a phone's is always the game's), the engine
    // is not paused (the application's pause) and the window is shown (not
    // minimised, not in the background). Whichever comes or goes first, the
    // window hears one "blur" when the focus leaves, then a keyup for each
    // key still held, and one "focus" when the last of the three is back: a
    // minimise that takes the keyboard's focus and pauses the application is
    // one blur. Showing or hiding the window says "visibilitychange" first,
    // as Chromium orders them.
    var windowFocused = true;
    var paused = false;
    var hidden = false;
    var pageFocused = true;
    function settleFocus(quietly) {
        var focused = windowFocused && !paused && !hidden;
        if (focused === pageFocused) return;
        pageFocused = focused;
        if (quietly) return;
        if (focused) {
            dispatch(window, new Event('focus'), true);
        } else {
            dispatch(window, new Event('blur'), true);
            releaseHeldKeys();
        }
    }
    native.onPause = function () {
        paused = true;
        settleFocus();
    };
    native.onResume = function () {
        paused = false;
        settleFocus();
    };
    // The window took or lost the keyboard's focus (another window was
    // activated). Quietly: the state the page starts in.
    native.onWindowFocus = function (focused, quietly) {
        windowFocused = !!focused;
        settleFocus(quietly);
    };
    // The window was minimised (the application went to the background) or
    // shown again.
    native.onVisibilityChange = function (isHidden, quietly) {
        isHidden = !!isHidden;
        if (isHidden === hidden) return;
        hidden = isHidden;
        if (!quietly) dispatch(document, new Event('visibilitychange', { bubbles: true }), true);
        settleFocus(quietly);
    };
    Object.defineProperty(document, 'hidden', { get: function () { return hidden; }, configurable: true });
    Object.defineProperty(document, 'visibilityState', {
        get: function () { return hidden ? 'hidden' : 'visible'; },
        configurable: true
    });
    Object.defineProperty(document, 'hasFocus', {
        value: function () { return pageFocused; },
        configurable: true, writable: true
    });
