// A small demo game for the application shell: it talks to the shell through
// the external interface ("J2N_" requests, "N2J_" answers), logs what it
// hears, and draws its state with WebGL clears (no shaders needed).
(function () {
    'use strict';

    var state = {
        channel: null,
        screen: null,
        sdkReady: false,
        loggedIn: false,
        uid: null,
        hotfix: null,
        orders: 0,
        frames: 0
    };
    var theme = window.THEME || { name: 'none', version: 0, background: [0.2, 0.2, 0.2] };

    function log(text) { console.log('[demo] ' + text); }

    // Work for later, run from the animation frames (they always tick).
    var pending = [];
    function later(ms, fn) { pending.push({ due: Date.now() + ms, fn: fn }); }
    function runDue() {
        var now = Date.now(), keep = [];
        var due = pending;
        pending = [];
        for (var i = 0; i < due.length; i++) {
            if (due[i].due <= now) due[i].fn();
            else keep.push(due[i]);
        }
        pending = keep.concat(pending);
    }

    function send(event, value) {
        var name = 'J2N_' + event;
        if (typeof ExternalInterface === 'undefined') { log('no external interface for ' + name); return; }
        ExternalInterface.call(name, value === undefined ? '' : value);
    }

    function parse(text) {
        try { return JSON.parse(text); } catch (e) { log('unreadable answer: ' + text); return null; }
    }

    // ---- answers of the shell ----

    window.N2J_CHANNEL_INFO = function (text) {
        state.channel = parse(text);
        log('channel ' + (state.channel && state.channel.channelName));
    };
    window.N2J_SCREEN_INFO = function (text) {
        state.screen = parse(text);
        log('screen ' + (state.screen && state.screen.screenWidth + 'x' + state.screen.screenHeight));
    };
    window.N2J_CHECK_SDK_INIT_STATUS = function (text) {
        var r = parse(text);
        state.sdkReady = !!(r && r.flagSdkInitSuccess);
        log('channel sdk ready: ' + state.sdkReady);
        if (state.sdkReady) send('PLATFORM_LOGIN');
        else later(500, function () { send('CHECK_SDK_INIT_STATUS'); });
    };
    window.N2J_PLATFORM_LOGIN = function (text) {
        var r = parse(text);
        if (!r || r.status !== 0) return;
        state.loggedIn = true;
        state.uid = r.uid;
        log('logged in as ' + r.uid);
        send('UPDATE_ROLE_INFO', JSON.stringify({
            ServerID: '1', ServerName: 'Demo 1', GameRoleName: 'Hero', GameRoleID: 'R1',
            GameUserLevel: '1', VipLevel: '0', GameBalance: '0', PartyName: '',
            RoleCreateTime: String(Math.floor(Date.now() / 1000)), IsCreate: true
        }));
    };
    window.N2J_UPDATE_ROLE_INFO = function () { log('role reported'); };
    window.N2J_PLATFORM_PAY = function (text) { log('pay request taken: ' + text.replace(/\s+/g, '')); };
    window.N2J_SDK_LOGOUT_SUCCESS = function () { state.loggedIn = false; log('logged out'); };
    window.N2J_REAL_NAME_AUTH = function (text) { log('real name: ' + text.replace(/\s+/g, '')); };
    window.N2J_H5_LOADING_VIEW_STATUS = function (text) {
        var r = parse(text);
        if (!r) return;
        state.hotfix = r;
        if (!r.isHotfixEnd) {
            later(500, function () { send('H5_LOADING_VIEW_STATUS'); });
            return;
        }
        log('base package ' + r.reload_version + (r.needReload ? ' arrived' : ' is current') +
            ' (theme ' + theme.name + ' ' + theme.version + ')');
        // A new package takes effect at the next start of the game; the
        // address of the restart says it was one, so it happens once.
        var href = String(window.location && window.location.href || '');
        if (r.needReload && theme.version < Number(r.reload_version) && href.indexOf('#package=') < 0 &&
            typeof nimbo_native !== 'undefined' && typeof nimbo_native.reload === 'function') {
            log('reloading for package ' + r.reload_version);
            nimbo_native.reload(href.split('#')[0] + '#package=' + r.reload_version);
        }
    };

    // The engine hands host messages to the game framework's hook.
    if (typeof nimbo_native !== 'undefined') {
        nimbo_native.receivedPluginInfo = function (json) {
            var message = parse(json);
            var fn = message && window[message.functionName];
            if (typeof fn === 'function') fn(message.value);
            else log('no handler for ' + (message && message.functionName));
        };
    }

    function pay() {
        state.orders += 1;
        send('PLATFORM_PAY', JSON.stringify({
            ServerID: '1', ServerName: 'Demo 1', GameRoleName: 'Hero', GameRoleID: 'R1',
            GameUserLevel: '1', VipLevel: '0', GameBalance: '0', PartyName: '',
            RoleCreateTime: '0', CpOrderID: 'demo-' + Date.now() + '-' + state.orders,
            GoodsID: 'gems60', GoodsName: '60 gems', GoodsDesc: 'a pouch of gems',
            Count: 1, Amount: 6, Price: 6, ExtrasParams: '', CallbackUrl: ''
        }));
    }

    // ---- drawing ----

    var canvas = document.getElementById('screen');
    var gl = null;
    try { gl = canvas && canvas.getContext && canvas.getContext('webgl'); } catch (e) { gl = null; }
    if (!gl) log('no WebGL context: events only');

    function rect(x, y, w, h, r, g, b) {
        gl.scissor(x, y, w, h);
        gl.clearColor(r, g, b, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
    }

    function draw() {
        state.frames += 1;
        runDue();
        if (state.loggedIn && !state.bought) {
            // The demo buys once after logging in, so a headless run shows the whole road.
            state.bought = true;
            pay();
        }
        if (gl) {
            var w = canvas.width, h = canvas.height, bg = theme.background;
            gl.disable(gl.SCISSOR_TEST);
            gl.clearColor(bg[0], bg[1], bg[2], 1);
            gl.clear(gl.COLOR_BUFFER_BIT);
            gl.enable(gl.SCISSOR_TEST);
            var unit = Math.max(4, Math.floor(w / 16));
            // Status lamps: channel, screen, sdk, login, base package.
            var lamps = [!!state.channel, !!state.screen, state.sdkReady, state.loggedIn,
                         !!(state.hotfix && state.hotfix.isHotfixEnd)];
            for (var i = 0; i < lamps.length; i++) {
                var on = lamps[i];
                rect(unit + i * unit * 3, h - unit * 3, unit * 2, unit * 2, on ? 0.3 : 0.25, on ? 0.85 : 0.25, on ? 0.4 : 0.28);
            }
            // A bar that moves, and one block per order.
            var x = (state.frames * 4) % Math.max(1, w - unit);
            rect(x, Math.floor(h / 2), unit, unit, 0.95, 0.75, 0.2);
            for (var k = 0; k < Math.min(state.orders, 12); k++)
                rect(unit + k * unit * 1.25, unit, unit, unit, 0.9, 0.35, 0.35);
            gl.disable(gl.SCISSOR_TEST);
        }
        requestAnimationFrame(draw);
    }

    if (canvas && canvas.addEventListener) {
        canvas.addEventListener('touchstart', function () { if (state.loggedIn) pay(); });
        canvas.addEventListener('mousedown', function () { if (state.loggedIn) pay(); });
    }

    log('theme ' + theme.name + ' ' + theme.version);
    send('CHANNEL_INFO');
    send('SCREEN_INFO', 'demo');
    send('CHECK_SDK_INIT_STATUS');
    send('H5_LOADING_VIEW_STATUS');
    requestAnimationFrame(draw);
})();
