#include "engine/services/dom/DomDocument.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/runtime/base/Logger.h"
#include "engine/services/dom/NestingLimit.h"
#include "engine/services/dom/Selectors.h"

namespace nimbo {

namespace {

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// Gumbo's default options. No parse error is recorded: nothing reads them.
GumboOptions parseOptions() {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    return options;
}

const GumboOptions& options() {
    static const GumboOptions o = parseOptions();
    return o;
}

// Key classes: the kinds of node that may be the same node in two parses.
enum : std::uint8_t { CLS_ELEMENT = 1, CLS_TEXT = 2, CLS_COMMENT = 3 };

std::uint8_t keyClass(const GumboNode* n) {
    switch (n->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        return CLS_ELEMENT;
    case GUMBO_NODE_COMMENT:
        return CLS_COMMENT;
    default:
        return CLS_TEXT;
    }
}

std::size_t startOffset(const GumboNode* n) {
    switch (n->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        return n->v.element.start_pos.offset;
    case GUMBO_NODE_DOCUMENT:
        return 0;
    default:
        return n->v.text.start_pos.offset;
    }
}

DomNodeKind kindOf(GumboNodeType type) {
    switch (type) {
    case GUMBO_NODE_DOCUMENT:
        return DomNodeKind::Document;
    case GUMBO_NODE_ELEMENT:
        return DomNodeKind::Element;
    case GUMBO_NODE_TEXT:
        return DomNodeKind::Text;
    case GUMBO_NODE_CDATA:
        return DomNodeKind::CData;
    case GUMBO_NODE_COMMENT:
        return DomNodeKind::Comment;
    case GUMBO_NODE_WHITESPACE:
        return DomNodeKind::Whitespace;
    case GUMBO_NODE_TEMPLATE:
        return DomNodeKind::Template;
    }
    return DomNodeKind::Text;
}

const GumboVector* childrenOf(const GumboNode* n) {
    switch (n->type) {
    case GUMBO_NODE_DOCUMENT:
        return &n->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        return &n->v.element.children;
    default:
        return nullptr;
    }
}

std::vector<std::uint32_t> lineStartsOf(std::string_view bytes) {
    std::vector<std::uint32_t> starts{0};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
            starts.push_back(static_cast<std::uint32_t>(i + 1));
        }
    }
    return starts;
}

// The name inside a start or end tag's original text.
std::string_view tagNameOf(GumboStringPiece piece) {
    gumbo_tag_from_original_text(&piece);
    std::size_t n = 0;
    while (n < piece.length && !isAsciiSpace(piece.data[n]) && piece.data[n] != '/' && piece.data[n] != '>')
        ++n;
    return std::string_view(piece.data, n);
}

// gumbo gives every element popped by an end tag that tag's text; only an
// end tag of the element's own name closed it as written.
bool closedByOwnEndTag(const GumboElement& e) {
    if (e.original_end_tag.length == 0)
        return false;
    std::string_view end = tagNameOf(e.original_end_tag);
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_tagn_enum(end.data(), static_cast<unsigned>(end.size())) == e.tag;
    return e.original_tag.length > 0 && asciiEqualIgnoreCase(end, tagNameOf(e.original_tag));
}

// gumbo has no number for the tag of a custom element: its name as written
// stays with the node, as with one script makes.
void keepUnknownTagName(DomNode* d, const GumboElement& e) {
    if (e.tag == GUMBO_TAG_UNKNOWN && e.original_tag.length > 0)
        d->text = asciiLower(tagNameOf(e.original_tag));
}

bool isFormattingTag(GumboTag t) {
    switch (t) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_I:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
        return true;
    default:
        return false;
    }
}

