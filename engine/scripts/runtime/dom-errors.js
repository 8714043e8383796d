    // takes: global
    // gives: StorageError, domError
    // The errors the DOM interfaces throw: the engine's DOMException when it
    // has one, else this stand-in with the same name, message and code. The
    // web-game script installs the stand-in as DOMException (web/storage.js).
    // Made as a page makes a DOMException: (message, name), the legacy code
    // following from the name.
    function StorageError(message, name) {
        this.message = message === undefined ? '' : String(message);
        this.name = name === undefined ? 'Error' : String(name);
        this.code = domErrorCodes[this.name] || 0;
    }
    StorageError.prototype = Object.create(Error.prototype);
    StorageError.prototype.constructor = StorageError;
    StorageError.prototype.toString = function () { return this.name + ': ' + this.message; };
    var domErrorCodes = { IndexSizeError: 1, HierarchyRequestError: 3, WrongDocumentError: 4, InvalidCharacterError: 5,
        NoModificationAllowedError: 7, NotFoundError: 8, NotSupportedError: 9, InvalidStateError: 11, SyntaxError: 12,
        InvalidModificationError: 13, NamespaceError: 14, InvalidAccessError: 15, TypeMismatchError: 17,
        SecurityError: 18, NetworkError: 19, AbortError: 20, URLMismatchError: 21, QuotaExceededError: 22,
        TimeoutError: 23, InvalidNodeTypeError: 24, DataCloneError: 25 };
    function domError(name, message) {
        var Ctor = typeof global.DOMException === 'function' ? global.DOMException : null;
        if (Ctor && Ctor !== StorageError) {
            try { return new Ctor(message || name, name); } catch (e) { /* older engines */ }
        }
        return new StorageError(message || name, name);
    }
