// A small demo game for the application shell: it talks to the shell through
// the external interface ("J2N_" requests, "N2J_" answers), logs what it
// hears, and draws a moving scene with WebGL: a crate texture made from an
// image spins inside an offscreen framebuffer, whose texture is then drawn
// on the screen as a panel, with crates bouncing below it and status lamps,
// labelled in words, at the top left.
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
        paySent: 0,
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
    window.N2J_PLATFORM_PAY = function (text) {
        state.paySent += 1;
        log('pay request taken: ' + text.replace(/\s+/g, ''));
    };
    window.N2J_SDK_LOGOUT_SUCCESS = function () {
        state.loggedIn = false;
        state.bought = false;
        log('logged out');
        // Like a game's title screen: the next player logs in.
        send('PLATFORM_LOGIN');
    };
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

    // ---- the lamps ----

    // What the lamps say, in order: the game loaded and heard the shell, the
    // channel SDK is ready, a player logged in, the shell took a pay request
    // (the game hears no payment result: the pay centre tells the player),
    // the base package the update left current.
    function lampStates() {
        var hotfixDone = !!(state.hotfix && state.hotfix.isHotfixEnd);
        return [
            { on: !!(state.channel && state.screen), label: 'loaded' },
            { on: state.sdkReady, label: 'channel ready' },
            { on: state.loggedIn, label: 'logged in' },
            { on: state.paySent > 0, label: 'pay sent' },
            { on: hotfixDone, label: 'base package ' + (hotfixDone ? state.hotfix.reload_version : '?') }
        ];
    }

    // A 5 by 7 pixel font for the lamps' words: rows top first, '#' lit.
    var GLYPHS = {
        'a': ['     ', '     ', ' ### ', '    #', ' ####', '#   #', ' ####'],
        'b': ['#    ', '#    ', '#### ', '#   #', '#   #', '#   #', '#### '],
        'c': ['     ', '     ', ' ####', '#    ', '#    ', '#    ', ' ####'],
        'd': ['    #', '    #', ' ####', '#   #', '#   #', '#   #', ' ####'],
        'e': ['     ', '     ', ' ### ', '#   #', '#####', '#    ', ' ####'],
        'g': ['     ', ' ####', '#   #', '#   #', ' ####', '    #', ' ### '],
        'h': ['#    ', '#    ', '#### ', '#   #', '#   #', '#   #', '#   #'],
        'i': ['  #  ', '     ', ' ##  ', '  #  ', '  #  ', '  #  ', ' ### '],
        'k': ['#    ', '#    ', '#  # ', '# #  ', '##   ', '# #  ', '#  # '],
        'l': [' ##  ', '  #  ', '  #  ', '  #  ', '  #  ', '  #  ', ' ### '],
        'n': ['     ', '     ', '#### ', '#   #', '#   #', '#   #', '#   #'],
        'o': ['     ', '     ', ' ### ', '#   #', '#   #', '#   #', ' ### '],
        'p': ['     ', '#### ', '#   #', '#   #', '#### ', '#    ', '#    '],
        'r': ['     ', '     ', '# ## ', '##   ', '#    ', '#    ', '#    '],
        's': ['     ', '     ', ' ####', '#    ', ' ### ', '    #', '#### '],
        't': [' #   ', ' #   ', '#### ', ' #   ', ' #   ', ' #  #', '  ## '],
        'y': ['     ', '#   #', '#   #', '#   #', ' ####', '    #', ' ### '],
        'u': ['     ', '     ', '#   #', '#   #', '#   #', '#  ##', ' ## #'],
        'm': ['     ', '     ', '## # ', '# # #', '# # #', '# # #', '#   #'],
        'f': ['  ## ', ' #   ', '#### ', ' #   ', ' #   ', ' #   ', ' #   '],
        'w': ['     ', '     ', '#   #', '#   #', '# # #', '# # #', ' # # '],
        'v': ['     ', '     ', '#   #', '#   #', '#   #', ' # # ', '  #  '],
        ':': ['     ', '  #  ', '     ', '     ', '     ', '  #  ', '     '],
        '0': [' ### ', '#   #', '#  ##', '# # #', '##  #', '#   #', ' ### '],
        '1': ['  #  ', ' ##  ', '  #  ', '  #  ', '  #  ', '  #  ', ' ### '],
        '2': [' ### ', '#   #', '    #', '   # ', '  #  ', ' #   ', '#####'],
        '3': ['#####', '   # ', '  #  ', '   # ', '    #', '#   #', ' ### '],
        '4': ['   # ', '  ## ', ' # # ', '#  # ', '#####', '   # ', '   # '],
        '5': ['#####', '#    ', '#### ', '    #', '    #', '#   #', ' ### '],
        '6': ['  ## ', ' #   ', '#    ', '#### ', '#   #', '#   #', ' ### '],
        '7': ['#####', '    #', '   # ', '  #  ', ' #   ', ' #   ', ' #   '],
        '8': [' ### ', '#   #', '#   #', ' ### ', '#   #', '#   #', ' ### '],
        '9': [' ### ', '#   #', '#   #', ' ####', '    #', '   # ', ' ##  '],
        '?': [' ### ', '#   #', '    #', '   # ', '  #  ', '     ', '  #  ']
    };
    var texts = {};

    // The words as a texture, made once per text: white where lit.
    function textTexture(text) {
        if (texts[text]) return texts[text];
        var width = text.length * 6, height = 7;
        var pixels = new Uint8Array(width * height * 4);
        for (var c = 0; c < text.length; c++) {
            var glyph = GLYPHS[text.charAt(c)];
            if (!glyph) continue;
            for (var y = 0; y < 7; y++)
                for (var x = 0; x < 5; x++)
                    if (glyph[y].charAt(x) === '#') {
                        var k = (y * width + c * 6 + x) * 4;
                        pixels[k] = pixels[k + 1] = pixels[k + 2] = pixels[k + 3] = 255;
                    }
        }
        var t = texture(gl.NEAREST);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        texts[text] = { texture: t, width: width, height: height };
        return texts[text];
    }

    // ---- drawing ----

    var canvas = document.getElementById('screen');
    if (canvas && window.innerWidth > 0 && window.innerHeight > 0) {
        // Full screen, one canvas pixel per page pixel: the engine scales the
        // canvas up to the device's pixels. Sized before the context is made,
        // so the screen takes this size.
        canvas.width = window.innerWidth;
        canvas.height = window.innerHeight;
    }
    var gl = null;
    try { gl = canvas && canvas.getContext && canvas.getContext('webgl'); } catch (e) { gl = null; }
    if (!gl) log('no WebGL context: events only');

    // Panel picture: drawn offscreen every frame at this size.
    var PANEL = 128;
    var PANEL_CLEAR = [0.05, 0.35, 0.40];
    var scene = null;

    var VERTEX = [
        'attribute vec2 aPos;',
        'attribute vec2 aUV;',
        'uniform vec2 uCenter;',   // pixels
        'uniform vec2 uSize;',     // pixels
        'uniform float uAngle;',
        'uniform vec2 uTarget;',   // size of what is drawn into, pixels
        'varying vec2 vUV;',
        'void main() {',
        '    float c = cos(uAngle), s = sin(uAngle);',
        '    vec2 p = aPos * uSize;',
        '    p = vec2(c * p.x - s * p.y, s * p.x + c * p.y) + uCenter;',
        '    gl_Position = vec4(p / uTarget * 2.0 - 1.0, 0.0, 1.0);',
        '    vUV = aUV;',
        '}'
    ].join('\n');
    var FRAGMENT = [
        'precision mediump float;',
        'uniform sampler2D uTexture;',
        'uniform vec4 uTint;',
        'varying vec2 vUV;',
        'void main() { gl_FragColor = texture2D(uTexture, vUV) * uTint; }'
    ].join('\n');

    function compile(type, source) {
        var shader = gl.createShader(type);
        gl.shaderSource(shader, source);
        gl.compileShader(shader);
        if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
            log('shader: ' + gl.getShaderInfoLog(shader));
            return null;
        }
        return shader;
    }

    function texture(filter) {
        var t = gl.createTexture();
        gl.bindTexture(gl.TEXTURE_2D, t);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, filter);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filter);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
        return t;
    }

    function makeScene() {
        var vs = compile(gl.VERTEX_SHADER, VERTEX), fs = compile(gl.FRAGMENT_SHADER, FRAGMENT);
        if (!vs || !fs) return null;
        var program = gl.createProgram();
        gl.attachShader(program, vs);
        gl.attachShader(program, fs);
        gl.linkProgram(program);
        if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
            log('program: ' + gl.getProgramInfoLog(program));
            return null;
        }
        var quad = gl.createBuffer();
        gl.bindBuffer(gl.ARRAY_BUFFER, quad);
        // x, y, u, v of a unit square around the origin (a strip).
        gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([
            -0.5, -0.5, 0, 1,  0.5, -0.5, 1, 1,  -0.5, 0.5, 0, 0,  0.5, 0.5, 1, 0
        ]), gl.STATIC_DRAW);

        // The offscreen target: a texture as the colour attachment.
        var panelTexture = texture(gl.LINEAR);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, PANEL, PANEL, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
        var framebuffer = gl.createFramebuffer();
        gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
        gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, panelTexture, 0);
        var complete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
        gl.bindFramebuffer(gl.FRAMEBUFFER, null);
        if (!complete) log('offscreen framebuffer incomplete');

        var s = {
            program: program,
            quad: quad,
            aPos: gl.getAttribLocation(program, 'aPos'),
            aUV: gl.getAttribLocation(program, 'aUV'),
            uCenter: gl.getUniformLocation(program, 'uCenter'),
            uSize: gl.getUniformLocation(program, 'uSize'),
            uAngle: gl.getUniformLocation(program, 'uAngle'),
            uTarget: gl.getUniformLocation(program, 'uTarget'),
            uTexture: gl.getUniformLocation(program, 'uTexture'),
            uTint: gl.getUniformLocation(program, 'uTint'),
            panelTexture: panelTexture,
            framebuffer: complete ? framebuffer : null,
            sprite: null
        };
        loadSprite(s);
        return s;
    }

    // The crate comes from an image: the engine's Image decodes the data URL
    // of sprite.js; a browser's Image fetches sprite.png.
    function loadSprite(s) {
        var image;
        var native = typeof nimbo_native !== 'undefined' && nimbo_native.Image;
        if (native && window.SPRITE_PNG) image = new nimbo_native.Image();
        else if (typeof window.Image === 'function') image = new window.Image();
        if (!image) { log('no Image class: no sprite'); return; }
        image.onload = function () {
            var t = texture(gl.NEAREST);
            gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
            s.sprite = t;
            log('sprite ' + image.width + 'x' + image.height);
        };
        image.onerror = function () { log('sprite did not load'); };
        if (native && window.SPRITE_PNG) image.loadByBase64(window.SPRITE_PNG);
        else image.src = 'sprite.png';
    }

    function quad(tex, cx, cy, size, angle, targetW, targetH, alpha) {
        quadWH(tex, cx, cy, size, size, targetW, targetH, alpha, angle);
    }

    function quadWH(tex, cx, cy, width, height, targetW, targetH, alpha, angle) {
        gl.bindTexture(gl.TEXTURE_2D, tex);
        gl.uniform2f(scene.uCenter, cx, cy);
        gl.uniform2f(scene.uSize, width, height);
        gl.uniform1f(scene.uAngle, angle || 0);
        gl.uniform2f(scene.uTarget, targetW, targetH);
        gl.uniform4f(scene.uTint, 1, 1, 1, alpha);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }

    function useProgram() {
        gl.useProgram(scene.program);
        gl.bindBuffer(gl.ARRAY_BUFFER, scene.quad);
        gl.enableVertexAttribArray(scene.aPos);
        gl.vertexAttribPointer(scene.aPos, 2, gl.FLOAT, false, 16, 0);
        gl.enableVertexAttribArray(scene.aUV);
        gl.vertexAttribPointer(scene.aUV, 2, gl.FLOAT, false, 16, 8);
        gl.activeTexture(gl.TEXTURE0);
        gl.uniform1i(scene.uTexture, 0);
    }

    // The spinning crate, into the panel's texture.
    function drawPanel() {
        gl.bindFramebuffer(gl.FRAMEBUFFER, scene.framebuffer);
        gl.viewport(0, 0, PANEL, PANEL);
        gl.clearColor(PANEL_CLEAR[0], PANEL_CLEAR[1], PANEL_CLEAR[2], 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
        if (scene.sprite) quad(scene.sprite, PANEL / 2, PANEL / 2, PANEL / 2, state.frames * 0.03, PANEL, PANEL, 1);
        gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    }

    function rect(x, y, w, h, r, g, b) {
        gl.scissor(x, y, w, h);
        gl.clearColor(r, g, b, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
    }

    function drawScreen() {
        var w = canvas.width, h = canvas.height, bg = theme.background;
        if (scene === null) scene = makeScene() || false;
        if (scene) {
            useProgram();
            if (scene.framebuffer) drawPanel();
        }
        gl.viewport(0, 0, w, h);
        gl.disable(gl.SCISSOR_TEST);
        gl.clearColor(bg[0], bg[1], bg[2], 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
        gl.enable(gl.SCISSOR_TEST);
        var unit = Math.max(4, Math.floor(Math.min(w, h) / 16));
        // Status lamps, top left, each with what it means written beside it.
        var lamps = lampStates();
        var row = Math.max(12, Math.floor(unit * 0.9)), size = Math.floor(row * 0.65);
        for (var i = 0; i < lamps.length; i++) {
            var on = lamps[i].on, top = Math.floor(row * 0.6) + i * row;
            rect(Math.floor(row * 0.6), h - top - size, size, size, on ? 0.3 : 0.25, on ? 0.85 : 0.25, on ? 0.4 : 0.28);
            lamps[i].x = Math.floor(row * 0.6) + size + Math.floor(size / 2);
            lamps[i].y = top;
            lamps[i].size = size;
        }
        // A bar that moves while the game runs, and one block per order
        // made, each with its words above it.
        var barY = Math.floor(unit * 3.5);
        var x = (state.frames * 4) % Math.max(1, w - unit);
        rect(x, barY, unit, Math.ceil(unit / 2), 0.95, 0.75, 0.2);
        for (var k = 0; k < Math.min(state.orders, 12); k++)
            rect(unit + k * unit * 1.25, unit * 1.5, unit, unit, 0.9, 0.35, 0.35);
        // The purchase button, bottom right: only a tap on it buys.
        var button = buyButton(w, h, unit);
        var lit = state.loggedIn;
        rect(button.x, h - button.y - button.h, button.w, button.h, lit ? 0.2 : 0.3, lit ? 0.45 : 0.3, lit ? 0.9 : 0.33);
        gl.disable(gl.SCISSOR_TEST);
        if (!scene) return;

        // The lamps' words, the bar's, the orders' and the button's.
        gl.enable(gl.BLEND);
        gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
        var small = Math.max(1, Math.round(lamps[0].size / 7));
        words('game running', unit, h - barY - Math.ceil(unit / 2) - 10 * small, small, w, h, 0.8);
        words('orders: ' + state.orders, unit, h - unit * 2.5 - 10 * small, small, w, h, 0.8);
        var big = Math.max(1, Math.floor(button.h / 14));
        var caption = 'buy 60 gems';
        words(caption, button.x + (button.w - caption.length * 6 * big) / 2, button.y + (button.h - 7 * big) / 2,
              big, w, h, lit ? 1 : 0.55);
        for (var j = 0; j < lamps.length; j++) {
            var label = textTexture(lamps[j].label);
            var scale = Math.max(1, Math.round(lamps[j].size / 7));
            var lw = label.width * scale, lh = label.height * scale;
            quadWH(label.texture, lamps[j].x + lw / 2, h - lamps[j].y - lamps[j].size / 2, lw, lh, w, h,
                   lamps[j].on ? 1 : 0.55);
        }
        gl.disable(gl.BLEND);

        // The panel: the offscreen picture on the screen, in the middle.
        var side = Math.floor(Math.min(w, h) * 0.6);
        if (scene.framebuffer) quad(scene.panelTexture, w / 2, h / 2, side, 0, w, h, 1);
        // Crates bouncing between the panel and the bar, half see-through.
        if (scene.sprite) {
            gl.enable(gl.BLEND);
            gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
            var low = unit * 4, high = h / 2 - side / 2 - unit;
            for (var n = 0; n < 3; n++) {
                var t = state.frames * 0.05 + n * 2.1;
                var bounce = Math.abs(Math.sin(t));
                quad(scene.sprite, w * (n + 1) / 4, low + (high - low) * bounce, unit * 1.5, -t * 0.5, w, h, 0.85);
            }
            gl.disable(gl.BLEND);
        }
    }

    // Words at (x, y) from the top left, in pixels of `scale`.
    function words(text, x, y, scale, w, h, alpha) {
        var label = textTexture(text);
        var lw = label.width * scale, lh = label.height * scale;
        quadWH(label.texture, x + lw / 2, h - y - lh / 2, lw, lh, w, h, alpha);
    }

    // The purchase button's place, in pixels from the top left.
    function buyButton(w, h, unit) {
        var bw = Math.floor(w * 0.42), bh = Math.max(24, Math.floor(unit * 1.6));
        return { x: w - bw - unit, y: h - bh - unit * 3, w: bw, h: bh };
    }

    function onButton(px, py) {
        if (!canvas) return false;
        var w = canvas.width, h = canvas.height;
        var unit = Math.max(4, Math.floor(Math.min(w, h) / 16));
        var b = buyButton(w, h, unit);
        // Page coordinates to canvas pixels (the canvas fills the page).
        var sx = window.innerWidth > 0 ? w / window.innerWidth : 1;
        var sy = window.innerHeight > 0 ? h / window.innerHeight : 1;
        var x = px * sx, y = py * sy;
        return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
    }

    function draw() {
        state.frames += 1;
        runDue();
        if (state.loggedIn && !state.bought) {
            // The demo buys once after logging in, so a headless run shows the whole road.
            state.bought = true;
            pay();
        }
        if (gl) drawScreen();
        requestAnimationFrame(draw);
    }

    // A tap on the purchase button buys once more; taps elsewhere do nothing.
    if (canvas && canvas.addEventListener) {
        var touched = false;
        canvas.addEventListener('touchstart', function (e) {
            var t = e && e.changedTouches && e.changedTouches[0];
            touched = true;
            if (state.loggedIn && t && onButton(t.pageX, t.pageY)) pay();
        });
        canvas.addEventListener('mousedown', function (e) {
            // A touch also sends a mouse event: only one purchase per tap.
            if (touched) return;
            if (state.loggedIn && e && onButton(e.pageX, e.pageY)) pay();
        });
    }

    log('theme ' + theme.name + ' ' + theme.version);
    send('CHANNEL_INFO');
    send('SCREEN_INFO', 'demo');
    send('CHECK_SDK_INIT_STATUS');
    send('H5_LOADING_VIEW_STATUS');
    requestAnimationFrame(draw);
})();