// Open elements under which complete markup builds the same nodes whatever
// follows: none of them is closed, reopened or fostered by what a fragment
// can hold.
bool isPlainContainer(const GumboNode* n) {
    if (n->type != GUMBO_NODE_ELEMENT || n->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    switch (n->v.element.tag) {
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_ASIDE:
        return true;
    default:
        return false;
    }
}

bool isHtmlElement(const GumboNode* n, GumboTag tag) {
    return n && n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == tag &&
           n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

bool isVoidTag(GumboTag t) {
    switch (t) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BASEFONT:
        return true;
    default:
        return false;
    }
}

bool belongsInHead(const GumboNode* n) {
    switch (n->type) {
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_COMMENT:
        return true;
    case GUMBO_NODE_ELEMENT:
        if (n->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
            return false;
        switch (n->v.element.tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_META:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_BASE:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

// Every element closed by its own end tag (or void), and no document-level
// element: a fragment the parser would build the same way in place.
bool isSelfContained(const GumboNode* root) {
    std::vector<const GumboNode*> stack;
    for (unsigned i = 0; i < root->v.element.children.length; ++i)
        stack.push_back(static_cast<const GumboNode*>(root->v.element.children.data[i]));
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE)
            continue;
        const GumboElement& e = n->v.element;
        switch (e.tag) {
        case GUMBO_TAG_HTML:
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_FRAMESET:
            return false;
        default:
            break;
        }
        if (e.original_tag.length == 0)
            return false; // made by the parser
        if (!closedByOwnEndTag(e) && !(e.tag_namespace == GUMBO_NAMESPACE_HTML && isVoidTag(e.tag)) &&
            !(e.original_tag.length >= 2 && e.original_tag.data[e.original_tag.length - 2] == '/' &&
              e.tag_namespace != GUMBO_NAMESPACE_HTML))
            return false;
        for (unsigned i = 0; i < e.children.length; ++i)
            stack.push_back(static_cast<const GumboNode*>(e.children.data[i]));
    }
    return true;
}

// Browsers run a script element only when its type names JavaScript (or it
// has none): other types hold data the page reads itself, such as WebGL
// shader text under "x-shader/x-vertex". Modules are not run by this engine.
bool isClassicScript(const GumboElement& e) {
    const GumboAttribute* typeAttr = gumbo_get_attribute(&e.attributes, "type");
    if (!typeAttr)
        return true;
    std::string_view type = typeAttr->value;
    while (!type.empty() && isAsciiSpace(type.front()))
        type.remove_prefix(1);
    while (!type.empty() && isAsciiSpace(type.back()))
        type.remove_suffix(1);
    if (type.empty())
        return true;
    std::string lower(type);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kJavaScriptTypes[] = {"application/ecmascript",
                                                   "application/javascript",
                                                   "application/x-ecmascript",
                                                   "application/x-javascript",
                                                   "text/ecmascript",
                                                   "text/javascript",
                                                   "text/javascript1.0",
                                                   "text/javascript1.1",
                                                   "text/javascript1.2",
                                                   "text/javascript1.3",
                                                   "text/javascript1.4",
                                                   "text/javascript1.5",
                                                   "text/jscript",
                                                   "text/livescript",
                                                   "text/x-ecmascript",
                                                   "text/x-javascript"};
    for (const char* t : kJavaScriptTypes)
        if (lower == t)
            return true;
    if (lower == "module")
        Logger::log(LOG_WARNING,
                    "DomParser: module scripts are not supported; a script of type module is left unrun");
    return false;
}

} // namespace

// A written text parsed on its own, copied into the tree step by step.
struct DomDocument::Graft {
    GumboOptions options = kGumboDefaultOptions;
    std::string input;
    GumboOutput* output = nullptr;
    DomNode* base = nullptr;
    // Pre-order walk still to do: gumbo node and the node it goes under.
    std::vector<std::pair<GumboNode*, DomNode*>> todo;
    ~Graft() {
        if (output)
            gumbo_destroy_output(&options, output);
    }
};

// One piece of input: the page or one written text. Only its line starts are
// kept (the bytes live in the spliced text).
struct DomDocument::Source {
    bool page = false;
    std::vector<std::uint32_t> lineStarts;
};

// A run of the spliced text taken from one source.
struct DomDocument::Segment {
    std::size_t start; // in the spliced text
    std::size_t length;
    std::size_t source;
    std::size_t sourceStart;
};

struct DomDocument::ScriptSpot {
    std::size_t start;
    std::size_t end; // one past its end tag
    GumboNode* node;
};

// gumbo's output for the current spliced text, and its closed scripts in
// source order.
struct DomDocument::Parsed {
    // What gumbo read: the spliced text with nesting beyond the limit blanked
    // (same length, so offsets into it are offsets into the spliced text).
    // gumbo's output points into it.
    std::string input;
    GumboOutput* output = nullptr;
    std::vector<ScriptSpot> scripts;
    // Scripts before it have run (see nextScript).
    std::size_t firstUnrun = 0;
    // Offset of the first formatting element without an end tag of its own:
    // past it the parser may rebuild formatting around written text.
    std::size_t looseFormatting = kNoLimit;

    // What the merges of this parse keep between them: every node keyed in
    // document order (with the index of its parent's entry; kNoEntry for the
    // document), the nodes already in our tree, those still missing, and the
    // elements that may still gain attributes.
    static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
    struct Entry {
        GumboNode* node;
        Key key;
        std::size_t parent;
        DomNode* live = nullptr;
        // One past the highest index of a child in the tree: a new node
        // looks for a following sibling that was there before only below it.
        std::size_t liveChildEnd = 0;
    };
    bool keyed = false;
    std::vector<Entry> order;
    std::size_t documentLiveChildEnd = 0;
    // Missing entries by source offset; those before pendingBegin were
    // copied, or wait in orphans for their parent.
    std::vector<std::size_t> pending;
    std::size_t pendingBegin = 0;
    std::vector<std::size_t> orphans;
    std::vector<std::pair<const GumboNode*, DomNode*>> attributeWatch;
    // Entry of a gumbo node, made only when a fostered node needs it.
    std::unordered_map<const GumboNode*, std::size_t> indexOf;
    void noteLive(std::size_t index, DomNode* d) {
        Entry& e = order[index];
        e.live = d;
        std::size_t& end = e.parent == kNoEntry ? documentLiveChildEnd : order[e.parent].liveChildEnd;
        end = std::max<std::size_t>(end, e.node->index_within_parent + 1);
    }
    ~Parsed() {
        if (output)
            gumbo_destroy_output(&options(), output);
    }
};

// --- ScriptLoadCallback ------------------------------------------------------

DomDocument* ScriptLoadCallback::target() const {
    auto doc = document_.lock();
    return doc ? *doc : nullptr;
}

void ScriptLoadCallback::onLoaded(const std::string& url) {
    if (DomDocument* d = target())
        d->loadFinished(id_, &url);
}

void ScriptLoadCallback::onError() {
    if (DomDocument* d = target())
        d->loadFinished(id_, nullptr);
}

void ScriptLoadCallback::onTimeout() {
    if (DomDocument* d = target())
        d->loadFinished(id_, nullptr);
}

void DomDocumentHost::logError(const char* format, const char* text) {
    Logger::log(LOG_ERROR, format, text);
}

// --- DomDocument -------------------------------------------------------------

DomDocument::DomDocument() : self_(std::make_shared<DomDocument*>(this)) {
    document_ = newNode(DomNodeKind::Document);
}

DomDocument::~DomDocument() {
    // Callbacks still held by the network find no document from now on.
    self_.reset();
    // Lists of its nodes held by script are empty now.
    noteDomTreeChange();
    noteDomListChange();
}

DomNode* DomDocument::newNode(DomNodeKind kind) {
    nodes_.push_back(std::make_unique<DomNode>());
    DomNode* n = nodes_.back().get();
    n->kind = kind;
    return n;
}

void DomDocument::beginParse(DomDocumentHost* host, const std::string& url, std::string text) {
    if (begun_) {
        Logger::log(LOG_ERROR, "DomParser: a page was already loaded, %s ignored", url.c_str());
        return;
    }
    if (text.size() >= 0xFFFFFFF0u) {
        // gumbo keeps 32-bit offsets.
        Logger::log(LOG_ERROR, "DomParser: page %s too large (%zu bytes)", url.c_str(), text.size());
        text.clear();
    }
    begun_ = true;
    host_ = host;
    pageUrl_ = url;
    auto source = std::make_unique<Source>();
    source->page = true;
    source->lineStarts = lineStartsOf(text);
    sources_.push_back(std::move(source));
    segments_.push_back(Segment{0, text.size(), 0, 0});
    text_ = std::move(text);
    cursor_ = 0;
    // Text written before the page arrived waits for the first continuation.
    advance(kNoLimit, false);
}

void DomDocument::write(std::string_view text) {
    Logger::log(LOG_INFO, "write:> (%.*s)", static_cast<int>(text.size()), text.data());
    if (text.empty())
        return;
    pendingWrite_.append(text);
    hasPendingWrite_ = true;
    // The next list read queries again, which parses the markup first.
    noteDomListChange();
}

void DomDocument::resume(bool continueParsing) {
    if (!begun_)
        return; // written text waits for the page
    if (finished_) {
        if (hasPendingWrite_) {
            Logger::log(LOG_WARNING, "DomParser: write after the page was loaded is ignored");
            pendingWrite_.clear();
            hasPendingWrite_ = false;
        }
        return;
    }
    if (!continueParsing) {
        if (hasPendingWrite_)
            advance(cursor_);
        return;
    }
    if (depth_ > 0) {
        // A parse is running further up the stack; it goes on from there.
        continueRequested_ = true;
        return;
    }
    advance(kNoLimit);
}

void DomDocument::enableScripts() {
    if (scriptsEnabled_)
        return;
    scriptsEnabled_ = true;
    std::weak_ptr<DomDocument*> alive = self_;
    std::vector<std::uint64_t> ready;
    ready.swap(asyncReady_);
    for (std::uint64_t id : ready) {
        auto found = loads_.find(id);
        if (found == loads_.end())
            continue;
        const std::string url = found->second.url;
        runFetched(id, &url);
        if (alive.expired())
            return;
    }
    if (finished_) {
        runDeferred();
        return;
    }
    if (pendingScriptUrls_.empty() && ready.empty())
        return;
    std::vector<std::pair<std::uint64_t, std::string>> urls;
    urls.swap(pendingScriptUrls_);
    for (const auto& [id, url] : urls) {
        outstanding_.erase(std::remove(outstanding_.begin(), outstanding_.end(), id), outstanding_.end());
        runFetched(id, &url);
        if (alive.expired())
            return;
    }
    resume(true);
}

std::size_t DomDocument::pendingScripts() const {
    std::size_t n = 0;
    for (const auto& [id, load] : loads_)
        if (load.timing != ScriptTiming::Blocking)
            ++n;
    return n;
}

void DomDocument::loadFinished(std::uint64_t id, const std::string* url) {
    auto found = loads_.find(id);
    if (found == loads_.end() || found->second.done)
        return; // answered before, or stale
    std::weak_ptr<DomDocument*> alive = self_;
    ScriptLoad& load = found->second;
    if (load.timing != ScriptTiming::Blocking) {
        load.done = true;
        load.fetched = url != nullptr;
        if (url)
            load.url = *url;
        if (load.timing == ScriptTiming::Deferred) {
            runDeferred();
            return;
        }
        if (url && !scriptsEnabled_) {
            asyncReady_.push_back(id);
            return;
        }
        const std::string copy = load.url;
        runFetched(id, url ? &copy : nullptr);
        return;
    }
    auto it = std::find(outstanding_.begin(), outstanding_.end(), id);
    if (it == outstanding_.end() || finished_)
        return;
    if (url && !scriptsEnabled_) {
        // Runs when scripts are enabled; the parse stays paused until then.
        pendingScriptUrls_.emplace_back(id, *url);
        return;
    }
    outstanding_.erase(it);
    runFetched(id, url);
    if (alive.expired())
        return;
    resume(true);
}

void DomDocument::runFetched(std::uint64_t id, const std::string* url) {
    DomNode* element = nullptr;
    if (auto found = loads_.find(id); found != loads_.end()) {
        element = found->second.element;
        loads_.erase(found);
    }
    if (!host_)
        return;
    std::weak_ptr<DomDocument*> alive = self_;
    DomNode* previous = currentScript_;
    currentScript_ = element;
    if (url) {
        host_->runScriptUrl(*url);
        if (alive.expired())
            return;
    }
    // The element hears "load" or "error" with the script done.
    if (element && host_) {
        host_->pageScriptDone(url != nullptr);
        if (alive.expired())
            return;
    }
    currentScript_ = previous;
}

// Starts the fetch of a page script; true when the parser waits for it.
bool DomDocument::startExternal(DomNode* element, const std::string& src, bool async, bool defer) {
    if (src.empty()) {
        // Fetching "" would load the page itself as a script: nothing runs
        // and the element hears "error", as in browsers.
        if (element && host_) {
            DomNode* previous = currentScript_;
            currentScript_ = element;
            host_->pageScriptFailedLater();
            currentScript_ = previous;
        }
        return false;
    }
    if (!host_)
        return false;
    const ScriptTiming timing = async   ? ScriptTiming::Async
                                : defer ? ScriptTiming::Deferred
                                        : ScriptTiming::Blocking;
    const std::uint64_t id = nextLoadId_++;
    ScriptLoad load;
    load.element = element;
    load.timing = timing;
    loads_[id] = std::move(load);
    if (timing == ScriptTiming::Blocking)
        outstanding_.push_back(id);
    else if (timing == ScriptTiming::Deferred)
        deferred_.push_back(id);
    std::weak_ptr<DomDocument*> alive = self_;
    host_->loadScript(src, std::unique_ptr<ScriptLoadCallback>(new ScriptLoadCallback(self_, id)));
    if (alive.expired())
        return false;
    return timing == ScriptTiming::Blocking &&
           std::find(outstanding_.begin(), outstanding_.end(), id) != outstanding_.end();
}

// Once the page is parsed, its deferred scripts run in document order, each
// when it has arrived; then the page is reported loaded.
void DomDocument::runDeferred() {
    if (!finished_ || reported_)
        return;
    std::weak_ptr<DomDocument*> alive = self_;
    while (!deferred_.empty()) {
        const std::uint64_t id = deferred_.front();
        auto found = loads_.find(id);
        if (found != loads_.end()) {
            if (!found->second.done || (found->second.fetched && !scriptsEnabled_))
                return; // goes on when it arrives, or when scripts are enabled
        }
        deferred_.erase(deferred_.begin());
        if (found == loads_.end())
            continue;
        const bool fetched = found->second.fetched;
        const std::string url = found->second.url;
        runFetched(id, fetched ? &url : nullptr);
        if (alive.expired())
            return;
        if (reported_)
            return; // a nested run went on
    }
    reported_ = true;
    if (host_)
        host_->onDocumentLoaded();
}

void DomDocument::advance(std::size_t limit, bool spliceFirst) {
    std::weak_ptr<DomDocument*> alive = self_;
    ++depth_;
    runLoop(limit, spliceFirst);
    if (alive.expired())
        return;
    --depth_;
    while (depth_ == 0 && continueRequested_ && !finished_ && outstanding_.empty()) {
        continueRequested_ = false;
        ++depth_;
        runLoop(kNoLimit, true);
        if (alive.expired())
            return;
        --depth_;
    }
}

bool DomDocument::spliceWrite(std::size_t* limit) {
    if (!hasPendingWrite_)
        return false;
    std::string written;
    written.swap(pendingWrite_);
    hasPendingWrite_ = false;
    if (text_.size() + written.size() >= 0xFFFFFFF0u) {
        Logger::log(LOG_ERROR, "DomParser: written text dropped, the page would exceed 4 GB");
        return false;
    }
    const std::size_t at = cursor_;
    const std::size_t n = written.size();
    auto source = std::make_unique<Source>();
    source->lineStarts = lineStartsOf(written);
    const std::size_t sourceIndex = sources_.size();
    sources_.push_back(std::move(source));

    std::vector<Segment> out;
    out.reserve(segments_.size() + 2);
    bool inserted = false;
    for (const Segment& s : segments_) {
        if (s.start + s.length <= at) {
            out.push_back(s);
        } else if (s.start >= at) {
            if (!inserted) {
                out.push_back(Segment{at, n, sourceIndex, 0});
                inserted = true;
            }
            out.push_back(Segment{s.start + n, s.length, s.source, s.sourceStart});
        } else {
            std::size_t head = at - s.start;
            out.push_back(Segment{s.start, head, s.source, s.sourceStart});
            out.push_back(Segment{at, n, sourceIndex, 0});
            inserted = true;
            out.push_back(Segment{at + n, s.length - head, s.source, s.sourceStart + head});
        }
    }
    if (!inserted)
        out.push_back(Segment{at, n, sourceIndex, 0});
    segments_.swap(out);

    text_.insert(at, written);
    parsed_.reset();
    // The spliced text may leave elements open: later writes of this script
    // can no longer be placed without the parser.
    writeContext_ = WriteContext{};
    if (*limit != kNoLimit && *limit >= at)
        *limit += n;
    return true;
}

void DomDocument::takeWrite(std::size_t* limit) {
    if (!hasPendingWrite_)
        return;
    if (writeContext_.parent && !writeContext_.pageScript) {
        // Written by a grafted script: its place is only known in our tree.
        std::string written;
        written.swap(pendingWrite_);
        hasPendingWrite_ = false;
        if (!graftWrite(written, false))
            Logger::log(LOG_ERROR, "DomParser: written text could not be parsed");
        return;
    }
    if (writeContext_.graftable && graftWrite(pendingWrite_, true)) {
        pendingWrite_.clear();
        hasPendingWrite_ = false;
        return;
    }
    spliceWrite(limit);
}

bool DomDocument::graftWrite(const std::string& text, bool mustBeClean) {
    DomNode* parent = writeContext_.parent;
    if (!parent || !parent->canHaveChildren())
        return false;
    auto g = std::make_unique<Graft>();
    g->options.max_errors = mustBeClean ? 1 : 0;
    g->options.fragment_context = GUMBO_TAG_BODY;
    g->options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    if (!mustBeClean && parent->kind == DomNodeKind::Element) {
        // Best effort for markup written by written scripts: parse it as the
        // content of the element it goes into.
        g->options.fragment_context = parent->tag == GUMBO_TAG_UNKNOWN ? GUMBO_TAG_BODY : parent->tag;
        g->options.fragment_namespace = parent->ns;
    }
    g->input = text;
    limitNesting(g->input);
    g->output = gumbo_parse_with_options(&g->options, g->input.data(), g->input.size());
    if (!g->output || !g->output->root || g->output->root->type != GUMBO_NODE_ELEMENT)
        return false;
    const GumboNode* root = g->output->root;
    const GumboVector& top = root->v.element.children;
    if (mustBeClean) {
        if (g->output->errors.length > 0 || !isSelfContained(root))
            return false;
        if (writeContext_.head) {
            for (unsigned i = 0; i < top.length; ++i)
                if (!belongsInHead(static_cast<const GumboNode*>(top.data[i])))
                    return false;
        }
    }
    g->base = parent;
    for (unsigned i = top.length; i > 0; --i)
        g->todo.emplace_back(static_cast<GumboNode*>(top.data[i - 1]), parent);
    grafts_.push_back(std::move(g));
    ++graftCount_;
    return true;
}

bool DomDocument::joinTail(DomNode* parent, const char* text, bool whitespace) {
    if (!tail_)
        return false;
    if (tailParent_ != parent) {
        tail_ = nullptr;
        return false;
    }
    tail_->text += text;
    if (!whitespace)
        tail_->kind = DomNodeKind::Text;
    return true;
}

DomNode* DomDocument::noteScriptContext(const GumboNode* script) {
    writeContext_ = WriteContext{};
    auto found = keyed_.find(Key{static_cast<std::uint32_t>(script->v.element.start_pos.offset), 0,
                                 static_cast<std::uint16_t>(GUMBO_TAG_SCRIPT), CLS_ELEMENT});
    if (found == keyed_.end())
        return nullptr;
    DomNode* element = found->second;
    if (!element->parent)
        return element;
    writeContext_.parent = element->parent;
    writeContext_.pageScript = true;
    if (parsed_->looseFormatting < cursor_)
        return element;
    const GumboNode* p = script->parent;
    if (isHtmlElement(p, GUMBO_TAG_HEAD)) {
        writeContext_.head = true;
        p = p->parent;
    } else {
        while (p && isPlainContainer(p))
            p = p->parent;
    }
    writeContext_.graftable =
        isHtmlElement(p, GUMBO_TAG_HTML) && p->parent && p->parent->type == GUMBO_NODE_DOCUMENT;
    return element;
}

DomDocument::GraftStep DomDocument::stepGraft(std::size_t floor) {
    while (grafts_.size() > floor) {
        Graft& g = *grafts_.back();
        if (g.todo.empty()) {
            grafts_.pop_back();
            continue;
        }
        auto [n, parent] = g.todo.back();
        g.todo.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) {
            const bool textual = n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE;
            if (textual && joinTail(parent, n->v.text.text, n->type == GUMBO_NODE_WHITESPACE))
                return GraftStep::Stepped;
            tail_ = nullptr;
            DomNode* d = newNode(kindOf(n->type));
            d->text = n->v.text.text;
            parent->append(d);
            if (textual && g.todo.empty() && parent == g.base) {
                tail_ = d;
                tailParent_ = parent;
                tailOffset_ = cursor_;
            }
            return GraftStep::Stepped;
        }
        tail_ = nullptr;
        const GumboElement& e = n->v.element;
        DomNode* d = newNode(kindOf(n->type));
        d->tag = e.tag;
        d->ns = e.tag_namespace;
        keepUnknownTagName(d, e);
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const GumboAttribute* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            d->attributes.push_back(DomAttribute{a->name, a->value});
        }
        parent->append(d);
        if (!(n->type == GUMBO_NODE_ELEMENT && e.tag == GUMBO_TAG_SCRIPT &&
              e.tag_namespace == GUMBO_NAMESPACE_HTML)) {
            for (unsigned i = e.children.length; i > 0; --i)
                g.todo.emplace_back(static_cast<GumboNode*>(e.children.data[i - 1]), d);
            return GraftStep::Stepped;
        }

        // A written script: its text comes with it, then it runs before
        // anything written after it is copied.
        std::vector<std::pair<std::string, int>> inline_;
        for (unsigned i = 0; i < e.children.length; ++i) {
            const GumboNode* c = static_cast<const GumboNode*>(e.children.data[i]);
            if (c->type != GUMBO_NODE_TEXT && c->type != GUMBO_NODE_WHITESPACE)
                continue;
            DomNode* t = newNode(kindOf(c->type));
            t->text = c->v.text.text;
            d->append(t);
            // Written text counts its lines from 0.
            inline_.emplace_back(c->v.text.text, static_cast<int>(c->v.text.start_pos.line) - 1);
        }
        if (!isClassicScript(e))
            return GraftStep::Stepped;
        const GumboAttribute* srcAttr = gumbo_get_attribute(&e.attributes, "src");
        std::string src = srcAttr ? srcAttr->value : "";
        writeContext_ = WriteContext{};
        writeContext_.parent = parent;
        std::weak_ptr<DomDocument*> alive = self_;
        d->scriptStarted = true;
        if (srcAttr) {
            const bool async = gumbo_get_attribute(&e.attributes, "async") != nullptr;
            const bool defer = gumbo_get_attribute(&e.attributes, "defer") != nullptr;
            startExternal(d, src, async, defer);
            if (alive.expired())
                return GraftStep::Stop;
            return GraftStep::Stepped; // the loop waits while it is outstanding
        }
        for (const auto& [source, line] : inline_) {
            DomNode* previous = currentScript_;
            currentScript_ = d;
            if (host_)
                host_->runInlineScript(source, pageUrl_, line);
            if (alive.expired())
                return GraftStep::Stop;
            currentScript_ = previous;
            if (finished_)
                return GraftStep::Stop;
        }
        return GraftStep::Stepped;
    }
    return GraftStep::None;
}

