#include "engine/services/dom/NestingLimit.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nimbo {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool oneOf(std::string_view name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

bool isVoid(std::string_view n) {
    return oneOf(n, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
                     "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content is text up to their own end tag.
bool isRawText(std::string_view n) {
    return oneOf(
        n, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"});
}

// Start tags that close an open p element.
bool closesParagraph(std::string_view n) {
    return oneOf(n, {"address", "article", "aside",    "blockquote", "center", "details", "dialog",   "dir",
                     "div",     "dl",      "fieldset", "figcaption", "figure", "footer",  "form",     "h1",
                     "h2",      "h3",      "h4",       "h5",         "h6",     "header",  "hgroup",   "hr",
                     "li",      "dd",      "dt",       "listing",    "main",   "menu",    "nav",      "ol",
                     "p",       "pre",     "section",  "summary",    "table",  "ul",      "plaintext"});
}

// Where a search for an element to close implicitly stops.
bool isScopeBoundary(std::string_view n) {
    return oneOf(n, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template",
                     "button", "svg", "math"});
}

struct Scanner {
    std::string& text;
    std::size_t maxDepth;
    // Open elements as the parser will have them (names, lower case), below
    // the html and body elements it adds itself; whether each one bounds the
    // search for an element to close; how many of each name are open.
    struct Open {
        std::string name;
        bool boundary;
    };
    std::vector<Open> open;
    std::unordered_map<std::string, std::size_t> openCount;
    // End tags still to come for blanked start tags, by name.
    std::unordered_map<std::string, std::size_t> blankedOpen;
    std::size_t blanked = 0;
    int foreign = 0; // open svg/math elements: "/>" closes there

    std::size_t depth() const { return open.size() + 2; }

    void blank(std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (text[i] != '\n' && text[i] != '\r')
                text[i] = ' ';
    }

    // Pops up to and including the nearest open `names` element above a
    // scope boundary (or `boundaries`, when given); false when there is none.
    bool closeNearest(std::initializer_list<const char*> names,
                      std::initializer_list<const char*> boundaries = {}) {
        bool any = false;
        for (const char* n : names) {
            auto c = openCount.find(n);
            any |= c != openCount.end() && c->second > 0;
        }
        if (!any)
            return false;
        for (std::size_t i = open.size(); i > 0; --i) {
            const Open& o = open[i - 1];
            if (oneOf(o.name, names)) {
                popTo(i - 1);
                return true;
            }
            if (boundaries.size() ? oneOf(o.name, boundaries) : o.boundary)
                return false;
        }
        return false;
    }

    void push(const std::string& name) {
        open.push_back(Open{name, isScopeBoundary(name)});
        ++openCount[name];
        if (name == "svg" || name == "math")
            ++foreign;
    }

    void popTo(std::size_t size) {
        while (open.size() > size) {
            if (open.back().name == "svg" || open.back().name == "math")
                --foreign;
            --openCount[open.back().name];
            open.pop_back();
        }
    }

    void impliedEnds(std::string_view name) {
        if (foreign > 0)
            return;
        if (closesParagraph(name))
            closeNearest({"p"});
        if (name == "li")
            closeNearest({"li"}, {"ul", "ol", "menu", "table", "html"});
        if (name == "dt" || name == "dd")
            closeNearest({"dt", "dd"}, {"dl", "table", "html"});
        if (name == "option" || name == "optgroup") {
            if (!open.empty() && open.back().name == "option")
                popTo(open.size() - 1);
            if (name == "optgroup" && !open.empty() && open.back().name == "optgroup")
                popTo(open.size() - 1);
        }
        if (name == "tr")
            closeNearest({"tr"}, {"table", "html"});
        if (name == "td" || name == "th")
            closeNearest({"td", "th"}, {"tr", "table", "html"});
        if (name == "thead" || name == "tbody" || name == "tfoot")
            closeNearest({"thead", "tbody", "tfoot"}, {"table", "html"});
    }

    // The end of a tag that starts at `from` (one past its ">"), honouring
    // quoted attribute values; text.size() when it never ends.
    std::size_t tagEnd(std::size_t from) const {
        char quote = 0;
        for (std::size_t i = from; i < text.size(); ++i) {
            char c = text[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i + 1;
            }
        }
        return text.size();
    }

    // One past the end tag of raw text `name` starting the search at `from`.
    std::size_t rawTextEnd(std::size_t from, std::string_view name) const {
        for (std::size_t i = text.find("</", from); i != std::string::npos; i = text.find("</", i + 2)) {
            std::size_t j = i + 2, k = 0;
            while (k < name.size() && j + k < text.size() && lower(text[j + k]) == name[k])
                ++k;
            if (k == name.size() &&
                (j + k >= text.size() || isSpace(text[j + k]) || text[j + k] == '>' || text[j + k] == '/'))
                return i;
        }
        return text.size();
    }

    std::size_t run() {
        std::size_t i = 0;
        std::string name;
        while ((i = text.find('<', i)) != std::string::npos) {
            const std::size_t start = i;
            if (text.compare(i, 4, "<!--") == 0) {
                std::size_t end = text.find("-->", i + 4);
                i = end == std::string::npos ? text.size() : end + 3;
                continue;
            }
            if (i + 1 < text.size() && (text[i + 1] == '!' || text[i + 1] == '?')) {
                i = tagEnd(i + 1);
                continue;
            }
            const bool endTag = i + 1 < text.size() && text[i + 1] == '/';
            std::size_t n = i + (endTag ? 2 : 1);
            if (n >= text.size() || !isAlpha(text[n])) {
                i = n; // a lone "<": text
                continue;
            }
            name.clear();
            while (n < text.size() && !isSpace(text[n]) && text[n] != '/' && text[n] != '>')
                name += lower(text[n++]);
            const std::size_t end = tagEnd(n);
            const bool selfClosing = end >= 2 && text[end - 2] == '/';
            i = end;
            if (endTag) {
                endTagSeen(name, start, end);
                continue;
            }
            if (name == "html" || name == "head" || name == "body")
                continue;
            if (isVoid(name) || (selfClosing && foreign > 0))
                continue;
            impliedEnds(name);
            // Rows and cells outside a row group or row get the parser's
            // implied tbody and tr around them.
            std::size_t wrappers = 0;
            if (foreign == 0 && !open.empty()) {
                const std::string& top = open.back().name;
                if (name == "tr" && top == "table")
                    wrappers = 1;
                if ((name == "td" || name == "th") && top == "table")
                    wrappers = 2;
                if ((name == "td" || name == "th") && (top == "tbody" || top == "thead" || top == "tfoot"))
                    wrappers = 1;
            }
            if (depth() + wrappers >= maxDepth) {
                // Deeper than the limit: gone, with its end tag; its
                // content stays where the tag stood.
                blank(start, end);
                ++blankedOpen[name];
                ++blanked;
                continue;
            }
            if (wrappers == 2 || (wrappers == 1 && name == "tr"))
                push("tbody");
            if (wrappers >= 1 && name != "tr")
                push("tr");
            push(name);
            if (name == "plaintext")
                break; // the rest is text
            if (isRawText(name) && foreign == 0) {
                // Its text is no markup; the end tag is handled by the loop.
                i = rawTextEnd(i, name);
            }
        }
        return blanked;
    }

    void endTagSeen(const std::string& name, std::size_t start, std::size_t end) {
        auto b = blankedOpen.find(name);
        if (b != blankedOpen.end() && b->second > 0) {
            // The end of a blanked element (they are the deepest, so theirs
            // come first).
            blank(start, end);
            --b->second;
            return;
        }
        // The nearest open element of that name closes with everything above
        // it; a stray end tag changes nothing.
        auto c = openCount.find(name);
        if (c == openCount.end() || c->second == 0)
            return;
        for (std::size_t k = open.size(); k > 0; --k) {
            if (open[k - 1].name == name) {
                popTo(k - 1);
                return;
            }
        }
    }
};

} // namespace

std::size_t limitNesting(std::string& text, std::size_t maxDepth) {
    if (text.find('<') == std::string::npos)
        return 0;
    Scanner scanner{text, std::max<std::size_t>(maxDepth, 3), {}, {}, {}, 0, 0};
    return scanner.run();
}

} // namespace nimbo
