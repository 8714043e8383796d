/*
 * Parses CSS text into rules and declarations, and computes selector specificity.
 * parseStyleSheet(), parseStyleRule() and parseDeclarations() first strip comments; a Reader then
 * walks the text by component, so that separators inside strings and brackets are passed over.
 * readRules() and readRule() call each other for the rules inside @media, and declaration blocks
 * go to parseDeclarations(). In a sheet, a rule that does not parse is dropped and reading goes on
 * after it. The Reader and what it returns are views, so the text they were made from must outlive
 * them.
 */
#include "engine/services/style/StyleSheet.h"

#include <algorithm>

#include "engine/services/dom/DomNode.h"

namespace nimbo {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// The text without its comments (a comment is whitespace between tokens
// here), strings and escapes kept as they are.
std::string withoutComments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escaped character is copied with its backslash, so \" neither opens nor ends a
        // string.
        if (c == '\\' && i + 1 < text.size()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (quote) {
            if (c == quote || c == '\n')
                quote = 0;
            out += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            // Lands on the closing '/', which the loop then steps over; a comment without an end
            // takes the rest of the text.
            i = end == std::string_view::npos ? text.size() : end + 1;
            out += ' ';
            continue;
        }
        out += c;
    }
    return out;
}

// Reads CSS's component values: where each block or string ends.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}
    bool done() const { return at_ >= s_.size(); }
    std::size_t at() const { return at_; }
    char peek() const { return done() ? 0 : s_[at_]; }
    void skipSpace() {
        while (!done() &&
               (isSpace(s_[at_]) || s_.compare(at_, 4, "<!--") == 0 || s_.compare(at_, 3, "-->") == 0))
            at_ += isSpace(s_[at_]) ? 1 : (s_[at_] == '<' ? 4 : 3);
    }
    // Past one component value (a string, an escape, a block with what it
    // holds, or a character).
    void skipComponent() {
        // Reads without a bounds check: call it only when done() is false.
        const char c = s_[at_];
        if (c == '\\') {
            at_ = std::min(s_.size(), at_ + 2);
        } else if (c == '"' || c == '\'') {
            for (++at_; !done(); ++at_) {
                if (s_[at_] == '\\') {
                    ++at_;
                } else if (s_[at_] == c || s_[at_] == '\n') {
                    ++at_;
                    return;
                }
            }
        } else if (c == '{' || c == '(' || c == '[') {
            const char close = c == '{' ? '}' : (c == '(' ? ')' : ']');
            ++at_;
            // Only the block's own closer ends it: in "(a]b)" the ']' passes as one character.
            // Recursion goes as deep as the brackets nest, and an unclosed block ends with the
            // text.
            while (!done() && s_[at_] != close)
                skipComponent();
            if (!done())
                ++at_;
        } else {
            ++at_;
        }
    }
    // The text up to (not including) the first of `stops` at the top level.
    std::string_view until(std::string_view stops) {
        // With stops "," the text "a:is(b,c), d" gives "a:is(b,c)". The stop itself is left for
        // the caller to advance() over.
        const std::size_t start = at_;
        while (!done() && stops.find(s_[at_]) == std::string_view::npos) {
            // A closing bracket standing alone is one character.
            skipComponent();
        }
        return s_.substr(start, at_ - start);
    }
    // At '{': the block's inside; the reader is past its '}'.
    std::string_view block() {
        // A block cut off by the end of the text is still returned: "{top:0" gives "top:0".
        const std::size_t start = at_ + 1;
        skipComponent();
        std::size_t end = at_;
        if (end > start && s_[end - 1] == '}')
            --end;
        return s_.substr(start, end - start);
    }
    void advance() { ++at_; }

private:
    std::string_view s_;
    std::size_t at_ = 0;
};