void DomDocument::ensureParsed() {
    if (parsed_)
        return;
    parsed_ = std::make_unique<Parsed>();
    ++parseCount_;
    parsed_->input = text_;
    limitNesting(parsed_->input);
    parsed_->output = gumbo_parse_with_options(&options(), parsed_->input.data(), parsed_->input.size());
    if (!parsed_->output)
        return;
    // The doctype leads the text: the page's scripts see it while it parses.
    const GumboDocument& doc = parsed_->output->document->v.document;
    if (doc.has_doctype && doc.name)
        doctypeName_ = doc.name;
    std::vector<GumboNode*> stack{parsed_->output->document};
    while (!stack.empty()) {
        GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_SCRIPT &&
            n->v.element.original_end_tag.length > 0 && n->v.element.original_tag.length > 0) {
            const GumboElement& e = n->v.element;
            parsed_->scripts.push_back(
                ScriptSpot{e.start_pos.offset, e.end_pos.offset + e.original_end_tag.length, n});
        }
        if (n->type == GUMBO_NODE_ELEMENT && isFormattingTag(n->v.element.tag) &&
            !closedByOwnEndTag(n->v.element)) {
            parsed_->looseFormatting =
                std::min<std::size_t>(parsed_->looseFormatting, n->v.element.start_pos.offset);
        }
        if (const GumboVector* c = childrenOf(n)) {
            for (unsigned i = c->length; i > 0; --i)
                stack.push_back(static_cast<GumboNode*>(c->data[i - 1]));
        }
    }
    std::sort(parsed_->scripts.begin(), parsed_->scripts.end(),
              [](const ScriptSpot& a, const ScriptSpot& b) { return a.start < b.start; });
}

