#include "engine/services/dom/Selectors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "engine/services/dom/NestingLimit.h"
#include "platform/foundation/Utf8.h"

namespace nimbo {

namespace {

enum class SimpleKind : std::uint8_t { Type, Id, Class, Attribute, FirstChild, LastChild, NthChild, Not };
enum class AttributeOp : std::uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };

struct Simple {
    SimpleKind kind = SimpleKind::Type;
    std::string name; // type (lower-cased), id, class, attribute name
    // A type's tag, so that most elements are told apart by a number;
    // GUMBO_TAG_UNKNOWN for a name gumbo does not know (compared as text).
    GumboTag tag = GUMBO_TAG_UNKNOWN;
    std::string value; // attribute value
    AttributeOp op = AttributeOp::Exists;
    bool ignoreCase = false;
    // The attribute is one whose value an HTML document compares without
    // case on HTML elements.
    bool htmlIgnoresCase = false;
    long long a = 0, b = 0;              // :nth-child(an+b)
    std::unique_ptr<SelectorList> inner; // :not(...)
};

struct Compound {
    // How this compound relates to the one on its left: ' ' descendant,
    // '>' child, '+' next sibling, '~' later sibling; 0 for the leftmost.
    char combinator = 0;
    std::vector<Simple> simples; // empty: the universal selector alone
};

// The attributes whose values an HTML document matches without regard to
// ASCII case on HTML elements (sorted).
constexpr std::array<std::string_view, 46> kCaseInsensitiveValues = {
    "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
    "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
    "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
    "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
    "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
    "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
    "type",       "valign",         "valuetype", "vlink"};
static_assert(std::is_sorted(kCaseInsensitiveValues.begin(), kCaseInsensitiveValues.end()));

bool htmlIgnoresCase(std::string_view name) {
    const std::string lower = asciiLower(name);
    return std::binary_search(kCaseInsensitiveValues.begin(), kCaseInsensitiveValues.end(), lower);
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-';
}

// Where a comment stood. Every U+0000 of the text is U+FFFD by then, so the
// byte stands for nothing else: a comment ends the token before it and is
// no whitespace ("#p/**/1" is a hash and a number, "div/**/.a" is div.a).
constexpr char kComment = '\0';

bool isBlank(char c) {
    return isAsciiSpace(c) || c == kComment;
}

// The text as the CSS tokenizer reads it: CR LF, CR and FF are LF, U+0000
// is U+FFFD, and each comment (outside strings) is one kComment.
std::string preprocess(std::string_view text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            lines += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\f') {
            lines += '\n';
        } else if (c == '\0') {
            platform::utf8::append(lines, platform::utf8::kReplacement);
        } else {
            lines += c;
        }
    }
    std::string out;
    out.reserve(lines.size());
    char quote = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const char c = lines[i];
        if (c == '\\' && i + 1 < lines.size()) {
            out += c;
            out += lines[++i];
            continue;
        }
        if (quote) {
            if (c == quote || c == '\n') // a newline ends a string unclosed
                quote = 0;
            out += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '/' && i + 1 < lines.size() && lines[i + 1] == '*') {
            const std::size_t end = lines.find("*/", i + 2);
            i = end == std::string::npos ? lines.size() : end + 1;
            out += kComment;
            continue;
        }
        out += c;
    }
    return out;
}

// A surrogate code point as the page's strings carry it when it stands
// alone (three bytes ED A0..BF xx).
bool surrogateAt(std::string_view s, std::size_t at) {
    return at + 2 < s.size() && static_cast<unsigned char>(s[at]) == 0xED &&
           (static_cast<unsigned char>(s[at + 1]) & 0xE0) == 0xA0;
}

bool isElementNode(const DomNode* n) {
    return n->kind == DomNodeKind::Element || n->kind == DomNodeKind::Template;
}

// The parent as a selector sees it: a template's content has none.
const DomNode* parentElement(const DomNode* e) {
    const DomNode* p = e->parent;
    return p && p->kind == DomNodeKind::Element ? p : nullptr;
}

bool containsWord(std::string_view list, std::string_view word, bool ignoreCase) {
    for (std::string_view w : splitSpaces(list))
        if (ignoreCase ? asciiEqualIgnoreCase(w, word) : w == word)
            return true;
    return false;
}

bool equalText(std::string_view a, std::string_view b, bool ignoreCase) {
    return ignoreCase ? asciiEqualIgnoreCase(a, b) : a == b;
}

