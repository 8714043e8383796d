    // takes: fs, requireSource
    // gives: readText, makeRequire
    // ------------------------------------------------------------------
    // Module loader
    // ------------------------------------------------------------------
    var modules = {};
    function normalise(id, from) {
        var path = String(id).replace(/\.js$/, '');
        var parts;
        if (path.charAt(0) === '/') {
            parts = [];
        } else {
            parts = from.split('/');
            parts.pop();
        }
        var segments = path.split('/');
        for (var i = 0; i < segments.length; i++) {
            var s = segments[i];
            if (s === '' || s === '.') continue;
            if (s === '..') {
                if (parts.length) parts.pop();
                continue;
            }
            parts.push(s);
        }
        return parts.join('/');
    }
    function readText(path) {
        var text = null;
        fs.readFile(path, {
            onSuccess: function (data) { text = data === null || data === undefined ? '' : String(data); },
            onError: function () { text = null; }
        }, 0, false);
        return text;
    }
    function makeRequire(from) {
        return function require(id) {
            var file = normalise(id, from);
            var cached = modules[file];
            if (cached) return cached.exports;
            var text = readText(file + '.js');
            if (text === null) throw new Error('module "' + file + '.js" is not defined');
            var module = { id: file, exports: {} };
            modules[file] = module;
            var factory;
            try {
                factory = requireSource('(function (require, module, exports) { ' + text + '\n});', 'game:///' + file + '.js');
                if (typeof factory !== 'function') throw new Error('module "' + file + '.js" did not load');
                factory.call(module.exports, makeRequire(file), module, module.exports);
            } catch (e) {
                delete modules[file];
                throw e;
            }
            return module.exports;
        };
    }