const DomDocument::ScriptSpot* DomDocument::nextScript() const {
    // A script whose end tag lies after the cursor has not run yet (its start
    // may lie before it when written text ended inside it); the first such by
    // start is next. Scripts are sorted by start and the cursor only moves
    // on within a parse, so those passed at the front are skipped for good.
    const auto& scripts = parsed_->scripts;
    std::size_t& first = parsed_->firstUnrun;
    while (first < scripts.size() && scripts[first].end <= cursor_)
        ++first;
    for (std::size_t i = first; i < scripts.size(); ++i)
        if (scripts[i].end > cursor_)
            return &scripts[i];
    return nullptr;
}

void DomDocument::runLoop(std::size_t limit, bool spliceFirst) {
    std::weak_ptr<DomDocument*> alive = self_;
    // A flush runs only what is written from here on, not the grafts of the
    // scripts it is called from.
    const std::size_t floor = limit == kNoLimit ? 0 : grafts_.size();
    for (bool first = true;; first = false) {
        if (finished_ || !begun_)
            return;
        if (!first || spliceFirst)
            takeWrite(&limit);
        if (limit == kNoLimit && !outstanding_.empty())
            return; // waits for a fetched script
        if (grafts_.size() > floor) {
            if (!outstanding_.empty())
                return;
            GraftStep step = stepGraft(floor);
            if (step == GraftStep::Stop)
                return;
            if (step == GraftStep::Stepped)
                continue;
        }
        ensureParsed();
        if (!parsed_->output) {
            Logger::log(LOG_ERROR, "DomParser: gumbo could not parse %s", pageUrl_.c_str());
            finish();
            return;
        }
        const std::size_t stop = limit == kNoLimit ? text_.size() : std::min(limit, text_.size());
        const ScriptSpot* spot = nextScript();
        if (!spot || spot->end > stop) {
            if (limit == kNoLimit) {
                finish();
            } else {
                merge(stop, false);
                cursor_ = std::max(cursor_, stop);
            }
            return;
        }

        // What the script step needs, copied before anything can change the text.
        const std::size_t end = spot->end;
        const GumboElement& element = spot->node->v.element;
        const GumboAttribute* srcAttr = gumbo_get_attribute(&element.attributes, "src");
        bool external = srcAttr != nullptr;
        std::string src = srcAttr ? srcAttr->value : "";
        const bool async = gumbo_get_attribute(&element.attributes, "async") != nullptr;
        const bool defer = gumbo_get_attribute(&element.attributes, "defer") != nullptr;
        std::vector<std::pair<std::string, int>> inline_;
        if (!external) {
            for (unsigned i = 0; i < element.children.length; ++i) {
                const GumboNode* c = static_cast<const GumboNode*>(element.children.data[i]);
                if (c->type == GUMBO_NODE_TEXT)
                    inline_.emplace_back(c->v.text.text, lineAt(c->v.text.start_pos.offset));
            }
        }
        const bool runnable = isClassicScript(element);
        merge(end, false);
        cursor_ = end;
        if (!runnable)
            continue; // its text stays in the tree for the page to read
        DomNode* scriptElement = noteScriptContext(spot->node);

        if (scriptElement)
            scriptElement->scriptStarted = true;
        if (external) {
            const bool waits = startExternal(scriptElement, src, async, defer);
            if (alive.expired())
                return;
            if (waits)
                return;
            continue; // runs later, or was answered at once
        }
        for (const auto& [source, line] : inline_) {
            DomNode* previous = currentScript_;
            currentScript_ = scriptElement;
            if (host_)
                host_->runInlineScript(source, pageUrl_, line);
            if (alive.expired())
                return;
            currentScript_ = previous;
            if (finished_)
                return;
        }
    }
}

