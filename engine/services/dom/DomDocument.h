#pragma once
// The page tree of a web game and the loader that builds it while running the
// page's scripts in document order.
//
// How the parse pauses: gumbo (public API only) always parses a whole text in
// one call. The loader keeps the page text, with everything written by
// document.write spliced in at the point where it was written, and a cursor:
// the part of that text before the cursor is "parsed". Moving the cursor to
// the end of the next script element (or to the end of written text on a
// flush) parses the whole text with gumbo and copies into our tree every node
// that starts before the new cursor and is not there yet, keyed by its source
// position; nodes already copied stay (with the edits script made to them).
// Then the script runs; what it wrote is spliced in at the cursor, so it is
// parsed next. The gumbo output is kept until the text changes, so a page
// without document.write is parsed once.
//
// Most written text does not need that: markup that is complete in itself
// (every element closed, nothing the parser would complain about), written
// by a script whose open elements are ordinary block containers, builds the
// same nodes wherever the rest of the page goes. Such text is parsed on its
// own as a fragment and grafted in after the script, node by node up to each
// script in it, without touching the page text; so a write costs its own
// length, not the page's. Everything else is spliced as described above.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/services/dom/DomNode.h"

namespace nimbo {

class DomDocument;

// Given to the host with every external script load; the host calls exactly
// one operation when the fetch ends and then deletes it. A callback whose
// document is gone, or that was already answered, does nothing.
class ScriptLoadCallback {
public:
    virtual ~ScriptLoadCallback() = default;
    ScriptLoadCallback(const ScriptLoadCallback&) = delete;
    ScriptLoadCallback& operator=(const ScriptLoadCallback&) = delete;

    virtual void onLoaded(const std::string& url);
    virtual void onError();
    virtual void onTimeout();

private:
    friend class DomDocument;
    ScriptLoadCallback(std::weak_ptr<DomDocument*> document, std::uint64_t id)
        : document_(std::move(document)), id_(id) {}
    DomDocument* target() const;

    std::weak_ptr<DomDocument*> document_;
    std::uint64_t id_;
};

// What the loader needs from the runtime context.
class DomDocumentHost {
public:
    virtual ~DomDocumentHost() = default;
    // Start fetching the external script `url` (the src attribute as written).
    virtual void loadScript(const std::string& url, std::unique_ptr<ScriptLoadCallback> callback) = 0;
    // Run the fetched script at `url`.
    virtual void runScriptUrl(const std::string& url) = 0;
    // Evaluate inline script text; `line` is the line of its first character.
    virtual void runInlineScript(const std::string& source, const std::string& pageUrl, int line) = 0;
    // The whole page has been parsed.
    virtual void onDocumentLoaded() = 0;
    // The whole page is parsed; its deferred scripts run next, then
    // onDocumentLoaded.
    virtual void onDocumentParsed() {}
    // A fetched page script has run (`ran`), or could not be fetched; the
    // document's current script is still that element.
    virtual void pageScriptDone(bool ran) { (void)ran; }
    // A page script that had nothing to fetch hears "error" in a later turn.
    virtual void pageScriptFailedLater() {}
    virtual void reserved() {}
    virtual void logError(const char* format, const char* text);
};

class DomDocument {
public:
    DomDocument();
    ~DomDocument();
    DomDocument(const DomDocument&) = delete;
    DomDocument& operator=(const DomDocument&) = delete;

    // --- loading -----------------------------------------------------------
    // Starts the parse of a page (UTF-8). A second call is refused (logged).
    void beginParse(DomDocumentHost* host, const std::string& url, std::string text);
    // Buffers written markup; it is parsed at the next resume (after the
    // running script, or before the next query or edit).
    void write(std::string_view text);
    // Continues the parse. continueParsing = false is the flush of pending
    // written markup that queries and edits do first: it parses the written
    // text (running scripts in it) and no further. After the document was
    // finished a continuation is ignored.
    void resume(bool continueParsing);
    void flush() {
        if (hasPendingWrite_)
            resume(false);
    }
    // From now on fetched scripts run; one that arrived earlier runs now.
    void enableScripts();

    // The page script element running now (null between scripts).
    DomNode* currentScript() const { return currentScript_; }
    // Page scripts marked async or defer that have not run yet.
    std::size_t pendingScripts() const;

