    // takes: fail, fs, isObject, log, parseJson, slice, succeed, wx
    // ------------------------------------------------------------------
    // Files: the file-system manager over `fs`
    // ------------------------------------------------------------------
    var fsErrorTexts = [
        'ok', 'fail no such file or directory ', 'fail file not exist ', 'fail not a directory ',
        'fail directory not empty ', 'fail illegal operation on a directory ', 'fail permission denied ',
        'fail file already exists ', 'fail operation not permitted ',
        'fail the maximum size of the file storage limit is exceeded '
    ];
    function fsErrorText(name, code, path) {
        var text = fsErrorTexts[code];
        if (text === undefined) text = 'fail ' + (code === undefined ? '' : String(code) + ' ');
        return name + ':' + text + (path === undefined ? '' : String(path));
    }
    function Stats(s) {
        this.mode = s.mode;
        this.size = s.size;
        this.lastAccessedTime = s.lastAccessedTime;
        this.lastModifiedTime = s.lastModifiedTime;
    }
    Stats.prototype.isDirectory = function () { return (this.mode & 61440) === 16384; };
    Stats.prototype.isFile = function () { return (this.mode & 61440) === 32768; };
    function statResult(json, isList, base) {
        var v = parseJson(json, null);
        if (!isList) return isObject(v) ? new Stats(v) : null;
        var out = [];
        if (Array.isArray(v)) {
            for (var i = 0; i + 1 < v.length; i += 2) out.push({ path: String(v[i]), stats: new Stats(v[i + 1]) });
        }
        return out;
    }
    function isBinary(data) {
        return data instanceof ArrayBuffer || ArrayBuffer.isView(data);
    }
    function need(o, names) {
        for (var i = 0; i < names.length; i++) {
            var v = o[names[i]];
            if (typeof v !== 'string' || !v) return names[i] + ' should be a non-empty string';
        }
        return null;
    }
    // Each operation: the parameters it needs, the path its errors name, how
    // it calls `fs` and how the success arguments become the result.
    var fsOperations = {
        access: { need: ['path'], path: 'path', call: function (o, cb, async) { fs.access(o.path, cb, async); } },
        appendFile: {
            need: ['filePath'], path: 'filePath',
            call: function (o, cb, async) {
                if (isBinary(o.data)) fs.appendFileBin(o.filePath, o.data, cb, async);
                else fs.appendFileString(o.filePath, o.data === undefined ? '' : String(o.data), cb, async);
            }
        },
        copyFile: { need: ['srcPath', 'destPath'], path: 'srcPath', call: function (o, cb, async) { fs.copyFile(o.srcPath, o.destPath, cb, async); } },
        getFileInfo: {
            need: ['filePath'], path: 'filePath',
            call: function (o, cb, async) { fs.statFile(o.filePath, false, cb, async); },
            result: function (args) {
                var s = statResult(args[0], false);
                return { size: s ? s.size : 0 };
            }
        },
        getSavedFileList: {
            need: [], call: function (o, cb) { fs.getSavedFileList(cb); },
            result: function (args) { return { fileList: parseJson(args[0], []) }; }
        },
        mkdir: { need: ['dirPath'], path: 'dirPath', call: function (o, cb, async) { fs.mkdir(o.dirPath, !!o.recursive, cb, async); } },
        readdir: {
            need: ['dirPath'], path: 'dirPath',
            call: function (o, cb, async) { fs.readDir(o.dirPath, cb, async); },
            result: function (args) { return { files: parseJson(args[0], []) }; }
        },
        readFile: {
            need: ['filePath'], path: 'filePath',
            call: function (o, cb, async) { fs.readFile(o.filePath, cb, o.encoding ? 0 : 1, async); },
            result: function (args) { return { data: args[0] === null || args[0] === undefined ? '' : args[0] }; }
        },
        removeSavedFile: { need: ['filePath'], path: 'filePath', call: function (o, cb) { fs.removeSavedFile(o.filePath, cb); } },
        rename: { need: ['oldPath', 'newPath'], path: 'oldPath', call: function (o, cb, async) { fs.renameFile(o.oldPath, o.newPath, cb, async); } },
        rmdir: { need: ['dirPath'], path: 'dirPath', call: function (o, cb, async) { fs.rmdir(o.dirPath, !!o.recursive, cb, async); } },
        saveFile: {
            need: ['tempFilePath'], path: 'tempFilePath',
            call: function (o, cb, async) { fs.saveFile(o.tempFilePath, o.filePath === undefined ? '' : String(o.filePath), cb, async); },
            result: function (args) { return { savedFilePath: String(args[0]) }; }
        },
        stat: {
            need: ['path'], path: 'path',
            call: function (o, cb, async) { fs.statFile(o.path, !!o.recursive, cb, async); },
            result: function (args) { return { stats: statResult(args[0], !!args[1]) }; }
        },
        unlink: { need: ['filePath'], path: 'filePath', call: function (o, cb, async) { fs.unlink(o.filePath, cb, async); } },
        unzip: { need: ['zipFilePath', 'targetPath'], path: 'zipFilePath', call: function (o, cb) { fs.unzipFile(o.zipFilePath, o.targetPath, cb); } },
        writeFile: {
            need: ['filePath'], path: 'filePath',
            call: function (o, cb, async) {
                if (isBinary(o.data)) fs.writeFileBin(o.filePath, o.data, cb, async);
                else fs.writeFileString(o.filePath, o.data === undefined ? '' : String(o.data), cb, async);
            }
        }
    };
    function runFsOperation(name, o, async, onDone, callName) {
        var op = fsOperations[name];
        var label = callName || name;
        var problem = need(o, op.need);
        if (problem) {
            onDone(false, label + ':fail parameter error: ' + problem + ';');
            return;
        }
        var answered = false;
        op.call(o, {
            onSuccess: function () {
                if (answered) return;
                answered = true;
                onDone(true, op.result ? op.result(arguments) : {});
            },
            onError: function (code) {
                if (answered) return;
                answered = true;
                onDone(false, fsErrorText(label, code, op.path ? o[op.path] : undefined));
            }
        }, async);
    }
    function FileSystemManager() {}
    Object.keys(fsOperations).forEach(function (name) {
        FileSystemManager.prototype[name] = function (options) {
            var o = isObject(options) ? options : {};
            runFsOperation(name, o, true, function (ok, value) {
                if (ok) succeed(name, o, value, true);
                else fail(name, o, value, {}, true);
            });
        };
        if (name === 'unzip' || name === 'getSavedFileList' || name === 'removeSavedFile') return;
        FileSystemManager.prototype[name + 'Sync'] = function () {
            var o = syncParameters(name, arguments);
            var outcome = null;
            runFsOperation(name, o, false, function (ok, value) { outcome = { ok: ok, value: value }; }, name + 'Sync');
            if (!outcome) throw new Error(name + 'Sync:fail');
            if (!outcome.ok) throw new Error(outcome.value);
            return syncResult(name, outcome.value);
        };
    });
    var syncEncodings = { 'utf-8': true, 'utf8': true, 'binary': true };
    function syncParameters(name, args) {
        var a = slice.call(args);
        switch (name) {
        case 'access': return { path: a[0] };
        case 'appendFile': case 'writeFile': return { filePath: a[0], data: a[1], encoding: a[2] };
        case 'copyFile': return { srcPath: a[0], destPath: a[1] };
        case 'getFileInfo': case 'unlink': return { filePath: a[0] };
        case 'mkdir': case 'rmdir': return { dirPath: a[0], recursive: a[1] };
        case 'readdir': return { dirPath: a[0] };
        case 'readFile':
            if (a[1] !== undefined && !syncEncodings[a[1]]) throw new Error('readFileSync with encoding(' + a[1] + ') not support');
            return { filePath: a[0], encoding: a[1] === 'binary' ? undefined : a[1] };
        case 'rename': return { oldPath: a[0], newPath: a[1] };
        case 'saveFile': return { tempFilePath: a[0], filePath: a[1] };
        case 'stat': return { path: a[0], recursive: a[1] };
        default: return {};
        }
    }
    function syncResult(name, value) {
        switch (name) {
        case 'readFile': return value.data;
        case 'readdir': return value.files;
        case 'stat': return value.stats;
        case 'saveFile': return value.savedFilePath;
        case 'getFileInfo': return value;
        default: return undefined;
        }
    }
    var fileSystemManager = new FileSystemManager();
    wx.getFileSystemManager = function () { return fileSystemManager; };
    ['access', 'getFileInfo', 'getSavedFileList', 'mkdir', 'readdir', 'readFile', 'removeSavedFile', 'rmdir',
        'saveFile', 'stat', 'unlink', 'writeFile'].forEach(function (name) {
        wx[name] = function (options) { fileSystemManager[name](options); };
    });
    wx.getSavedFileInfo = function () { log(1, 'getSavedFileInfo'); };