int DomDocument::lineAt(std::size_t offset) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), offset,
                               [](std::size_t o, const Segment& s) { return o < s.start; });
    if (it == segments_.begin())
        return 1;
    const Segment& s = *(it - 1);
    const Source& src = *sources_[s.source];
    std::size_t within = s.sourceStart + std::min(offset - s.start, s.length);
    auto ls =
        std::upper_bound(src.lineStarts.begin(), src.lineStarts.end(), static_cast<std::uint32_t>(within));
    int line = static_cast<int>(ls - src.lineStarts.begin()) - 1;
    // Page lines count from 1 (as gumbo counts them); written text from 0.
    return src.page ? line + 1 : line;
}

void DomDocument::merge(std::size_t limit, bool final) {
    GumboOutput* out = parsed_->output;
    if (!out)
        return;
    GumboNode* qdoc = out->document;
    Parsed& p = *parsed_;
    const std::size_t previous = cursor_;
    const auto attributeInRange = [&](const GumboAttribute* a, std::size_t from) {
        std::size_t at = a->name_start.offset;
        return at >= from && (final || at < limit);
    };
    // Attributes that lie in this merge's range and that the node (or
    // script) does not have yet: a second html or body tag, or the rest of a
    // start tag that the previous limit cut.
    const auto addNewAttributes = [&](const GumboNode* n, DomNode* d) {
        const GumboVector& attrs = n->v.element.attributes;
        for (unsigned i = 0; i < attrs.length; ++i) {
            const GumboAttribute* a = static_cast<const GumboAttribute*>(attrs.data[i]);
            if (attributeInRange(a, previous) && !d->findAttribute(a->name)) {
                d->attributes.push_back(DomAttribute{a->name, a->value});
            }
        }
    };
    const auto hasAttributeBeyond = [&](const GumboNode* n) {
        const GumboVector& attrs = n->v.element.attributes;
        for (unsigned i = 0; i < attrs.length; ++i)
            if (!final && static_cast<const GumboAttribute*>(attrs.data[i])->name_start.offset >= limit)
                return true;
        return false;
    };

    if (!p.keyed) {
        // First merge of this parse. Key every node (source offset, kind,
        // tag, and which occurrence of that triple in document order: clones
        // made by gumbo share the offset of their original) and find those
        // copied by merges of earlier parses; they get this parse's text and
        // attributes. The keys and the walk are kept for the later merges of
        // the same parse, which then only look at what is still missing, so
        // a page of many scripts is walked once, not once per script.
        p.keyed = true;
        p.order.reserve(4096);
        std::unordered_map<Key, std::uint32_t, KeyHash> occurrences;
        std::vector<std::pair<GumboNode*, std::size_t>> stack;
        if (const GumboVector* c = childrenOf(qdoc)) {
            for (unsigned i = c->length; i > 0; --i)
                stack.emplace_back(static_cast<GumboNode*>(c->data[i - 1]), Parsed::kNoEntry);
        }
        while (!stack.empty()) {
            auto [n, parentIndex] = stack.back();
            stack.pop_back();
            Key base{static_cast<std::uint32_t>(startOffset(n)), 0,
                     static_cast<std::uint16_t>(keyClass(n) == CLS_ELEMENT ? n->v.element.tag : 0),
                     keyClass(n)};
            Key key = base;
            key.occurrence = occurrences[base]++;
            const std::size_t index = p.order.size();
            p.order.push_back(Parsed::Entry{n, key, parentIndex});
            auto found = keyed_.find(key);
            if (found != keyed_.end()) {
                DomNode* d = found->second;
                p.noteLive(index, d);
                if (key.cls == CLS_TEXT) {
                    auto prefix = textPrefix_.find(d);
                    if (prefix == textPrefix_.end()) {
                        DomNodeKind k = kindOf(n->type);
                        if (d->kind != k)
                            d->kind = k;
                        if (d->text != n->v.text.text)
                            d->text = n->v.text.text;
                    } else {
                        std::string joined = prefix->second + n->v.text.text;
                        if (d->text != joined)
                            d->text = std::move(joined);
                    }
                } else if (key.cls == CLS_ELEMENT) {
                    addNewAttributes(n, d);
                    if (d->is(GUMBO_TAG_HTML) || d->is(GUMBO_TAG_BODY) || hasAttributeBeyond(n))
                        p.attributeWatch.emplace_back(n, d);
                }
            } else {
                p.pending.push_back(index);
            }
            if (const GumboVector* c = childrenOf(n)) {
                for (unsigned i = c->length; i > 0; --i)
                    stack.emplace_back(static_cast<GumboNode*>(c->data[i - 1]), index);
            }
        }
        std::stable_sort(p.pending.begin(), p.pending.end(), [&p](std::size_t a, std::size_t b) {
            return p.order[a].key.offset < p.order[b].key.offset;
        });
    } else {
        for (auto& [n, d] : p.attributeWatch)
            addNewAttributes(n, d);
    }

    // Copy the missing nodes that start before the limit and whose parent we
    // have. Missing nodes wait sorted by source offset, so a merge looks only
    // at the ones it copies; a node whose parent comes later in that order (a
    // clone the parser made of an earlier element) waits until its parent is
    // there.
    const auto create = [&](std::size_t index) {
        const Parsed::Entry& e = p.order[index];
        GumboNode* n = e.node;
        DomNode* parent = e.parent == Parsed::kNoEntry ? document_ : p.order[e.parent].live;
        if (!parent)
            return false;
        if (tail_) {
            // Page text right after grafted text is the same text node.
            DomNode* tail = tail_;
            tail_ = nullptr;
            if (e.key.cls == CLS_TEXT && kindOf(n->type) != DomNodeKind::CData && parent == tailParent_ &&
                e.key.offset == tailOffset_ && tail->parent == parent) {
                textPrefix_[tail] = tail->text;
                tail->text += n->v.text.text;
                if (n->type == GUMBO_NODE_TEXT)
                    tail->kind = DomNodeKind::Text;
                keyed_[e.key] = tail;
                p.noteLive(index, tail);
                return true;
            }
        }

        DomNode* d = newNode(kindOf(n->type));
        if (e.key.cls == CLS_ELEMENT) {
            d->tag = n->v.element.tag;
            d->ns = n->v.element.tag_namespace;
            keepUnknownTagName(d, n->v.element);
            const GumboVector& attrs = n->v.element.attributes;
            for (unsigned i = 0; i < attrs.length; ++i) {
                const GumboAttribute* a = static_cast<const GumboAttribute*>(attrs.data[i]);
                if (attributeInRange(a, 0))
                    d->attributes.push_back(DomAttribute{a->name, a->value});
            }
        } else {
            d->text = n->v.text.text;
        }

        // Before the first following sibling already in the tree under the
        // same parent (text fostered in front of a table), else last.
        const GumboNode* qp = n->parent;
        DomNode* before = nullptr;
        const GumboVector* siblings = childrenOf(qp);
        const std::size_t childEnd =
            e.parent == Parsed::kNoEntry ? p.documentLiveChildEnd : p.order[e.parent].liveChildEnd;
        if (siblings && childEnd > n->index_within_parent + 1) {
            if (p.indexOf.empty()) {
                for (std::size_t i = 0; i < p.order.size(); ++i)
                    p.indexOf.emplace(p.order[i].node, i);
            }
            const std::size_t stop = std::min<std::size_t>(childEnd, siblings->length);
            for (std::size_t i = n->index_within_parent + 1; i < stop && !before; ++i) {
                auto at = p.indexOf.find(static_cast<const GumboNode*>(siblings->data[i]));
                if (at == p.indexOf.end())
                    continue;
                const Parsed::Entry& sibling = p.order[at->second];
                if (sibling.live && sibling.live->parent == parent)
                    before = sibling.live;
            }
        }
        if (before) {
            parent->insertAt(d, static_cast<std::size_t>(before->indexInParent()));
        } else {
            parent->append(d);
        }
        keyed_[e.key] = d;
        p.noteLive(index, d);
        if (e.key.cls == CLS_ELEMENT &&
            (d->is(GUMBO_TAG_HTML) || d->is(GUMBO_TAG_BODY) || hasAttributeBeyond(n)))
            p.attributeWatch.emplace_back(n, d);
        if (!root_ && qp == qdoc && d->is(GUMBO_TAG_HTML))
            root_ = d;
        return true;
    };

    std::vector<std::size_t> retry;
    for (std::size_t index : p.orphans)
        if (!create(index))
            retry.push_back(index);
    p.orphans.clear();
    while (p.pendingBegin < p.pending.size()) {
        const std::size_t index = p.pending[p.pendingBegin];
        if (!final && p.order[index].key.offset >= limit)
            break;
        ++p.pendingBegin;
        if (!create(index))
            retry.push_back(index);
    }
    // Entry indices are document order: parents before their children.
    std::sort(retry.begin(), retry.end());
    for (bool progress = true; progress && !retry.empty();) {
        progress = false;
        std::vector<std::size_t> left;
        for (std::size_t index : retry) {
            if (create(index))
                progress = true;
            else
                left.push_back(index);
        }
        retry.swap(left);
    }
    p.orphans.swap(retry);
}

