    // takes: Event, URL, dispatch, makeEventTarget, native, window
    // WebSocket -------------------------------------------------------------------
    function WebSocket(url, protocols) {
        if (!native.WebSocket) throw new Error('WebSocket is not available');
        var self = this;
        // The address as the URL class resolves it against the page's, with
        // http and https read as ws and wss; the engine refuses (with an
        // error event) one the class refuses or one with a fragment.
        var parsed = URL.parse(String(url), (window.location && String(window.location.href)) || undefined);
        if (parsed && (parsed.protocol === 'http:' || parsed.protocol === 'https:')) parsed.protocol = parsed.protocol === 'http:' ? 'ws:' : 'wss:';
        this.url = parsed ? parsed.href : String(url);
        this.readyState = 0;
        this.binaryType = 'arraybuffer';
        this.bufferedAmount = 0;
        this.extensions = '';
        this.protocol = '';
        this._closeCode = undefined;
        this._closeReason = '';
        var list = protocols === undefined ? '' : (Array.isArray(protocols) ? protocols.join(',') : String(protocols));
        var socket = new native.WebSocket();
        Object.defineProperty(this, '_socket', { value: socket, writable: true, configurable: true });
        socket.open(this.url, list, {
            onOpen: function (protocol) {
                self.readyState = 1;
                self.protocol = protocol ? String(protocol) : '';
                dispatch(self, new Event('open'), true);
            },
            onMsg: function (data) {
                if (self.binaryType === 'blob' && data instanceof ArrayBuffer && window.Blob) data = new window.Blob([data]);
                dispatch(self, new Event('message', { data: data, origin: 'local', ports: -1, source: null }), true);
            },
            onError: function (message) {
                self.readyState = 3;
                dispatch(self, new Event('error', { message: message }), true);
            },
            onClose: function (code, reason) {
                self.readyState = 3;
                var c = typeof code === 'number' && code > 0 ? code : (self._closeCode !== undefined ? self._closeCode : 1005);
                var r = reason ? String(reason) : self._closeReason;
                dispatch(self, new Event('close', { code: c, reason: r, wasClean: c === 1000 || c === self._closeCode }), true);
            }
        });
    }
    makeEventTarget(WebSocket.prototype);
    WebSocket.CONNECTING = WebSocket.prototype.CONNECTING = 0;
    WebSocket.OPEN = WebSocket.prototype.OPEN = 1;
    WebSocket.CLOSING = WebSocket.prototype.CLOSING = 2;
    WebSocket.CLOSED = WebSocket.prototype.CLOSED = 3;
    WebSocket.prototype.send = function (data) {
        if (this.readyState === 0) {
            var error = new Error('InvalidStateError: the connection is not open yet');
            error.name = 'InvalidStateError';
            throw error;
        }
        if (this.readyState !== 1) return;
        if (data instanceof DataView) data = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
        else if (window.Blob && data instanceof window.Blob) data = data.data;
        else if (!(data instanceof ArrayBuffer) && !ArrayBuffer.isView(data)) data = String(data);
        this._socket.send(data);
    };
    WebSocket.prototype.close = function (code, reason) {
        if (this.readyState >= 2) return;
        this.readyState = 2;
        if (code !== undefined) this._closeCode = Number(code);
        if (reason !== undefined) this._closeReason = String(reason);
        this._socket.close(code === undefined ? 1000 : Number(code), reason === undefined ? '' : String(reason));
    };
    window.WebSocket = WebSocket;