bool matchAttribute(const Simple& s, const DomNode* e) {
    const DomAttribute* attribute = e->findAttribute(s.name);
    if (!attribute)
        return false;
    const std::string_view have = attribute->value;
    const std::string_view want = s.value;
    const bool ic = s.ignoreCase || (s.htmlIgnoresCase && e->ns == GUMBO_NAMESPACE_HTML);
    switch (s.op) {
    case AttributeOp::Exists:
        return true;
    case AttributeOp::Equals:
        return equalText(have, want, ic);
    case AttributeOp::Includes:
        for (char c : want)
            if (isAsciiSpace(c))
                return false;
        return !want.empty() && containsWord(have, want, ic);
    case AttributeOp::DashMatch:
        return equalText(have, want, ic) || (have.size() > want.size() && have[want.size()] == '-' &&
                                             equalText(have.substr(0, want.size()), want, ic));
    case AttributeOp::Prefix:
        return !want.empty() && have.size() >= want.size() &&
               equalText(have.substr(0, want.size()), want, ic);
    case AttributeOp::Suffix:
        return !want.empty() && have.size() >= want.size() &&
               equalText(have.substr(have.size() - want.size()), want, ic);
    case AttributeOp::Substring:
        if (want.empty() || have.size() < want.size())
            return false;
        for (std::size_t i = 0; i + want.size() <= have.size(); ++i)
            if (equalText(have.substr(i, want.size()), want, ic))
                return true;
        return false;
    }
    return false;
}

// How a match failed, so that the loops over ancestors and earlier siblings
// stop as soon as no further candidate can do: a chain whose left part
// found no ancestor fails for every ancestor higher up, and one that found
// no earlier sibling fails for every other sibling too (they share parent
// and ancestors).
enum class Result : std::uint8_t { Matches, FailsLocally, FailsAllSiblings, FailsCompletely };

} // namespace

struct SelectorList::Complex {
    std::vector<Compound> compounds; // left to right
};

struct SelectorMatchCache::State {
    struct Siblings {
        std::uint32_t index = 1; // 1-based among the parent's elements
        std::uint32_t count = 1; // the parent's elements
        const DomNode* previous = nullptr;
    };
    // Where the last element asked about stands among its parent's
    // children. A query asks about siblings mostly in order, so the element
    // next to the last one is looked for first; one asked out of order is
    // looked up in an index made the first time one is.
    struct Elements {
        std::size_t child = 0;   // position among the children
        std::uint32_t index = 0; // 1-based among the elements; 0: none yet
        std::uint32_t count = 0; // the elements; 0: not counted yet
        std::unordered_map<const DomNode*, std::pair<std::size_t, std::uint32_t>> positions;
    };
    std::unordered_map<const DomNode*, Elements> parents;
    const DomNode* lastParent = nullptr;
    Elements* lastElements = nullptr;

    Elements& elementsOf(const DomNode* parent) {
        if (parent != lastParent) {
            lastParent = parent;
            lastElements = &parents[parent];
        }
        return *lastElements;
    }

    // Finds `e` among the children of its parent, as `of` records it.
    static void locate(const DomNode* e, Elements& of) {
        const std::vector<DomNode*>& kids = e->parent->children;
        if (of.index && kids[of.child] == e)
            return;
        // The next element after the last one (the first, at first).
        std::size_t next = of.index ? of.child + 1 : 0;
        while (next < kids.size() && !isElementNode(kids[next]))
            ++next;
        if (next < kids.size() && kids[next] == e) {
            of.child = next;
            ++of.index;
            return;
        }
        if (of.index > 1) {
            std::size_t at = of.child;
            while (at > 0 && !isElementNode(kids[--at])) {
            }
            if (kids[at] == e) {
                of.child = at;
                --of.index;
                return;
            }
        }
        if (of.positions.empty()) {
            std::uint32_t index = 0;
            for (std::size_t i = 0; i < kids.size(); ++i)
                if (isElementNode(kids[i]))
                    of.positions.emplace(kids[i], std::make_pair(i, ++index));
        }
        const auto& [child, index] = of.positions.at(e);
        of.child = child;
        of.index = index;
    }

    // The element a query's walk is at, and where it stands: the walk counts
    // as it goes (count 0: not counted yet, done here when asked for).
    const DomNode* current = nullptr;
    Siblings currentAt;

    Siblings siblingsOf(const DomNode* e) {
        if (e == current) {
            if (!currentAt.count && e->parent)
                for (const DomNode* n : e->parent->children)
                    currentAt.count += isElementNode(n);
            return currentAt;
        }
        if (!e->parent)
            return {};
        Elements& of = elementsOf(e->parent);
        locate(e, of);
        const std::vector<DomNode*>& kids = e->parent->children;
        if (!of.count)
            for (const DomNode* n : kids)
                of.count += isElementNode(n);
        const DomNode* previous = nullptr;
        for (std::size_t at = of.child; at > 0 && !previous;)
            if (isElementNode(kids[--at]))
                previous = kids[at];
        return {of.index, of.count, previous};
    }

