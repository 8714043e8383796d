// Built-in XML parser script: defines the global DOMParser.
//
// The parser is the xmldom library, unchanged (its version and licence are in
// THIRD_PARTY.md). At build time its CommonJS modules are put into a closed
// module table where the marker line below stands; nothing of them reaches
// the global object but DOMParser. The script calls nothing of the engine.
(function (window) {
//@XMLDOM_MODULES@
    var XmlDomParser = xmldomRequire('dom-parser').DOMParser;

    // Without a locator xmldom tracks no source positions, which the game
    // never reads and which cost time on large documents.
    function DOMParser(options) {
        XmlDomParser.call(this, options || {});
    }
    DOMParser.prototype = Object.create(XmlDomParser.prototype);
    DOMParser.prototype.constructor = DOMParser;

    window.DOMParser = DOMParser;
})(this);
