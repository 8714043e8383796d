    // takes: callSafely, checkListener, emit, fail, isObject, later, native, on, succeed, wx
    // Sockets ------------------------------------------------------------------
    var nextSocketTaskId = 1;
    var lastSocket = null;
    function SocketTask(url, protocols) {
        var self = this;
        this.socketTaskId = nextSocketTaskId++;
        this.readyState = 0;
        this._listeners = {};
        var socket = native.WebSocket ? new native.WebSocket() : null;
        Object.defineProperty(this, '_socket', { value: socket, writable: true, configurable: true });
        if (!socket) {
            this.readyState = 3;
            later(function () { self._emit('Error', { errMsg: '' }); });
            return;
        }
        socket.open(url, protocols, {
            onOpen: function (protocol) {
                self.readyState = 1;
                self._emit('Open', { header: {}, protocol: protocol ? String(protocol) : '' });
            },
            onMsg: function (data) { self._emit('Message', { data: data }); },
            onError: function () {
                self.readyState = 3;
                self._emit('Error', { errMsg: '' });
            },
            onClose: function (code, reason) {
                self.readyState = 3;
                var c = typeof code === 'number' && code > 0 ? code : (self._closeCode !== undefined ? self._closeCode : 1005);
                self._emit('Close', { code: c, reason: reason ? String(reason) : (self._closeReason || '') });
            }
        });
    }
    SocketTask.prototype._emit = function (name, data) {
        if (this._held) {
            this._held.push([name, data]);
            return;
        }
        var list = (this._listeners[name] || []).slice();
        for (var i = 0; i < list.length; i++) callSafely(list[i], null, [data]);
        if (this === lastSocket) emit('socket' + name, data);
    };
    ['Open', 'Close', 'Error', 'Message'].forEach(function (name) {
        SocketTask.prototype['on' + name] = function (fn) {
            checkListener('on' + name, fn);
            (this._listeners[name] = this._listeners[name] || []).push(fn);
        };
    });
    SocketTask.prototype.send = function (options) {
        var o = isObject(options) ? options : {};
        if (this.readyState !== 1) {
            fail('SocketTask.send', o, 'SocketTask.send:fail SocketTask.readState is not OPEN');
            return;
        }
        var data = o.data;
        if (data instanceof DataView) data = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
        else if (!(data instanceof ArrayBuffer) && !ArrayBuffer.isView(data)) data = String(data);
        this._socket.send(data);
        succeed('SocketTask.send', o);
    };
    SocketTask.prototype.close = function (options) {
        var o = isObject(options) ? options : {};
        if (this.readyState < 2 && this._socket) {
            this.readyState = 2;
            this._closeCode = o.code === undefined ? 1005 : Number(o.code);
            this._closeReason = o.reason === undefined ? '' : String(o.reason);
            this._socket.close(o.code === undefined ? 1000 : Number(o.code), this._closeReason);
        }
        succeed('SocketTask.close', o);
    };
    wx.connectSocket = function (options) {
        var o = isObject(options) ? options : {};
        var protocols = Array.isArray(o.protocols) ? o.protocols.join(',') : '';
        var task = new SocketTask(o.url === undefined ? '' : String(o.url), protocols);
        lastSocket = task;
        succeed('connectSocket', o, { socketTaskId: task.socketTaskId });
        // The task's events wait for the callbacks of the turn that made it
        // (its success first): on a busy machine the socket may open before
        // those zero-delay callbacks have run.
        task._held = [];
        later(function () {
            later(function () {
                var held = task._held;
                task._held = null;
                for (var i = 0; i < held.length; i++) task._emit(held[i][0], held[i][1]);
            });
        });
        return task;
    };
    wx.closeSocket = function (options) {
        if (lastSocket) lastSocket.close(options);
        else fail('closeSocket', options);
    };
    wx.sendSocketMessage = function (options) {
        if (lastSocket) lastSocket.send(options);
        else fail('sendSocketMessage', options, 'sendSocketMessage:fail SocketTask.readState is not OPEN');
    };
    ['Open', 'Error', 'Message', 'Close'].forEach(function (name) {
        wx['onSocket' + name] = function (fn) {
            checkListener('onSocket' + name, fn);
            on('socket' + name, fn);
        };
    });