bool isNameChar(char c) {
    // Bytes from 0x80 up count, so names in UTF-8 pass whole. A backslash does not; callers handle
    // escapes themselves.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// "url(a.css) screen", "'a.css'": the address and the media after it.
bool importTarget(std::string_view prelude, std::string& href, std::string& media) {
    prelude = trim(prelude);
    std::size_t end = 0;
    if (prelude.size() >= 4 && asciiEqualIgnoreCase(prelude.substr(0, 4), "url(")) {
        // In url("a.css") screen the ')' is at 11, so href becomes a.css and media becomes screen.
        end = prelude.find(')');
        if (end == std::string_view::npos)
            return false;
        std::string_view inside = trim(prelude.substr(4, end - 4));
        if (inside.size() >= 2 && (inside.front() == '"' || inside.front() == '\'') &&
            inside.back() == inside.front())
            inside = inside.substr(1, inside.size() - 2);
        href.assign(inside);
        ++end;
    } else if (!prelude.empty() && (prelude.front() == '"' || prelude.front() == '\'')) {
        end = prelude.find(prelude.front(), 1);
        if (end == std::string_view::npos)
            return false;
        href.assign(prelude.substr(1, end - 1));
        ++end;
    } else {
        return false;
    }
    media.assign(trim(prelude.substr(end)));
    return true;
}

std::string collapseSpaces(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : trim(text)) {
        if (isSpace(c)) {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Declared ahead for readRule(), which reads the inside of @media through it. importsAllowed is
// null there, which refuses @import.
void readRules(std::string_view text, std::vector<CssRule>& out, bool top, bool* importsAllowed);

// Whether a selector list is one CSS could read: every selector of it has
// something, and no '#' or '.' stands without its name nor a combinator
// without its right side. The matcher refuses more than this (pseudo-classes
// it does not know), but such a rule is still one of the sheet's.
bool plausibleSelectors(std::string_view text) {
    for (const std::string& one : splitSelectorList(text)) {
        if (one.empty())
            return false;
        const char last = one.back();
        if (last == '>' || last == '+' || last == '~' || last == ',')
            return false;
        for (std::size_t i = 0; i < one.size(); ++i) {
            if ((one[i] == '#' || one[i] == '.') &&
                (i + 1 >= one.size() || !(isNameChar(one[i + 1]) || one[i + 1] == '\\')))
                return false;
        }
    }
    return true;
}

// One rule at the reader (not at whitespace); false when it does not parse
// (the reader is past it either way).
bool readRule(Reader& r, CssRule& rule, bool* importsAllowed) {
    if (r.peek() == '@') {
        r.advance();
        // Stops at ';', '{' or the end of the text; "@media  print {" gives the name "media" and
        // the prelude "print".
        const std::string_view nameAndPrelude = r.until(";{");
        std::size_t n = 0;
        while (n < nameAndPrelude.size() && isNameChar(nameAndPrelude[n]))
            ++n;
        rule.name = asciiLower(nameAndPrelude.substr(0, n));
        const std::string_view prelude = trim(nameAndPrelude.substr(n));
        // The block or ';' is consumed before any check, so a refused rule still leaves the reader
        // past it.
        const bool hasBlock = r.peek() == '{';
        std::string_view block;
        if (hasBlock)
            block = r.block();
        else if (!r.done())
            r.advance(); // ';'
        if (rule.name.empty())
            return false;
        if (rule.name == "import") {
            // This branch returns before the flag is cleared, so one @import can follow another,
            // even a bad one.
            const bool allowed = importsAllowed && *importsAllowed;
            rule.kind = CssRule::Kind::Import;
            return allowed && !hasBlock && importTarget(prelude, rule.prelude, rule.media);
        }
        // Not kept, and returned before the flag changes, so an @import after it is still allowed.
        if (rule.name == "charset")
            return false;
        // From here on a later @import is refused, even when this rule itself is dropped.
        if (importsAllowed)
            *importsAllowed = false;
        if (!hasBlock)
            return false;
        if (rule.name == "media") {
            rule.kind = CssRule::Kind::Media;
            rule.prelude = collapseSpaces(prelude);
            readRules(block, rule.rules, false, nullptr);
            return true;
        }
        rule.kind = CssRule::Kind::Other;
        rule.prelude = collapseSpaces(prelude);
        rule.block.assign(block);
        if (rule.name == "font-face" || rule.name == "page")
            rule.declarations = parseDeclarations(block);
        return true;
    }
    if (importsAllowed)
        *importsAllowed = false;
    const std::string_view prelude = r.until("{");
    if (r.done())
        return false; // a rule cut off before its block
    const std::string_view block = r.block();
    rule.kind = CssRule::Kind::Style;
    rule.prelude = serializeSelectorText(prelude);
    // plausibleSelectors() accepts a list with no selectors, so the empty prelude of "{top:0}" is
    // caught here.
    if (rule.prelude.empty() || !plausibleSelectors(rule.prelude))
        return false;
    rule.declarations = parseDeclarations(block);
    return true;
}

void readRules(std::string_view text, std::vector<CssRule>& out, bool top, bool* importsAllowed) {
    Reader r(text);
    for (;;) {
        r.skipSpace();
        if (r.done())
            break;
        // A stray '}' is skipped alone inside a block; at the top level it becomes part of the
        // next rule's prelude.
        if (!top && r.peek() == '}') {
            r.advance();
            continue;
        }
        CssRule rule;
        if (readRule(r, rule, importsAllowed))
            out.push_back(std::move(rule));
    }
}

} // namespace

std::vector<CssRule> parseStyleSheet(std::string_view text) {
    const std::string clean = withoutComments(text);
    std::vector<CssRule> rules;
    bool importsAllowed = true;
    readRules(clean, rules, true, &importsAllowed);
    return rules;
}

std::optional<CssRule> parseStyleRule(std::string_view text) {
    const std::string clean = withoutComments(text);
    Reader r(clean);
    r.skipSpace();
    if (r.done())
        return std::nullopt;
    CssRule rule;
    bool importsAllowed = true;
    if (!readRule(r, rule, &importsAllowed))
        return std::nullopt;
    r.skipSpace();
    // Anything after the first rule refuses the whole text: "a{} b{}" gives nullopt.
    if (!r.done())
        return std::nullopt;
    return rule;
}

std::vector<CssDeclaration> parseDeclarations(std::string_view text) {
    const std::string clean = withoutComments(text);
    std::vector<CssDeclaration> out;
    Reader r(clean);
    while (!r.done()) {
        // A ';' inside brackets or a string does not split, so "url(a;b)" stays in one value.
        const std::string_view one = r.until(";");
        if (!r.done())
            r.advance();
        // The first colon splits, so "src:url(a:b)" has the value "url(a:b)".
        const std::size_t colon = one.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = trim(one.substr(0, colon));
        std::string_view value = trim(one.substr(colon + 1));
        // A '{' marks a nested rule, such as "a:hover{top:0}", rather than a value.
        if (name.empty() || value.find('{') != std::string_view::npos)
            continue;
        bool nameOk = true;
        for (char c : name)
            nameOk = nameOk && isNameChar(c);
        if (!nameOk)
            continue;
        CssDeclaration d;
        // Custom properties keep their case, so "--Gap" and "--gap" differ; other names are
        // lowered, so "COLOR" and "color" are one property.
        d.name = name.substr(0, 2) == "--" ? std::string(name) : asciiLower(name);
        const std::size_t bang = value.rfind('!');
        // "red ! important" gives the value "red" with important set; any other text after the '!'
        // stays in the value.
        if (bang != std::string_view::npos &&
            asciiEqualIgnoreCase(trim(value.substr(bang + 1)), "important")) {
            d.important = true;
            value = trim(value.substr(0, bang));
        }
        // Tested after "!important" is cut, so "color:!important" is dropped too. A custom
        // property may be empty.
        if (value.empty() && d.name.substr(0, 2) != "--")
            continue;
        d.value.assign(value);
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<std::string> splitSelectorList(std::string_view text) {
    std::vector<std::string> out;
    Reader r(text);
    while (!r.done()) {
        // ":is(a,b), c" gives two selectors. An empty piece, as in "a,,b", stays as an empty
        // string so that plausibleSelectors() can refuse it.
        out.push_back(collapseSpaces(r.until(",")));
        if (!r.done())
            r.advance();
    }
    return out;
}

std::string serializeSelectorText(std::string_view text) {
    std::string out;
    for (const std::string& one : splitSelectorList(text)) {
        if (!out.empty())
            out += ", ";
        out += one;
    }
    return out;
}

// Packs three counts of 10 bits each, so that plain comparison orders them: "#a .b c" gives 1 <<
// 20 | 1 << 10 | 1. Takes one selector, not a list.
unsigned selectorSpecificity(std::string_view s) {
    unsigned ids = 0, classes = 0, types = 0;
    auto skipName = [&](std::size_t& i) {
        while (i < s.size() && (isNameChar(s[i]) || s[i] == '\\')) {
            // The escaped character is skipped unread, so "a\.b" is one type and no class.
            if (s[i] == '\\')
                ++i;
            ++i;
        }
    };
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '#') {
            ++ids;
            ++i;
            skipName(i);
        } else if (c == '.') {
            ++classes;
            ++i;
            skipName(i);
        } else if (c == '[') {
            ++classes;
            // The brackets are passed whole, so a '.' or '#' in an attribute value counts for
            // nothing.
            Reader r(s.substr(i));
            r.skipComponent();
            i += r.at();
        } else if (c == ':') {
            const bool element = i + 1 < s.size() && s[i + 1] == ':';
            i += element ? 2 : 1;
            const std::size_t nameStart = i;
            skipName(i);
            const std::string name = asciiLower(s.substr(nameStart, i - nameStart));
            std::string_view argument;
            if (i < s.size() && s[i] == '(') {
                Reader r(s.substr(i));
                r.skipComponent();
                argument = s.substr(i + 1, r.at() >= 2 ? r.at() - 2 : 0);
                i += r.at();
            }
            if (element || name == "before" || name == "after" || name == "first-line" ||
                name == "first-letter") {
                ++types;
            } else if (name == "not" || name == "is" || name == "has") {
                // The list counts as its most specific member alone: ":not(.a, #b)" adds one id
                // and no class. "where" adds nothing.
                unsigned most = 0;
                for (const std::string& one : splitSelectorList(argument))
                    most = std::max(most, selectorSpecificity(one));
                ids += most >> 20;
                classes += (most >> 10) & 0x3ff;
                types += most & 0x3ff;
            } else if (name != "where") {
                ++classes;
            }
        } else if (isNameChar(c) || c == '\\') {
            ++types;
            skipName(i);
        } else {
            // Spaces, combinators and '*' add nothing.
            ++i;
        }
    }
    // Capped at 1023 so that a count cannot spill into the one above: 2000 classes still rank
    // below one id.
    return (std::min(ids, 0x3ffu) << 20) | (std::min(classes, 0x3ffu) << 10) | std::min(types, 0x3ffu);
}

} // namespace nimbo