void DomDocument::finish() {
    if (parsed_ && parsed_->output) {
        merge(kNoLimit, true);
        const GumboDocument& doc = parsed_->output->document->v.document;
        doctypeName_ = doc.has_doctype && doc.name ? doc.name : "";
    }
    cursor_ = text_.size();
    finished_ = true;
    parsed_.reset();
    std::string().swap(text_);
    keyed_.clear();
    textPrefix_.clear();
    tail_ = nullptr;
    writeContext_ = WriteContext{};
    std::weak_ptr<DomDocument*> alive = self_;
    if (host_)
        host_->onDocumentParsed();
    if (alive.expired())
        return;
    runDeferred();
}

// --- queries -----------------------------------------------------------------

bool DomDocument::isInDocument(const DomNode* node) const {
    return node && root_ && root_->isInclusiveAncestorOf(node);
}

template <class Match> void DomDocument::collect(std::vector<DomNode*>& out, Match&& match, bool firstOnly) {
    flush();
    if (root_)
        collectBelow(root_, out, match, firstOnly);
}

// The elements below `top` in document order that `match`.
template <class Match>
void DomDocument::collectBelow(const DomNode* top, std::vector<DomNode*>& out, Match&& match,
                               bool firstOnly) {
    forEachElementBelow(top, [&](DomNode* n) {
        if (!match(n))
            return true;
        out.push_back(n);
        return !firstOnly;
    });
}

