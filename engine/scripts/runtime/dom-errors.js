    // takes:
    // gives: DOMException, domError
    // The errors the DOM interfaces throw, as browsers make them: a
    // DOMException is an Error (instanceof Error, toString "name: message"),
    // made by a page as new DOMException(message, name) with the
    // legacy code following from the name. Its name, message and code are
    // read through the prototype, as a browser's are, so the exception has
    // no own enumerable properties. The web-game script makes it the page's
    // DOMException (web/storage.js).
    var exceptionFields = new WeakMap();
    var domErrorCodes = { IndexSizeError: 1, HierarchyRequestError: 3, WrongDocumentError: 4, InvalidCharacterError: 5,
        NoModificationAllowedError: 7, NotFoundError: 8, NotSupportedError: 9, InUseAttributeError: 10,
        InvalidStateError: 11, SyntaxError: 12, InvalidModificationError: 13, NamespaceError: 14,
        InvalidAccessError: 15, TypeMismatchError: 17, SecurityError: 18, NetworkError: 19, AbortError: 20,
        URLMismatchError: 21, QuotaExceededError: 22, TimeoutError: 23, InvalidNodeTypeError: 24, DataCloneError: 25 };
    // The legacy constants, on the constructor and on its prototype.
    var domErrorConstants = ['INDEX_SIZE_ERR', 'DOMSTRING_SIZE_ERR', 'HIERARCHY_REQUEST_ERR', 'WRONG_DOCUMENT_ERR',
        'INVALID_CHARACTER_ERR', 'NO_DATA_ALLOWED_ERR', 'NO_MODIFICATION_ALLOWED_ERR', 'NOT_FOUND_ERR',
        'NOT_SUPPORTED_ERR', 'INUSE_ATTRIBUTE_ERR', 'INVALID_STATE_ERR', 'SYNTAX_ERR', 'INVALID_MODIFICATION_ERR',
        'NAMESPACE_ERR', 'INVALID_ACCESS_ERR', 'VALIDATION_ERR', 'TYPE_MISMATCH_ERR', 'SECURITY_ERR', 'NETWORK_ERR',
        'ABORT_ERR', 'URL_MISMATCH_ERR', 'QUOTA_EXCEEDED_ERR', 'TIMEOUT_ERR', 'INVALID_NODE_TYPE_ERR', 'DATA_CLONE_ERR'];
    function DOMException(message, name) {
        if (!new.target) {
            throw new TypeError("Failed to construct 'DOMException': Please use the 'new' operator, " +
                'this DOM object constructor cannot be called as a function.');
        }
        var fields = {
            message: message === undefined ? '' : String(message),
            name: name === undefined ? 'Error' : String(name)
        };
        exceptionFields.set(this, fields);
    }
    Object.defineProperty(DOMException, 'length', { value: 0 });
    function fieldsOf(exception) {
        var fields = exceptionFields.get(exception);
        if (!fields) throw new TypeError('Illegal invocation');
        return fields;
    }
    DOMException.prototype = Object.create(Error.prototype, {
        constructor: { value: DOMException, writable: true, configurable: true },
        name: { get: function () { return fieldsOf(this).name; }, enumerable: true, configurable: true },
        message: { get: function () { return fieldsOf(this).message; }, enumerable: true, configurable: true },
        code: {
            get: function () { return domErrorCodes[fieldsOf(this).name] || 0; },
            enumerable: true, configurable: true
        }
    });
    domErrorConstants.forEach(function (constant, i) {
        var property = { value: i + 1, enumerable: true };
        Object.defineProperty(DOMException, constant, property);
        Object.defineProperty(DOMException.prototype, constant, property);
    });
    Object.defineProperty(DOMException.prototype, Symbol.toStringTag, { value: 'DOMException', configurable: true });
    function domError(name, message) {
        return new DOMException(message || name, name);
    }
