    // takes: global
    // gives: StorageError, domError
    // The errors the DOM interfaces throw: the engine's DOMException when it
    // has one, else this stand-in with the same name, message and code. The
    // web-game script installs the stand-in as DOMException (web/storage.js).
    function StorageError(name, message, code) {
        this.name = name;
        this.message = message;
        this.code = code || 0;
    }
    StorageError.prototype = Object.create(Error.prototype);
    StorageError.prototype.constructor = StorageError;
    StorageError.prototype.toString = function () { return this.name + ': ' + this.message; };
    var domErrorCodes = { IndexSizeError: 1, HierarchyRequestError: 3, SyntaxError: 12, NotFoundError: 8, InvalidStateError: 11, QuotaExceededError: 22, DataError: 0,
        ConstraintError: 0, VersionError: 0, TransactionInactiveError: 0, ReadOnlyError: 0, UnknownError: 0,
        AbortError: 20 };
    function domError(name, message) {
        var Ctor = typeof global.DOMException === 'function' ? global.DOMException : null;
        if (Ctor && Ctor !== StorageError) {
            try { return new Ctor(message || name, name); } catch (e) { /* older engines */ }
        }
        return new StorageError(name, message || name, domErrorCodes[name] || 0);
    }