    // What a walk up the ancestors (or back through the earlier siblings)
    // of a node found for the compounds left of one combinator.
    struct WalkKey {
        const SelectorList::Complex* complex;
        std::size_t level;
        const DomNode* node;
        bool operator==(const WalkKey& o) const {
            return complex == o.complex && level == o.level && node == o.node;
        }
    };
    struct WalkHash {
        std::size_t operator()(const WalkKey& k) const {
            std::size_t h = std::hash<const void*>()(k.complex);
            h = h * 31 + std::hash<const void*>()(k.node);
            return h * 31 + k.level;
        }
    };
    std::unordered_map<WalkKey, Result, WalkHash> walks;
};

namespace {
// A query's state costs more to make than a short query does to run: it is
// kept from one query to the next, emptied (a query of a long tree leaves
// tables too big to keep). A cache made while another is alive makes its own.
thread_local std::unique_ptr<SelectorMatchCache::State> spareState;
} // namespace

SelectorMatchCache::SelectorMatchCache()
    : state(spareState ? std::move(spareState) : std::make_unique<State>()) {}

SelectorMatchCache::~SelectorMatchCache() {
    if (!state || spareState)
        return;
    constexpr std::size_t kMostBuckets = 64;
    auto empty = [](auto& table) {
        if (table.bucket_count() > kMostBuckets)
            table = {};
        else
            table.clear();
    };
    empty(state->parents);
    empty(state->walks);
    state->lastParent = nullptr;
    state->lastElements = nullptr;
    state->current = nullptr;
    state->currentAt = {};
    spareState = std::move(state);
}

namespace {

using State = SelectorMatchCache::State;

bool matchSimple(const Simple& s, const DomNode* e, SelectorMatchCache& cache) {
    State& st = *cache.state;
    switch (s.kind) {
    case SimpleKind::Type:
        // An element of a known tag has that tag's name, one of an unknown
        // tag keeps its name as text.
        if (e->tag != GUMBO_TAG_UNKNOWN)
            return e->tag == s.tag;
        return s.tag == GUMBO_TAG_UNKNOWN && asciiEqualIgnoreCase(e->text, s.name);
    case SimpleKind::Id: {
        const std::string* id = e->attribute("id");
        return id && *id == s.name;
    }
    case SimpleKind::Class: {
        const std::string* cls = e->attribute("class");
        return cls && containsWord(*cls, s.name, false);
    }
    case SimpleKind::Attribute:
        return matchAttribute(s, e);
    case SimpleKind::FirstChild:
        return (e == st.current ? st.currentAt.index : st.siblingsOf(e).index) == 1;
    case SimpleKind::LastChild: {
        const State::Siblings at = st.siblingsOf(e);
        return at.index == at.count;
    }
    case SimpleKind::NthChild: {
        const long long i = e == st.current ? st.currentAt.index : st.siblingsOf(e).index;
        if (s.a == 0)
            return i == s.b;
        const long long d = i - s.b;
        return d % s.a == 0 && d / s.a >= 0;
    }
    case SimpleKind::Not:
        return !s.inner->matches(e, cache);
    }
    return false;
}

bool matchCompound(const Compound& c, const DomNode* e, SelectorMatchCache& cache) {
    for (const Simple& s : c.simples)
        if (!matchSimple(s, e, cache))
            return false;
    return true;
}

Result matchAt(const SelectorList::Complex& c, std::size_t i, const DomNode* e, SelectorMatchCache& cache);

// Looks for the compounds left of compound `i` on the ancestors of `e`
// (descendant combinator) or on its earlier siblings (~), nearest first.
// A walk that passes several candidates leaves its answer with each of
// them, so the walks of other elements stop where this one went before.
Result walk(const SelectorList::Complex& c, std::size_t i, const DomNode* e, SelectorMatchCache& cache) {
    State& st = *cache.state;
    const bool up = c.compounds[i].combinator == ' ';
    auto step = [&](const DomNode* n) { return up ? parentElement(n) : st.siblingsOf(n).previous; };
    auto decisive = [&](Result r) {
        return up ? r == Result::Matches || r == Result::FailsCompletely : r != Result::FailsLocally;
    };
    const Result none = up ? Result::FailsCompletely : Result::FailsAllSiblings;
    const DomNode* x = step(e);
    if (!x)
        return none;
    Result r = matchAt(c, i - 1, x, cache);
    if (decisive(r))
        return r;
    std::vector<const DomNode*> passed{x};
    Result answer = none;
    for (;;) {
        if (auto it = st.walks.find({&c, i, x}); it != st.walks.end()) {
            answer = it->second;
            break;
        }
        x = step(x);
        if (!x)
            break;
        r = matchAt(c, i - 1, x, cache);
        if (decisive(r)) {
            answer = r;
            break;
        }
        passed.push_back(x);
    }
    for (const DomNode* n : passed)
        st.walks[{&c, i, n}] = answer;
    return answer;
}

// Right to left: the compound at `i` on `e`, then what its combinator asks
// of the element's relatives.
Result matchAt(const SelectorList::Complex& c, std::size_t i, const DomNode* e, SelectorMatchCache& cache) {
    const Compound& compound = c.compounds[i];
    if (!matchCompound(compound, e, cache))
        return Result::FailsLocally;
    if (i == 0)
        return Result::Matches;
    switch (compound.combinator) {
    case '>': {
        const DomNode* p = parentElement(e);
        if (!p)
            return Result::FailsCompletely;
        const Result r = matchAt(c, i - 1, p, cache);
        // The siblings of `e` have the same parent: they fail alike.
        return r == Result::FailsLocally ? Result::FailsAllSiblings : r;
    }
    case '+': {
        const DomNode* s = cache.state->siblingsOf(e).previous;
        return s ? matchAt(c, i - 1, s, cache) : Result::FailsAllSiblings;
    }
    default:
        return walk(c, i, e, cache);
    }
}

} // namespace

