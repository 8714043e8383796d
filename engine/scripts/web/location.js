    // takes: log, native, window
    // gives: Location
    // Location ----------------------------------------------------------------
    function Location(url) {
        this.__set(String(url || ''));
    }
    Location.prototype.__set = function (url) {
        // The parts are those the URL class reads (an address it refuses,
        // such as the empty one before launch, keeps a rough split).
        var parsed = url && window.URL ? window.URL.parse(url) : null;
        var parts;
        if (parsed) {
            parts = {
                protocol: parsed.protocol, host: parsed.host, hostname: parsed.hostname, port: parsed.port,
                pathname: parsed.pathname, search: parsed.search, hash: parsed.hash
            };
        } else {
            var m = /^([a-zA-Z][a-zA-Z0-9+.-]*:)?(?:\/\/([^\/?#]*))?([^?#]*)(\?[^#]*)?(#.*)?$/.exec(url) || [];
            var host = m[2] || '';
            var colon = host.lastIndexOf(':');
            parts = {
                protocol: m[1] || '', host: host, hostname: colon >= 0 ? host.substring(0, colon) : host,
                port: colon >= 0 ? host.substring(colon + 1) : '', pathname: m[3] || '/', search: m[4] || '',
                hash: m[5] || ''
            };
        }
        Object.defineProperty(this, '__parts', { configurable: true, value: parts });
        this.__url = parsed ? parsed.href : url;
    };
    Location.prototype.__build = function () {
        var p = this.__parts;
        return p.protocol + (p.host ? '//' + p.host : '') + p.pathname + p.search + p.hash;
    };
    Object.defineProperty(Location.prototype, 'href', {
        get: function () { return this.__url; },
        set: function (url) {
            // The new page's address as the URL class resolves it against
            // this one's; one it refuses loads nothing.
            var target = this.__url && window.URL ? window.URL.parse(String(url), this.__url) : null;
            if (this.__url && !target) {
                log(3, 'Location: [' + String(url) + '] is no valid address');
                return;
            }
            log(1, 'game reload');
            native.reload(target ? target.href : String(url));
        }
    });
    ['protocol', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'].forEach(function (name) {
        Object.defineProperty(Location.prototype, name, {
            get: function () { return name === 'pathname' && !this.__parts.pathname ? '/' : this.__parts[name]; },
            set: function (value) {
                var v = String(value);
                var p = this.__parts;
                if (name === 'protocol') {
                    v = v.replace(/:$/, '');
                    if (v !== 'http' && v !== 'https') return;
                    p.protocol = v + ':';
                } else if (name === 'pathname') {
                    p.pathname = v.charAt(0) === '/' ? v : '/' + v;
                } else if (name === 'search') {
                    p.search = v && v.charAt(0) !== '?' ? '?' + v : v;
                } else if (name === 'host') {
                    p.host = v;
                } else if (name === 'hostname') {
                    p.host = v + (p.port ? ':' + p.port : '');
                } else if (name === 'port') {
                    p.host = p.hostname + (v ? ':' + v : '');
                } else {
                    return;
                }
                this.href = this.__build();
            }
        });
    });
    Object.defineProperty(Location.prototype, 'origin', {
        get: function () { return this.__parts.protocol + '//' + this.__parts.host; }
    });
    Location.prototype.reload = function () { native.reload(''); };
    Location.prototype.toString = function () { return this.__url; };
    window.Location = Location;
    window.location = new Location('');