    bool hasBegun() const { return begun_; }
    bool isLoaded() const { return finished_; }
    bool scriptsEnabled() const { return scriptsEnabled_; }
    bool hasPendingWrite() const { return hasPendingWrite_; }
    const std::string& pageUrl() const { return pageUrl_; }
    DomDocumentHost* host() const { return host_; }
    // Number of gumbo parses so far (every text change needs one).
    int parseCount() const { return parseCount_; }
    // Number of written texts parsed on their own (see above).
    int graftCount() const { return graftCount_; }

    // --- tree --------------------------------------------------------------
    DomNode* documentNode() const { return document_; }
    // The html element of the parse (fixed once made); null before.
    DomNode* root() const { return root_; }
    bool isInDocument(const DomNode* node) const;

    // Queries (each flushes first), elements only in document order,
    // templates neither matched nor entered. getElementsByName searches the
    // root element's descendants; the tag and class queries the descendants
    // of `scope`, or with none the whole document, the root included.
    // Tag "*" is every element.
    std::vector<DomNode*> getElementsByTagName(std::string_view name, const DomNode* scope = nullptr);
    std::vector<DomNode*> getElementsByName(std::string_view name);
    // Elements whose class list holds every class named in `names`.
    std::vector<DomNode*> getElementsByClassName(std::string_view names, const DomNode* scope = nullptr);
    // CSS selector queries (see Selectors.h). `scope` null searches the
    // whole document, the root element included; an element, its
    // descendants. Selectors are matched against the whole tree either way
    // ("#b > canvas" on an element finds canvases below it whose parent is
    // #b). nullopt when the selector list does not parse (querySelectorAll
    // logs it).
    std::optional<std::vector<DomNode*>> querySelectorAll(std::string_view selectors,
                                                          const DomNode* scope = nullptr);
    // The first match in document order; nullptr when there is none.
    std::optional<DomNode*> querySelector(std::string_view selectors, const DomNode* scope = nullptr);
    // Whether `element` matches; the nearest inclusive ancestor that does.
    std::optional<bool> matches(const DomNode* element, std::string_view selectors);
    std::optional<DomNode*> closest(DomNode* element, std::string_view selectors);
    DomNode* getElementById(std::string_view id);
    // The ids of the document's elements, in tree order (repeats included).
    std::vector<std::string> elementIds();

    // A new detached element; null before a page load began. No flush.
    DomNode* createElement(std::string_view tagName);
    // A detached text node holding `data` (whitespace-only text included).
    DomNode* createTextNode(std::string_view data);

    // Edits (flush first). False when nothing was done.
    bool appendChild(DomNode* parent, DomNode* child);
    bool insertBefore(DomNode* parent, DomNode* child, DomNode* reference);
    bool removeChild(DomNode* child);
    bool contains(const DomNode* node, const DomNode* other);

    // Attributes (elements only; the others are ignored).
    void setAttribute(DomNode* element, std::string_view name, std::string_view value);
    void removeAttribute(DomNode* element, std::string_view name);

    // Every node ever made for this document (tree and detached).
    template <class F> void forEachNode(F&& f) {
        for (auto& n : nodes_)
            f(n.get());
    }
    std::size_t nodeCount() const { return nodes_.size(); }

    // Doctype of the page ("" when it has none), from its first parse on.
    const std::string& doctypeName() const { return doctypeName_; }

private:
    friend class ScriptLoadCallback;
    struct Source;
    struct Segment;
    struct ScriptSpot;
    struct Parsed;
    struct Graft;
    // Where text written by the script that ran last would go.
    struct WriteContext {
        DomNode* parent = nullptr;
        bool pageScript = false;
        bool graftable = false; // a page script whose open elements allow a graft
        bool head = false;      // ... and that stands in the head
    };
    struct Key {
        std::uint32_t offset;
        std::uint32_t occurrence;
        std::uint16_t tag;
        std::uint8_t cls;
        bool operator==(const Key& o) const {
            return offset == o.offset && occurrence == o.occurrence && tag == o.tag && cls == o.cls;
        }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = (std::uint64_t(k.offset) << 32) ^ (std::uint64_t(k.occurrence) << 20) ^
                              (std::uint64_t(k.tag) << 4) ^ k.cls;
            return std::hash<std::uint64_t>()(h * 0x9E3779B97F4A7C15ull);
        }
    };