bool SelectorList::matches(const DomNode* element) const {
    SelectorMatchCache cache;
    return matches(element, cache);
}

bool SelectorList::matches(const DomNode* element, SelectorMatchCache& cache) const {
    if (!element || !isElementNode(element))
        return false;
    for (const Complex& c : complexes_)
        if (matchAt(c, c.compounds.size() - 1, element, cache) == Result::Matches)
            return true;
    return false;
}

namespace {

// A selector list as one walk of the tree matches it: a bit per compound
// (at most 64 in all), set on an element when the chain up to that compound
// matches with the element as the compound's. What the combinator right of
// a compound asks is then a bit of the parent, of an ancestor, of the
// previous sibling or of an earlier one, each known when the walk reaches
// the element: the whole query costs a pass over the tree, however the
// chains repeat, where matching each element right to left would go back
// over its ancestors and earlier siblings.
} // namespace

struct SelectorList::Plan {
    std::vector<const Compound*> compounds; // by bit
    // The compounds a test of one field answers, told apart from the rest
    // once rather than for every element.
    enum class Test : std::uint8_t { Any, Tag, FirstChild, Full };
    struct Quick {
        Test test = Test::Full;
        GumboTag tag = GUMBO_TAG_UNKNOWN;
    };
    std::vector<Quick> quick;   // by bit
    std::uint64_t first = 0;    // leftmost compounds
    std::uint64_t subjects = 0; // rightmost compounds
    std::uint64_t full = 0;     // compounds of Test::Full
    // The compounds whose right neighbour is joined by ' ', '>', '+', '~'.
    std::uint64_t descendant = 0, child = 0, next = 0, later = 0;

    static constexpr std::size_t kMost = 64;

    // Null when `list` has more compounds than bits.
    static std::unique_ptr<const Plan> of(const std::vector<SelectorList::Complex>& complexes);
};

SelectorList::SelectorList() = default;
SelectorList::~SelectorList() = default;

namespace {

using Plan = SelectorList::Plan;

// The walk at one level of the tree: what it learnt of the parent, the
// ancestors and the siblings it passed.
struct Level {
    // The children still to visit: the walk back up a deep tree reads them
    // here, not from each node again.
    DomNode* const* next = nullptr;
    DomNode* const* end = nullptr;
    std::uint64_t parent = 0;    // the parent element's bits
    std::uint64_t ancestors = 0; // every ancestor element's bits
    std::uint64_t previous = 0;  // the previous element sibling's bits
    std::uint64_t earlier = 0;   // every earlier element sibling's bits
    const DomNode* previousElement = nullptr;
    std::uint32_t index = 0; // elements passed
    std::uint32_t count = 0; // the parent's elements; 0: not counted yet

