    // takes: finish, fs, isObject, log, makeRequire, native, option, parseJson, progressOf, progressTask, readText, reportLater, wx
    // ------------------------------------------------------------------
    // Sub-packages
    // ------------------------------------------------------------------
    // SHA-256 of bytes, as lower-case hex.
    var sha256K = [
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
    ];
    function sha256Hex(buffer) {
        var bytes = new Uint8Array(buffer);
        var n = bytes.length;
        var padded = new Uint8Array(((n + 9 + 63) >> 6) << 6);
        padded.set(bytes);
        padded[n] = 0x80;
        var bits = n * 8;
        var view = new DataView(padded.buffer);
        view.setUint32(padded.length - 8, Math.floor(bits / 4294967296));
        view.setUint32(padded.length - 4, bits >>> 0);
        var h = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19];
        var w = new Array(64);
        for (var off = 0; off < padded.length; off += 64) {
            for (var t = 0; t < 16; t++) w[t] = view.getUint32(off + t * 4);
            for (t = 16; t < 64; t++) {
                var x = w[t - 15];
                var y = w[t - 2];
                var s0 = ((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3);
                var s1 = ((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10);
                w[t] = (w[t - 16] + s0 + w[t - 7] + s1) | 0;
            }
            var a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
            for (t = 0; t < 64; t++) {
                var S1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
                var ch = (e & f) ^ (~e & g);
                var t1 = (k + S1 + ch + sha256K[t] + w[t]) | 0;
                var S0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
                var maj = (a & b) ^ (a & c) ^ (b & c);
                var t2 = (S0 + maj) | 0;
                k = g; g = f; f = e; e = (d + t1) | 0; d = c; c = b; b = a; a = (t1 + t2) | 0;
            }
            h[0] = (h[0] + a) | 0; h[1] = (h[1] + b) | 0; h[2] = (h[2] + c) | 0; h[3] = (h[3] + d) | 0;
            h[4] = (h[4] + e) | 0; h[5] = (h[5] + f) | 0; h[6] = (h[6] + g) | 0; h[7] = (h[7] + k) | 0;
        }
        var hex = '';
        for (var i = 0; i < 8; i++) hex += ('00000000' + (h[i] >>> 0).toString(16)).slice(-8);
        return hex;
    }
    // Bytes of a downloaded archive (a file in the engine's directories).
    function readArchiveBytes(path) {
        var bytes = null;
        native.readResource(path, {
            onSuccess: function (data) { bytes = data instanceof ArrayBuffer ? data : null; },
            onError: function () { bytes = null; }
        }, 1, false);
        return bytes;
    }
    wx.loadSubpackage = function (options) {
        var o = isObject(options) ? options : {};
        if (!o.name) throw new Error('param.name is un defined');
        var name = String(o.name);
        var task = progressTask({});
        var failWith = function (text) {
            log(3, 'loadSubpackage: ' + text);
            finish(o, 'fail', { errMsg: text });
        };
        var gameJson = parseJson(readText('game.json'), null);
        if (!isObject(gameJson)) {
            failWith('game.json not found');
            return task;
        }
        var list = gameJson.subpackages || gameJson.subPackages || [];
        var entry = null;
        for (var i = 0; Array.isArray(list) && i < list.length; i++) {
            if (isObject(list[i]) && list[i].name === name) entry = list[i];
        }
        if (!entry) {
            failWith('subpackage(' + name + ') not found');
            return task;
        }
        var root = entry.root === undefined ? name : String(entry.root);
        var ext = option('wx.packExt');
        var url = (option('wx.packHost') || '') + name + (ext === undefined ? '.zip' : ext);
        var expected = typeof entry.sha256 === 'string' ? entry.sha256.toLowerCase() : '';
        fs.downloadSubpack(url, {
            onProgress: function (loaded, total) {
                var p = progressOf(loaded, total);
                task._reportProgress({ totalBytesWritten: loaded, totalBytesExpectedToWrite: total, progress: p.progress });
            },
            onSuccess: function (path) {
                path = String(path);
                // An archive fetched from elsewhere runs only when it is the
                // one game.json names by its digest, or, without a digest,
                // when it came over https. One carried in the package itself
                // is part of the game.
                if (path.charAt(0) === '/') {
                    if (expected) {
                        var bytes = readArchiveBytes(path);
                        var actual = bytes ? sha256Hex(bytes) : '';
                        if (actual !== expected) {
                            failWith('subpackage(' + name + ') integrity check failed: sha256 ' +
                                (actual || 'unreadable') + ' is not ' + expected);
                            return;
                        }
                    } else if (!/^https:\/\//i.test(url)) {
                        failWith('subpackage(' + name + ') refused: no sha256 in game.json and not fetched over https');
                        return;
                    }
                }
                if (!native.loadArchive(path)) {
                    failWith('subpackage(' + name + ') cannot be opened');
                    return;
                }
                var entryId = /\.js$/.test(root) ? root : root + (root.charAt(root.length - 1) === '/' ? '' : '/') + 'game.js';
                try {
                    makeRequire('s_' + name)('/' + entryId.replace(/^\/+/, ''));
                } catch (e) {
                    reportLater(e);
                    failWith('subpackage(' + name + ') failed to run: ' + (e && e.message));
                    return;
                }
                finish(o, 'success', { errMsg: 'loadSubpackage:ok' });
            },
            onError: function (text) {
                log(3, 'loadSubpackage: ' + url + ': ' + text);
                failWith('download subpackage failed');
            }
        });
        return task;
    };

