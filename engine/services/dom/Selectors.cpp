#include "engine/services/dom/Selectors.h"

#include <cstdint>
#include <limits>
#include <string>

#include "platform/foundation/Utf8.h"

namespace nimbo {

namespace {

enum class SimpleKind : std::uint8_t { Type, Id, Class, Attribute, FirstChild, LastChild, NthChild, Not };
enum class AttributeOp : std::uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };

struct Simple {
    SimpleKind kind = SimpleKind::Type;
    std::string name;  // type (lower-cased), id, class, attribute name
    std::string value; // attribute value
    AttributeOp op = AttributeOp::Exists;
    bool ignoreCase = false;
    long long a = 0, b = 0;              // :nth-child(an+b)
    std::unique_ptr<SelectorList> inner; // :not(...)
};

struct Compound {
    // How this compound relates to the one on its left: ' ' descendant,
    // '>' child, '+' next sibling, '~' later sibling; 0 for the leftmost.
    char combinator = 0;
    std::vector<Simple> simples; // empty: the universal selector alone
};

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

// The text with its comments taken out (outside strings), as the CSS
// tokenizer drops them: "div/**/.a" is "div.a".
std::string withoutComments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (quote) {
            if (c == quote)
                quote = 0;
            out += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 1;
            continue;
        }
        out += c;
    }
    return out;
}

// 1-based position among the element siblings, from the front or the back.
long long elementIndex(const DomNode* e, bool fromEnd) {
    const DomNode* parent = e->parent;
    if (!parent)
        return 1;
    long long index = 0;
    auto count = [&](const DomNode* n) {
        if (n->kind == DomNodeKind::Element || n->kind == DomNodeKind::Template)
            ++index;
        return n == e;
    };
    if (fromEnd) {
        for (auto it = parent->children.rbegin(); it != parent->children.rend(); ++it)
            if (count(*it))
                break;
    } else {
        for (const DomNode* n : parent->children)
            if (count(n))
                break;
    }
    return index;
}

const DomNode* parentElement(const DomNode* e) {
    const DomNode* p = e->parent;
    return p && p->kind == DomNodeKind::Element ? p : nullptr;
}

const DomNode* previousElement(const DomNode* e) {
    const DomNode* parent = e->parent;
    if (!parent)
        return nullptr;
    const DomNode* previous = nullptr;
    for (const DomNode* n : parent->children) {
        if (n == e)
            return previous;
        if (n->kind == DomNodeKind::Element)
            previous = n;
    }
    return nullptr;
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
    const bool ic = s.ignoreCase;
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

bool matchSimple(const Simple& s, const DomNode* e) {
    switch (s.kind) {
    case SimpleKind::Type:
        return asciiEqualIgnoreCase(e->localName(), s.name);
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
        return elementIndex(e, false) == 1;
    case SimpleKind::LastChild:
        return elementIndex(e, true) == 1;
    case SimpleKind::NthChild: {
        const long long i = elementIndex(e, false);
        if (s.a == 0)
            return i == s.b;
        const long long d = i - s.b;
        return d % s.a == 0 && d / s.a >= 0;
    }
    case SimpleKind::Not:
        return !s.inner->matches(e);
    }
    return false;
}

bool matchCompound(const Compound& c, const DomNode* e) {
    for (const Simple& s : c.simples)
        if (!matchSimple(s, e))
            return false;
    return true;
}

} // namespace

struct SelectorList::Complex {
    std::vector<Compound> compounds; // left to right
};

namespace {

// Right to left: the compound at `i` on `e`, then what its combinator asks
// of the element's relatives.
bool matchFrom(const SelectorList::Complex& c, std::size_t i, const DomNode* e) {
    const Compound& compound = c.compounds[i];
    if (!matchCompound(compound, e))
        return false;
    if (i == 0)
        return true;
    switch (compound.combinator) {
    case '>': {
        const DomNode* p = parentElement(e);
        return p && matchFrom(c, i - 1, p);
    }
    case '+': {
        const DomNode* s = previousElement(e);
        return s && matchFrom(c, i - 1, s);
    }
    case '~':
        for (const DomNode* s = previousElement(e); s; s = previousElement(s))
            if (matchFrom(c, i - 1, s))
                return true;
        return false;
    default:
        for (const DomNode* p = parentElement(e); p; p = parentElement(p))
            if (matchFrom(c, i - 1, p))
                return true;
        return false;
    }
}

} // namespace

SelectorList::SelectorList() = default;
SelectorList::~SelectorList() = default;

bool SelectorList::matches(const DomNode* element) const {
    if (!element || element->kind != DomNodeKind::Element)
        return false;
    for (const Complex& c : complexes_)
        if (matchFrom(c, c.compounds.size() - 1, element))
            return true;
    return false;
}

// --- parsing -------------------------------------------------------------------

class SelectorParser {
public:
    explicit SelectorParser(std::string text) : s_(std::move(text)) {}

    std::unique_ptr<SelectorList> parseAll() {
        std::unique_ptr<SelectorList> list = parseList();
        if (!list || pos_ != s_.size())
            return nullptr;
        return list;
    }

private:
    bool atEnd() const { return pos_ >= s_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
    bool skipSpace() {
        const std::size_t start = pos_;
        while (!atEnd() && isAsciiSpace(s_[pos_]))
            ++pos_;
        return pos_ > start;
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
        out += s_[pos_++];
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
            if (isNameChar(peek()))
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
            out.simples.push_back(std::move(s));
            any = true;
        }
        if (peek() == '|')
            return false; // namespaces are not read
        for (;;) {
            const char c = peek();
            Simple s;
            if (c == '#') {
                ++pos_;
                if (!identifier(s.name))
                    return false;
                s.kind = SimpleKind::Id;
            } else if (c == '.') {
                ++pos_;
                if (!identifier(s.name))
                    return false;
                s.kind = SimpleKind::Class;
            } else if (c == '[') {
                ++pos_;
                if (!parseAttribute(s))
                    return false;
            } else if (c == ':') {
                ++pos_;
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
            s.kind = SimpleKind::Not;
            s.inner = parseList();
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

    // The an+b of :nth-child, with "odd" and "even"; blanks may stand around
    // the sign before b, nowhere else inside.
    static bool parseNth(std::string_view raw, long long& a, long long& b) {
        std::size_t from = 0, to = raw.size();
        while (from < to && isAsciiSpace(raw[from]))
            ++from;
        while (to > from && isAsciiSpace(raw[to - 1]))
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
            while (i < t.size() && isAsciiSpace(t[i]))
                ++i;
            if (i == t.size())
                return true;
            if (t[i] != '+' && t[i] != '-')
                return false;
            const long long bSign = t[i++] == '-' ? -1 : 1;
            while (i < t.size() && isAsciiSpace(t[i]))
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
};

std::unique_ptr<SelectorList> SelectorList::parse(std::string_view text) {
    return SelectorParser(withoutComments(text)).parseAll();
}

} // namespace nimbo