    void enter(const std::vector<DomNode*>& children) {
        next = children.data();
        end = next + children.size();
    }
};

// The bits of `eligible` that element `e`, the next element of `level`,
// matches, when each of them takes a test of one field.
inline std::uint64_t quickBits(const DomNode* e, const Level& level, const Plan& plan,
                               std::uint64_t eligible) {
    std::uint64_t bits = 0;
    while (eligible) {
        const auto b = static_cast<std::size_t>(std::countr_zero(eligible));
        eligible &= eligible - 1;
        const Plan::Quick& quick = plan.quick[b];
        const bool match = quick.test == Plan::Test::Tag   ? e->tag == quick.tag
                           : quick.test == Plan::Test::Any ? true
                                                           : level.index == 0;
        bits |= std::uint64_t{match} << b;
    }
    return bits;
}

// The same for any compound: one that asks where the element stands among
// its siblings reads it from the walk.
std::uint64_t fullBits(const DomNode* e, Level& level, const Plan& plan, SelectorMatchCache& cache,
                       std::uint64_t eligible) {
    State& st = *cache.state;
    st.current = e;
    st.currentAt = {level.index + 1, level.count, level.previousElement};
    std::uint64_t bits = quickBits(e, level, plan, eligible & ~plan.full);
    for (std::uint64_t full = eligible & plan.full; full; full &= full - 1) {
        const auto b = static_cast<std::size_t>(std::countr_zero(full));
        if (matchCompound(*plan.compounds[b], e, cache))
            bits |= std::uint64_t{1} << b;
    }
    level.count = st.currentAt.count;
    st.current = nullptr;
    return bits;
}

// The bits of element `e`, the next element of `level`. Most compounds of
// most queries are a tag alone: they are told without leaving the walk.
inline std::uint64_t visit(const DomNode* e, Level& level, const Plan& plan, SelectorMatchCache& cache) {
    const std::uint64_t eligible = plan.first | ((level.ancestors & plan.descendant) << 1) |
                                   ((level.parent & plan.child) << 1) | ((level.previous & plan.next) << 1) |
                                   ((level.earlier & plan.later) << 1);
    const std::uint64_t bits = eligible & plan.full ? fullBits(e, level, plan, cache, eligible)
                                                    : quickBits(e, level, plan, eligible);
    ++level.index;
    level.previous = bits;
    level.earlier |= bits;
    level.previousElement = e;
    return bits;
}

} // namespace

std::unique_ptr<const SelectorList::Plan>
SelectorList::Plan::of(const std::vector<SelectorList::Complex>& complexes) {
    auto plan = std::make_unique<Plan>();
    for (const Complex& c : complexes)
        plan->compounds.resize(plan->compounds.size() + c.compounds.size());
    if (plan->compounds.size() > kMost)
        return nullptr;
    plan->quick.resize(plan->compounds.size());
    std::size_t b = 0;
    for (const Complex& c : complexes) {
        plan->first |= std::uint64_t{1} << b;
        for (std::size_t k = 0; k < c.compounds.size(); ++k, ++b) {
            plan->compounds[b] = &c.compounds[k];
            const std::vector<Simple>& simples = c.compounds[k].simples;
            Quick& quick = plan->quick[b];
            if (simples.empty())
                quick.test = Test::Any;
            else if (simples.size() == 1 && simples[0].kind == SimpleKind::Type &&
                     simples[0].tag != GUMBO_TAG_UNKNOWN)
                quick = {Test::Tag, simples[0].tag};
            else if (simples.size() == 1 && simples[0].kind == SimpleKind::FirstChild)
                quick.test = Test::FirstChild;
            if (quick.test == Test::Full)
                plan->full |= std::uint64_t{1} << b;
            if (k == 0)
                continue;
            const std::uint64_t left = std::uint64_t{1} << (b - 1);
            switch (c.compounds[k].combinator) {
            case '>':
                plan->child |= left;
                break;
            case '+':
                plan->next |= left;
                break;
            case '~':
                plan->later |= left;
                break;
            default:
                plan->descendant |= left;
                break;
            }
        }
        plan->subjects |= std::uint64_t{1} << (b - 1);
    }
    return plan;
}