// Below `scope` (an element), or in the whole document, the root element
// included, as browsers search it.
template <class Match>
void DomDocument::collectIn(const DomNode* scope, std::vector<DomNode*>& out, Match&& match) {
    flush();
    const DomNode* top = scope ? scope : document_;
    if (top && top->kind != DomNodeKind::Template)
        collectBelow(top, out, match, false);
}

std::vector<DomNode*> DomDocument::getElementsByTagName(std::string_view name, const DomNode* scope) {
    std::vector<DomNode*> out;
    if (name == "*") {
        collectIn(scope, out, [](const DomNode*) { return true; });
        return out;
    }
    // An HTML element's name is matched in any case, another's as written.
    collectIn(scope, out, [name](const DomNode* n) {
        return n->ns == GUMBO_NAMESPACE_HTML ? asciiEqualIgnoreCase(n->localName(), name)
                                             : n->localName() == name;
    });
    return out;
}

std::vector<DomNode*> DomDocument::getElementsByName(std::string_view name) {
    std::vector<DomNode*> out;
    collect(
        out,
        [name](const DomNode* n) {
            const std::string* v = n->attribute("name");
            return v && *v == name;
        },
        false);
    return out;
}

std::vector<DomNode*> DomDocument::getElementsByClassName(std::string_view names, const DomNode* scope) {
    std::vector<DomNode*> out;
    std::vector<std::string_view> wanted = splitSpaces(names);
    if (wanted.empty())
        return out;
    collectIn(scope, out, [&wanted](const DomNode* n) {
        const std::string* v = n->attribute("class");
        if (!v)
            return false;
        std::vector<std::string_view> have = splitSpaces(*v);
        for (std::string_view w : wanted) {
            if (std::find(have.begin(), have.end(), w) == have.end())
                return false;
        }
        return true;
    });
    return out;
}