    DomNode* newNode(DomNodeKind kind);
    void advance(std::size_t limit, bool spliceFirst = true);
    void runLoop(std::size_t limit, bool spliceFirst);
    bool spliceWrite(std::size_t* limit);
    void takeWrite(std::size_t* limit);
    bool graftWrite(const std::string& text, bool mustBeClean);
    // One step of the innermost graft above `floor`: false when there is none
    // (or it waits for a fetched script).
    enum class GraftStep { None, Stepped, Stop };
    GraftStep stepGraft(std::size_t floor);
    // Returns the element of the page script about to run.
    DomNode* noteScriptContext(const GumboNode* script);
    // Runs an external script fetched for load `id` (url null: it failed),
    // with its element as the current script.
    void runFetched(std::uint64_t id, const std::string* url);
    bool startExternal(DomNode* element, const std::string& src, bool async, bool defer);
    void runDeferred();
    bool joinTail(DomNode* parent, const char* text, bool whitespace);
    void ensureParsed();
    const ScriptSpot* nextScript() const;
    void merge(std::size_t limit, bool final);
    void finish();
    int lineAt(std::size_t offset) const;
    void loadFinished(std::uint64_t id, const std::string* url);
    template <class Match> void collect(std::vector<DomNode*>& out, Match&& match, bool firstOnly);
    template <class Match> void collectIn(const DomNode* scope, std::vector<DomNode*>& out, Match&& match);
    template <class Match>
    void collectBelow(const DomNode* top, std::vector<DomNode*>& out, Match&& match, bool firstOnly);
    bool selectorQuery(std::string_view selectors, const DomNode* scope, std::vector<DomNode*>& out,
                       bool firstOnly);

    std::shared_ptr<DomDocument*> self_;
    DomDocumentHost* host_ = nullptr;
    std::string pageUrl_;
    bool begun_ = false;
    bool finished_ = false;
    bool scriptsEnabled_ = false;

    // The text parsed so far and to come, with written markup spliced in.
    std::string text_;
    std::vector<std::unique_ptr<Source>> sources_;
    std::vector<Segment> segments_;
    std::size_t cursor_ = 0;
    std::string pendingWrite_;
    bool hasPendingWrite_ = false;
    std::unique_ptr<Parsed> parsed_;
    int parseCount_ = 0;

    // External scripts being fetched (by callback id), and those fetched
    // before scripts were enabled.
    std::vector<std::uint64_t> outstanding_;
    std::vector<std::pair<std::uint64_t, std::string>> pendingScriptUrls_;
    std::uint64_t nextLoadId_ = 1;
    // A page script's fetch: blocking ones hold the parser (outstanding_),
    // async ones run when they arrive, deferred ones in order once the page
    // is parsed, before it is reported loaded.
    enum class ScriptTiming : std::uint8_t { Blocking, Async, Deferred };
    struct ScriptLoad {
        DomNode* element = nullptr;
        ScriptTiming timing = ScriptTiming::Blocking;
        bool done = false;
        bool fetched = false;
        std::string url;
    };
    std::unordered_map<std::uint64_t, ScriptLoad> loads_;
    std::vector<std::uint64_t> deferred_;   // in document order
    std::vector<std::uint64_t> asyncReady_; // arrived before scripts were enabled
    bool reported_ = false;
    DomNode* currentScript_ = nullptr;
    int depth_ = 0;
    bool continueRequested_ = false;

    std::vector<std::unique_ptr<DomNode>> nodes_;
    DomNode* document_ = nullptr;
    DomNode* root_ = nullptr;
    std::unordered_map<Key, DomNode*, KeyHash> keyed_;

    // Written fragments being grafted, innermost last.
    std::vector<std::unique_ptr<Graft>> grafts_;
    WriteContext writeContext_;
    // Grafted text that ended a write: the text that follows it in the input
    // (written or page text at the cursor) continues the same node.
    DomNode* tail_ = nullptr;
    DomNode* tailParent_ = nullptr;
    std::size_t tailOffset_ = 0;
    // Page text nodes that continue grafted text keep it as their prefix.
    std::unordered_map<const DomNode*, std::string> textPrefix_;
    int graftCount_ = 0;
    std::string doctypeName_;
};

} // namespace nimbo