void SelectorList::select(const DomNode* top, std::vector<DomNode*>& out, bool firstOnly) const {
    SelectorMatchCache cache;
    if (!plan_) {
        // Too many bits: element by element, right to left.
        forEachElementBelow(top, [&](DomNode* n) {
            if (!matches(n, cache))
                return true;
            out.push_back(n);
            return !firstOnly;
        });
        return;
    }
    const Plan& plan = *plan_;

    // The bits of `top` and of its ancestors (and of their earlier
    // siblings, for + and ~), from the root down: the chains may start
    // above the elements searched.
    Level start;
    start.enter(top->children);
    if (isElementNode(top)) {
        std::vector<const DomNode*> chain;
        for (const DomNode* a = top; a; a = parentElement(a))
            chain.push_back(a);
        Level level;
        const DomNode* root = chain.back();
        if (root->parent)
            level.enter(root->parent->children);
        else
            level.count = 1; // alone
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const DomNode* a = *it;
            for (DomNode* const* n = level.next; n != level.end && *n != a; ++n)
                if (isElementNode(*n))
                    visit(*n, level, plan, cache);
            const std::uint64_t bits = visit(a, level, plan, cache);
            Level below;
            below.enter(a->children);
            below.parent = bits;
            below.ancestors = level.ancestors | bits;
            level = below;
        }
        start = level;
    }

    // A deep tree needs a long path: the walk keeps its memory from one
    // query to the next (main thread only; a query within a query, were
    // there one, would start a path of its own).
    static std::vector<Level> spare;
    std::vector<Level> levels;
    levels.swap(spare);
    levels.clear();
    levels.push_back(start);
    struct GiveBack {
        std::vector<Level>& levels;
        ~GiveBack() { spare.swap(levels); }
    } giveBack{levels};
    constexpr std::size_t kAhead = 8;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.end) {
            levels.pop_back();
            continue;
        }
        // A page's nodes lie wherever they were made: asking for the ones
        // ahead early hides most of the wait for each.
        if (level.end - level.next > static_cast<std::ptrdiff_t>(kAhead)) {
            const char* ahead = reinterpret_cast<const char*>(level.next[kAhead]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + offsetof(DomNode, children));
        }
        DomNode* n = *level.next++;
        if (!isElementNode(n))
            continue;
        const std::uint64_t bits = visit(n, level, plan, cache);
        if (bits & plan.subjects) {
            out.push_back(n);
            if (firstOnly)
                return;
        }
        if (n->kind != DomNodeKind::Template && !n->children.empty()) {
            const std::uint64_t ancestors = level.ancestors | bits;
            Level& below = levels.emplace_back(); // `level` goes stale here
            below.enter(n->children);
            below.parent = bits;
            below.ancestors = ancestors;
        }
    }
}

// --- parsing -------------------------------------------------------------------

class SelectorParser {
public:
    explicit SelectorParser(std::string text) : s_(std::move(text)) {}

