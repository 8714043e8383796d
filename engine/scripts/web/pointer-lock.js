    // takes: ElementProto, Event, dispatch, document, domError, inPage, native, window
    // gives: hasActivation
    // User activation and Pointer Lock ---------------------------------------
    // A press of the mouse or a key (not Escape) gives the page a transient
    // activation for five seconds, as in Chromium; requests that need one
    // (the pointer's lock) are refused without it.
    var ACTIVATION_MS = 5000;
    var activatedAt = -Infinity, everActivated = false;
    function activate() {
        activatedAt = native.performanceNow();
        everActivated = true;
    }
    function hasActivation() { return native.performanceNow() - activatedAt <= ACTIVATION_MS; }
    var onPointer = native.onPointer;
    native.onPointer = function (type) {
        if (type === 'pointerdown') activate();
        return onPointer.apply(this, arguments);
    };
    var onKey = native.onKey;
    native.onKey = function (up, key) {
        if (!up && key !== 'Escape') activate();
        return onKey.apply(this, arguments);
    };
    var userActivation = {};
    Object.defineProperty(userActivation, 'isActive', { get: hasActivation, enumerable: true });
    Object.defineProperty(userActivation, 'hasBeenActive', { get: function () { return everActivated; }, enumerable: true });
    window.navigator.userActivation = userActivation;

    // The pointer locked in the window: the element that has it, the
    // request waiting for the window to answer, and whether the page let it
    // go itself (then it may take it again without an activation, as
    // Chromium allows).
    var control = native.windowControl;
    var lockElement = null, pageUnlocked = false;
    function later(f) { window.setTimeout(f, 0); }
    function lockEvent(type) { dispatch(document, new Event(type), true); }
    // As in Chromium, the promise is rejected before pointerlockerror fires.
    function refuse(reject, error) {
        reject(error);
        later(function () { lockEvent('pointerlockerror'); });
    }
    ElementProto.requestPointerLock = function (options) {
        var element = this;
        return new Promise(function (resolve, reject) {
            if (!inPage(element)) {
                refuse(reject, domError('WrongDocumentError',
                    "Failed to execute 'requestPointerLock' on 'Element': Target Element removed from DOM"));
                return;
            }
            if (options && options.unadjustedMovement) {
                // As Chromium on X11; a lock held stays, and no error event
                // is fired for it.
                var unsupported = domError('NotSupportedError',
                    'The options asked for in this request are not supported on this platform.');
                if (lockElement) reject(unsupported);
                else refuse(reject, unsupported);
                return;
            }
            if (lockElement) {
                later(function () { granted(element, resolve); });
                return;
            }
            if (!hasActivation() && !pageUnlocked) {
                refuse(reject, domError('NotAllowedError', 'A user gesture is required to request Pointer Lock.'));
                return;
            }
            if (!control || !control.lockPointer()) {
                refuse(reject, domError('NotSupportedError', 'The pointer cannot be locked in this window.'));
                return;
            }
            pageUnlocked = false;
            later(function () { granted(element, resolve); });
        });
    };
    // As in Chromium, the promise is resolved (the element holding the
    // lock already) before pointerlockchange fires.
    function granted(element, resolve) {
        lockElement = element;
        resolve();
        Promise.resolve().then(function () { lockEvent('pointerlockchange'); });
    }
    function unlocked() {
        if (!lockElement) return;
        lockElement = null;
        lockEvent('pointerlockchange');
    }
    document.exitPointerLock = function () {
        if (!lockElement) return;
        if (control) control.unlockPointer();
        pageUnlocked = true;
        later(unlocked);
    };
    Object.defineProperty(document, 'pointerLockElement', {
        get: function () { return lockElement && inPage(lockElement) ? lockElement : null; },
        enumerable: true, configurable: true
    });
    document.onpointerlockchange = null;
    document.onpointerlockerror = null;
    // The window ended the lock (Escape, the focus lost).
    native.onWindowState = function (what) {
        if (what === 'pointer unlocked') {
            pageUnlocked = false;
            unlocked();
        }
    };
