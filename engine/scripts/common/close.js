// Closes the function common/open.js opens, called on the global object.
})(this);