    std::unique_ptr<SelectorList> parseAll() {
        std::unique_ptr<SelectorList> list = parseList();
        if (!list || pos_ != s_.size() || levels(*list) > kMaxTreeDepth)
            return nullptr;
        list->plan_ = SelectorList::Plan::of(list->complexes_);
        return list;
    }

private:
    bool atEnd() const { return pos_ >= s_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
    // Skips whitespace and comments; true when there was whitespace.
    bool skipSpace() {
        bool space = false;
        while (!atEnd() && isBlank(s_[pos_]))
            space |= s_[pos_++] != kComment;
        return space;
    }
    void skipComments() {
        while (peek() == kComment && !atEnd())
            ++pos_;
    }

    // A valid escape starts at `at`: a backslash not followed by a newline.
    bool escapeAt(std::size_t at) const {
        return at < s_.size() && s_[at] == '\\' && (at + 1 >= s_.size() || s_[at + 1] != '\n');
    }
    void consumeEscape(std::string& out) {
        ++pos_; // the backslash
        if (atEnd()) {
            platform::utf8::append(out, platform::utf8::kReplacement);
            return;
        }
        if (isHex(peek())) {
            std::uint32_t cp = 0;
            int digits = 0;
            while (digits < 6 && !atEnd() && isHex(peek())) {
                const char h = s_[pos_];
                cp = cp * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++pos_;
                ++digits;
            }
            if (!atEnd() && isAsciiSpace(peek()))
                ++pos_;
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
                cp = 0xFFFD;
            platform::utf8::append(out, cp);
            return;
        }
        // The escaped character whole; a lone surrogate reads as U+FFFD.
        if (surrogateAt(s_, pos_)) {
            platform::utf8::append(out, platform::utf8::kReplacement);
            pos_ += 3;
            return;
        }
        const std::size_t length = std::min<std::size_t>(
            platform::utf8::looseSequenceLength(static_cast<unsigned char>(s_[pos_])), s_.size() - pos_);
        out.append(s_, pos_, length);
        pos_ += length;
    }
    bool startsIdentifier(std::size_t at) const {
        const char c = at < s_.size() ? s_[at] : '\0';
        if (c == '-') {
            const char next = at + 1 < s_.size() ? s_[at + 1] : '\0';
            return isNameStart(next) || next == '-' || escapeAt(at + 1);
        }
        return isNameStart(c) || escapeAt(at);
    }
    bool identifier(std::string& out) {
        if (!startsIdentifier(pos_))
            return false;
        out.clear();
        while (!atEnd()) {
            if (surrogateAt(s_, pos_)) {
                // A name keeps no lone surrogate (a string does).
                platform::utf8::append(out, platform::utf8::kReplacement);
                pos_ += 3;
            } else if (isNameChar(peek()))
                out += s_[pos_++];
            else if (escapeAt(pos_))
                consumeEscape(out);
            else
                break;
        }
        return true;
    }
    bool string(std::string& out) {
        const char quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        ++pos_;
        out.clear();
        while (!atEnd()) {
            const char c = s_[pos_];
            if (c == quote) {
                ++pos_;
                return true;
            }
            if (c == '\n')
                return false;
            if (c == '\\') {
                if (peek(1) == '\n') {
                    pos_ += 2;
                    continue;
                }
                consumeEscape(out);
                continue;
            }
            out += c;
            ++pos_;
        }
        return true; // an unclosed string ends with the text, as in CSS
    }

    std::unique_ptr<SelectorList> parseList() {
        std::unique_ptr<SelectorList> list(new SelectorList());
        for (;;) {
            skipSpace();
            SelectorList::Complex complex;
            if (!parseComplex(complex))
                return nullptr;
            list->complexes_.push_back(std::move(complex));
            skipSpace();
            if (peek() != ',')
                return list;
            ++pos_;
        }
    }

    bool parseComplex(SelectorList::Complex& out) {
        char combinator = 0;
        for (;;) {
            Compound compound;
            if (!parseCompound(compound))
                return false;
            compound.combinator = combinator;
            out.compounds.push_back(std::move(compound));
            const bool space = skipSpace();
            const char c = peek();
            if (c == '>' || c == '+' || c == '~') {
                combinator = c;
                ++pos_;
                skipSpace();
            } else if (space && !atEnd() && c != ',' && c != ')') {
                combinator = ' ';
            } else {
                return true;
            }
        }
    }

    // How deeply matching the list recurses: a level per compound of a
    // chain, and the levels of what a :not() in it holds.
    static std::size_t levels(const SelectorList& list) {
        std::size_t most = 0;
        for (const SelectorList::Complex& c : list.complexes_) {
            std::size_t inner = 0;
            for (const Compound& compound : c.compounds)
                for (const Simple& simple : compound.simples)
                    if (simple.inner)
                        inner = std::max(inner, levels(*simple.inner));
            most = std::max(most, c.compounds.size() + inner);
        }
        return most;
    }

    bool parseCompound(Compound& out) {
        bool any = false;
        std::string name;
        if (peek() == '*') {
            ++pos_;
            any = true;
        } else if (identifier(name)) {
            Simple s;
            s.kind = SimpleKind::Type;
            s.name = asciiLower(name);
            s.tag = gumbo_tagn_enum(s.name.data(), static_cast<unsigned>(s.name.size()));
            out.simples.push_back(std::move(s));
            any = true;
        }
        if (peek() == '|')
            return false; // namespaces are not read
        for (;;) {
            skipComments();
            const char c = peek();
            Simple s;
            if (c == '#') {
                ++pos_;
                if (!identifier(s.name))
                    return false;
                s.kind = SimpleKind::Id;
            } else if (c == '.') {
                ++pos_;
                skipComments();
                if (!identifier(s.name))
                    return false;
                s.kind = SimpleKind::Class;
            } else if (c == '[') {
                ++pos_;
                if (!parseAttribute(s))
                    return false;
            } else if (c == ':') {
                ++pos_;
                skipComments();
                if (!parsePseudo(s))
                    return false;
            } else {
                break;
            }
            out.simples.push_back(std::move(s));
            any = true;
        }
        return any;
    }

    bool parseAttribute(Simple& s) {
        s.kind = SimpleKind::Attribute;
        skipSpace();
        if (!identifier(s.name))
            return false;
        s.htmlIgnoresCase = htmlIgnoresCase(s.name);
        skipSpace();
        const char c = peek();
        if (c == ']' || atEnd())
            return close(']');
        if (c == '=') {
            s.op = AttributeOp::Equals;
            ++pos_;
        } else {
            if (peek(1) != '=')
                return false;
            switch (c) {
            case '~':
                s.op = AttributeOp::Includes;
                break;
            case '|':
                s.op = AttributeOp::DashMatch;
                break;
            case '^':
                s.op = AttributeOp::Prefix;
                break;
            case '$':
                s.op = AttributeOp::Suffix;
                break;
            case '*':
                s.op = AttributeOp::Substring;
                break;
            default:
                return false;
            }
            pos_ += 2;
        }
        skipSpace();
        if (!identifier(s.value) && !string(s.value))
            return false;
        skipSpace();
        std::string flag;
        if (identifier(flag)) {
            if (!asciiEqualIgnoreCase(flag, "i"))
                return false;
            s.ignoreCase = true;
            skipSpace();
        }
        return close(']');
    }

    // The end of a bracket or parenthesis; the end of the text closes it too,
    // as the CSS tokenizer closes every open block there.
    bool close(char c) {
        if (atEnd())
            return true;
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }

    bool parsePseudo(Simple& s) {
        std::string name;
        if (!identifier(name)) // "::" (a pseudo-element) ends here too
            return false;
        name = asciiLower(name);
        if (peek() != '(') {
            if (name == "first-child")
                s.kind = SimpleKind::FirstChild;
            else if (name == "last-child")
                s.kind = SimpleKind::LastChild;
            else
                return false;
            return true;
        }
        ++pos_;
        if (name == "not") {
            // Bounded before the parse recurses into it.
            if (++notNesting_ > kMaxTreeDepth)
                return false;
            s.kind = SimpleKind::Not;
            s.inner = parseList();
            --notNesting_;
            skipSpace();
            return s.inner && close(')');
        }
        if (name == "nth-child") {
            s.kind = SimpleKind::NthChild;
            std::size_t end = s_.find(')', pos_);
            if (end == std::string::npos)
                end = s_.size();
            if (!parseNth(std::string_view(s_).substr(pos_, end - pos_), s.a, s.b))
                return false;
            pos_ = end;
            return close(')');
        }
        return false;
    }

    // The an+b of :nth-child, with "odd" and "even"; blanks (whitespace or
    // comments) may stand around the sign before b, nowhere else inside.
    static bool parseNth(std::string_view raw, long long& a, long long& b) {
        std::size_t from = 0, to = raw.size();
        while (from < to && isBlank(raw[from]))
            ++from;
        while (to > from && isBlank(raw[to - 1]))
            --to;
        const std::string t = asciiLower(raw.substr(from, to - from));
        if (t == "odd") {
            a = 2;
            b = 1;
            return true;
        }
        if (t == "even") {
            a = 2;
            b = 0;
            return true;
        }
        std::size_t i = 0;
        auto digits = [&](long long& value) {
            const std::size_t start = i;
            value = 0;
            const long long cap = std::numeric_limits<int>::max();
            while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
                value = value < cap ? value * 10 + (t[i] - '0') : cap;
                ++i;
            }
            return i > start;
        };
        long long sign = 1;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            sign = t[i++] == '-' ? -1 : 1;
        long long number = 0;
        const bool hasNumber = digits(number);
        if (i < t.size() && t[i] == 'n') {
            ++i;
            a = sign * (hasNumber ? number : 1);
            b = 0;
            while (i < t.size() && isBlank(t[i]))
                ++i;
            if (i == t.size())
                return true;
            if (t[i] != '+' && t[i] != '-')
                return false;
            const long long bSign = t[i++] == '-' ? -1 : 1;
            while (i < t.size() && isBlank(t[i]))
                ++i;
            long long value = 0;
            if (!digits(value) || i != t.size())
                return false;
            b = bSign * value;
            return true;
        }
        if (!hasNumber || i != t.size())
            return false;
        a = 0;
        b = sign * number;
        return true;
    }

    std::string s_;
    std::size_t pos_ = 0;
    std::size_t notNesting_ = 0;
};

std::unique_ptr<SelectorList> SelectorList::parse(std::string_view text) {
    return SelectorParser(preprocess(text)).parseAll();
}

std::shared_ptr<const SelectorList> SelectorList::parseShared(std::string_view text) {
    // Texts that do not parse are kept too (as null): a page that probes
    // for support asks those again as well. Bounded: a page making up new
    // selectors without end starts the set afresh now and then.
    static std::unordered_map<std::string, std::shared_ptr<const SelectorList>> parsed;
    constexpr std::size_t kMostKept = 256;
    constexpr std::size_t kLongestKept = 4096;
    const std::string key(text);
    if (auto it = parsed.find(key); it != parsed.end())
        return it->second;
    std::shared_ptr<const SelectorList> list = parse(text);
    if (text.size() <= kLongestKept) {
        if (parsed.size() >= kMostKept)
            parsed.clear();
        parsed.emplace(key, list);
    }
    return list;
}

} // namespace nimbo
