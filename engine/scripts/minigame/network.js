    // takes: callSafely, checkListener, fail, finish, fs, isObject, log, native, parseJson, succeed, wx
    // gives: progressOf, progressTask
    // ------------------------------------------------------------------
    // Network
    // ------------------------------------------------------------------
    // The header object as JSON text: each value as text, a missing value
    // left out (no "[object undefined]" sent), any letter case of
    // content-type also under "content-type".
    function headerJson(header) {
        var out = {};
        if (!isObject(header)) return '{}';
        try {
            for (var key in header) {
                var v = header[key];
                if (v === undefined || v === null) continue;
                out[key] = String(v);
                if (key.toLowerCase() === 'content-type') out['content-type'] = String(v);
            }
            return JSON.stringify(out);
        } catch (e) {
            log(3, 'parse header failed');
            return '{}';
        }
    }
    function contentTypeOf(header) {
        if (!isObject(header)) return '';
        for (var key in header) {
            if (key.toLowerCase() === 'content-type' && header[key] !== undefined && header[key] !== null) return String(header[key]);
        }
        return '';
    }
    function queryOf(data) {
        var pairs = [];
        for (var key in data) {
            var v = data[key];
            pairs.push(encodeURIComponent(key) + '=' + encodeURIComponent(isObject(v) ? JSON.stringify(v) : v));
        }
        return pairs.join('&');
    }
    function progressOf(loaded, total) {
        return { loaded: loaded, total: total, progress: total > 0 ? Math.floor(loaded * 100 / total) : 0 };
    }
    function progressTask(task) {
        task._progress = [];
        task.onProgressUpdate = function (fn) { checkListener('onProgressUpdate', fn); this._progress.push(fn); };
        task.offProgressUpdate = function (fn) {
            var i = this._progress.indexOf(fn);
            if (i >= 0) this._progress.splice(i, 1);
        };
        task._reportProgress = function (data) {
            var list = this._progress.slice();
            for (var i = 0; i < list.length; i++) callSafely(list[i], null, [data]);
        };
        return task;
    }

    wx.request = function (options) {
        var o = isObject(options) ? options : {};
        var url = o.url === undefined ? '' : String(o.url);
        var method = (o.method === undefined ? 'GET' : String(o.method)).toUpperCase();
        var dataType = o.dataType === undefined ? 'json' : o.dataType;
        var binary = o.responseType === 'arraybuffer';
        var data = o.data;
        var body = '';
        if (typeof data === 'string') {
            body = data;
        } else if (data instanceof ArrayBuffer) {
            body = data;
        } else if (data instanceof DataView) {
            body = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
        } else if (ArrayBuffer.isView(data)) {
            body = data;
        } else if (isObject(data)) {
            if (method === 'POST' && contentTypeOf(o.header).indexOf('application/x-www-form-urlencoded') < 0) {
                body = JSON.stringify(data);
            } else {
                body = queryOf(data);
            }
        }
        if (method === 'GET') {
            if (body !== '' && typeof body === 'string') url += (url.indexOf('?') >= 0 ? '&' : '?') + body;
            body = '';
        }
        var task = { _headers: [], _done: false };
        var status = 0;
        var responseHeader = {};
        var done = function () {
            if (task._done) return false;
            task._done = true;
            return true;
        };
        var listener = {
            onHeader: function (text, code) {
                status = code;
                responseHeader = parseJson(text, {}) || {};
                var list = task._headers.slice();
                for (var i = 0; i < list.length; i++) callSafely(list[i], null, [{ header: responseHeader }]);
            },
            onSuccess: function (u, result) {
                if (!done()) return;
                var value = result;
                var type = contentTypeOf(responseHeader).toLowerCase();
                if (dataType === 'json' && !binary && (!type || type.indexOf('json') >= 0) && typeof value === 'string') {
                    value = parseJson(value, value);
                }
                succeed('request', o, { data: value, statusCode: status || 200, header: responseHeader }, true);
            },
            onError: function (text) {
                if (!done()) return;
                var e = parseJson(text, null);
                fail('request', o, 'request:fail ' + (isObject(e) && e.code !== undefined ? e.code : text), {}, true);
            },
            onTimeout: function () {
                if (!done()) return;
                finish(o, 'fail', {}, true);
            },
            onAbort: function () {
                if (!done()) return;
                fail('request', o, 'request:fail abort', {}, true);
            }
        };
        task._id = native.httpRequest(url, method, headerJson(o.header), body, binary, listener, 1000000);
        task.abort = function () {
            if (this._id >= 0) native.abortNetworkTask(this._id);
            listener.onAbort();
        };
        task.onHeadersReceived = function (fn) { checkListener('onHeadersReceived', fn); this._headers.push(fn); };
        task.offHeadersReceived = function (fn) {
            var i = this._headers.indexOf(fn);
            if (i >= 0) this._headers.splice(i, 1);
        };
        return task;
    };

    wx.downloadFile = function (options) {
        var o = isObject(options) ? options : {};
        var url = o.url === undefined ? '' : String(o.url);
        var task = progressTask({ _done: false, _id: -1 });
        task.abort = function () {
            if (this._done) return;
            this._done = true;
            if (this._id >= 0) native.abortNetworkTask(this._id);
            fail('downloadFile', o, 'downloadFile:fail abort');
        };
        if (!/^https?:\/\//i.test(url)) {
            task._done = true;
            fail('downloadFile', o, 'downloadFile: fail protocol must be http or https');
            return task;
        }
        var header = {};
        var status = 0;
        var filePath = o.filePath === undefined || o.filePath === null ? '' : String(o.filePath);
        task._id = fs.downloadFile(url, filePath, headerJson(o.header), {
            onHeader: function (text, code) {
                header = parseJson(text, {}) || {};
                status = code;
            },
            onProgress: function (loaded, total) {
                var p = progressOf(loaded, total);
                task._reportProgress({ totalBytesWritten: loaded, totalBytesExpectedToWrite: total, progress: p.progress });
            },
            onSuccess: function (diskPath, givenPath) {
                if (task._done) return;
                task._done = true;
                var result = { header: header, statusCode: status || 200, cookies: [] };
                // The game gets paths it can hand to every other wx call
                // ("user://tmp/..."), never the file's place on the device.
                if (filePath) result.filePath = givenPath ? String(givenPath) : filePath;
                else result.tempFilePath = givenPath ? String(givenPath) : String(diskPath);
                succeed('downloadFile', o, result, true);
            },
            onError: function (text) {
                if (task._done) return;
                task._done = true;
                var e = parseJson(text, null);
                var code = isObject(e) && e.code !== undefined ? e.code : text;
                fail('downloadFile', o, 'downloadFile:fail ' + code, isObject(e) && e.code >= 100 ? { statusCode: e.code } : {}, true);
            },
            onAbort: function () {
                if (task._done) return;
                task._done = true;
                fail('downloadFile', o, 'downloadFile:fail abort', {}, true);
            }
        });
        return task;
    };

    wx.uploadFile = function (options) {
        var o = isObject(options) ? options : {};
        if (!o.url || !o.filePath || !o.name) throw new Error('uploadFile param incomplete');
        var task = progressTask({ _done: false, _id: -1 });
        var header = {};
        task._id = fs.uploadFile(String(o.url), String(o.filePath), String(o.name), headerJson(o.header),
            JSON.stringify(isObject(o.formData) ? o.formData : {}), {
                onHeader: function (text) { header = parseJson(text, {}) || {}; },
                onProgress: function (sent, total) {
                    var p = progressOf(sent, total);
                    task._reportProgress({ totalBytesSent: sent, totalBytesExpectedToSend: total, progress: p.progress });
                },
                onSuccess: function (data) {
                    if (task._done) return;
                    task._done = true;
                    succeed('uploadFile', o, { data: data, header: header, cookies: [], statusCode: 200, errMsg: 'uploadFile:ok' }, true);
                },
                onError: function () {
                    if (task._done) return;
                    task._done = true;
                    fail('uploadFile', o, 'upload failed', {}, true);
                },
                onAbort: function () {
                    if (task._done) return;
                    task._done = true;
                    fail('uploadFile', o, 'uploadFile:fail abort', {}, true);
                }
            });
        task.abort = function () {
            if (this._done) return;
            if (this._id >= 0) native.abortNetworkTask(this._id);
            this._done = true;
            fail('uploadFile', o, 'uploadFile:fail abort');
        };
        return task;
    };