bool DomDocument::selectorQuery(std::string_view selectors, const DomNode* scope, std::vector<DomNode*>& out,
                                bool firstOnly) {
    std::shared_ptr<const SelectorList> list = SelectorList::parseShared(selectors);
    if (!list)
        return false;
    flush();
    const DomNode* top = scope ? scope : document_;
    // Below a template lies its content, which is not its children.
    if (top && top->kind != DomNodeKind::Template)
        list->select(top, out, firstOnly);
    return true;
}

std::optional<std::vector<DomNode*>> DomDocument::querySelectorAll(std::string_view selectors,
                                                                   const DomNode* scope) {
    std::vector<DomNode*> out;
    if (!selectorQuery(selectors, scope, out, false)) {
        Logger::log(LOG_ERROR, "DomParser::querySelectorAll: selectors [%.*s] not support",
                    static_cast<int>(selectors.size()), selectors.data());
        return std::nullopt;
    }
    return out;
}

std::optional<DomNode*> DomDocument::querySelector(std::string_view selectors, const DomNode* scope) {
    std::vector<DomNode*> out;
    if (!selectorQuery(selectors, scope, out, true))
        return std::nullopt;
    return out.empty() ? nullptr : out.front();
}

std::optional<bool> DomDocument::matches(const DomNode* element, std::string_view selectors) {
    std::shared_ptr<const SelectorList> list = SelectorList::parseShared(selectors);
    if (!list)
        return std::nullopt;
    flush();
    return list->matches(element);
}

std::optional<DomNode*> DomDocument::closest(DomNode* element, std::string_view selectors) {
    std::shared_ptr<const SelectorList> list = SelectorList::parseShared(selectors);
    if (!list)
        return std::nullopt;
    flush();
    SelectorMatchCache cache;
    // Up to the root of the element's tree; a template's content ends below
    // the template.
    for (DomNode* n = element; n && n->isElement(); n = n->parent) {
        if (list->matches(n, cache))
            return n;
        if (n->parent && n->parent->kind == DomNodeKind::Template)
            break;
    }
    return nullptr;
}

DomNode* DomDocument::getElementById(std::string_view id) {
    std::vector<DomNode*> out;
    collect(
        out,
        [id](const DomNode* n) {
            const std::string* v = n->attribute("id");
            return v && *v == id;
        },
        true);
    return out.empty() ? nullptr : out.front();
}

std::vector<std::string> DomDocument::elementIds() {
    std::vector<DomNode*> found;
    collect(
        found,
        [](const DomNode* n) {
            const std::string* v = n->attribute("id");
            return v && !v->empty();
        },
        false);
    std::vector<std::string> out;
    out.reserve(found.size());
    for (const DomNode* n : found)
        out.push_back(*n->attribute("id"));
    return out;
}

DomNode* DomDocument::createElement(std::string_view tagName) {
    if (!begun_)
        return nullptr;
    DomNode* n = newNode(DomNodeKind::Element);
    n->tag = gumbo_tagn_enum(tagName.data(), static_cast<unsigned>(tagName.size()));
    n->ns = GUMBO_NAMESPACE_HTML;
    // gumbo has no number for this tag: the name stays with the node.
    if (n->tag == GUMBO_TAG_UNKNOWN)
        n->text = asciiLower(tagName);
    return n;
}

DomNode* DomDocument::createTextNode(std::string_view data) {
    if (!begun_)
        return nullptr;
    DomNode* n = newNode(DomNodeKind::Text);
    n->text = std::string(data);
    return n;
}

// --- edits -------------------------------------------------------------------

namespace {
bool acceptsChild(const DomNode* parent, const DomNode* child, const char* op) {
    if (!parent->canHaveChildren() || child->kind == DomNodeKind::Document) {
        Logger::log(LOG_ERROR, "DomParser::%s: node cannot take that child", op);
        return false;
    }
    if (child->isInclusiveAncestorOf(parent)) {
        Logger::log(LOG_ERROR, "DomParser::%s: a node cannot be put inside itself", op);
        return false;
    }
    return true;
}
} // namespace

bool DomDocument::appendChild(DomNode* parent, DomNode* child) {
    if (!parent || !child)
        return false;
    flush();
    if (!acceptsChild(parent, child, "appendChild"))
        return false;
    child->detach();
    parent->append(child);
    return true;
}

bool DomDocument::insertBefore(DomNode* parent, DomNode* child, DomNode* reference) {
    if (!parent || !child)
        return false;
    flush();
    if (!acceptsChild(parent, child, "insertBefore"))
        return false;
    if (reference == child)
        return child->parent == parent ? true : appendChild(parent, child);
    child->detach();
    if (reference && reference->parent == parent) {
        parent->insertAt(child, static_cast<std::size_t>(reference->indexInParent()));
    } else {
        parent->append(child);
    }
    return true;
}

bool DomDocument::removeChild(DomNode* child) {
    if (!child)
        return false;
    flush();
    if (!child->parent)
        return false;
    child->detach();
    return true;
}

bool DomDocument::contains(const DomNode* node, const DomNode* other) {
    if (!node || !other)
        return false;
    flush();
    return node != other && node->isInclusiveAncestorOf(other);
}

namespace {
// The attributes the class, id and name queries read.
bool changesLists(std::string_view lowered) {
    return lowered == "class" || lowered == "id" || lowered == "name";
}
} // namespace

void DomDocument::setAttribute(DomNode* element, std::string_view name, std::string_view value) {
    if (!element)
        return;
    flush();
    if (!element->isElement())
        return;
    std::string lowered = asciiLower(name);
    noteDomTreeChange();
    if (changesLists(lowered))
        noteDomListChange();
    if (DomAttribute* a = element->findAttribute(lowered)) {
        a->value.assign(value);
    } else {
        element->attributes.push_back(DomAttribute{std::move(lowered), std::string(value)});
    }
}

void DomDocument::removeAttribute(DomNode* element, std::string_view name) {
    if (!element)
        return;
    flush();
    if (!element->isElement())
        return;
    std::string lowered = asciiLower(name);
    auto& attrs = element->attributes;
    for (auto it = attrs.begin(); it != attrs.end(); ++it) {
        if (asciiEqualIgnoreCase(it->name, lowered)) {
            noteDomTreeChange();
            if (changesLists(lowered))
                noteDomListChange();
            attrs.erase(it);
            return;
        }
    }
}

} // namespace nimbo
