/*
 * Vets shader source and names before they reach the GL driver and rewrites the source into text
 * the driver accepts. The check splits the source into tokens line by line, records macros as
 * their directives come by and adds up what each statement costs once expanded, without building
 * the expanded text. The rewriting passes are independent functions that take a view and return a
 * new string, working on whole lines or whole words. They either leave line breaks where they were
 * or write a "#line" after what they insert, so that compile errors still point at the page's own
 * lines.
 */
#include "engine/graphics/webgl/ShaderSourceCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace nimbo {

namespace {

// A view into the source text, not a copy, so the source must outlive its tokens and the macros
// made from them. Where a token lies in the source also matters: checkShaderSource compares
// addresses to see whether two tokens touch.
struct Token {
    std::string_view text;
    bool identifier = false;
};

// One "#define" as read: the body is kept unexpanded and is costed anew at each use, so it follows
// later changes to the macros it names.
struct Macro {
    std::vector<Token> body;
    std::vector<std::string_view> params;
    bool functionLike = false;
    bool expanding = false; // a macro that names itself is not expanded again
};

// Tokens of one line of text from `i`, comments skipped; block comments may
// run on over later lines, so the position is shared.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}
    bool atEnd() const { return i_ >= s_.size(); }
    // The next token of the current line; false at the line's end (which is
    // then consumed).
    bool next(Token& t) {
        for (;;) {
            if (i_ >= s_.size())
                return false;
            // A line end is consumed and reported as false, just as the end of the text is;
            // callers tell the two apart with atEnd(). A blank line therefore gives false at once,
            // with no token.
            const char c = s_[i_];
            if (c == '\n') {
                ++i_;
                return false;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
                ++i_;
                continue;
            }
            // Stops on the newline without consuming it, so the branch above still ends the line
            // after a comment.
            if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                while (i_ < s_.size() && s_[i_] != '\n')
                    ++i_;
                continue;
            }
            if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
                const std::size_t end = s_.find("*/", i_ + 2);
                i_ = end == std::string_view::npos ? s_.size() : end + 2;
                continue;
            }
            const std::size_t start = i_;
            // Names are taken whole, so a macro called A is not found inside AB.
            if (isShaderIdentStart(c)) {
                while (i_ < s_.size() && isShaderIdentChar(s_[i_]))
                    ++i_;
                t = {s_.substr(start, i_ - start), true};
            } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
                // A number keeps its letters and dots: "1.5e3" is one token, while "1e-3" is
                // three, "1e", "-" and "3", because a sign does not continue it.
                ++i_;
                while (i_ < s_.size() && (isShaderIdentChar(s_[i_]) || s_[i_] == '.'))
                    ++i_;
                t = {s_.substr(start, i_ - start), false};
            } else {
                // Anything else is one token per character, so "<=" counts as two.
                ++i_;
                t = {s_.substr(start, 1), false};
            }
            return true;
        }
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

// Token counts after expansion, saturating at `cap`.
class Expander {
public:
    // `cap` has to lie above each limit the result is compared with; otherwise a saturated count
    // could not be told from one that just fits.
    explicit Expander(std::uint64_t cap) : cap_(cap) {}
    std::unordered_map<std::string_view, Macro> macros;

    // Both operands are at most cap_, so the sum cannot wrap before it is cut down.
    std::uint64_t add(std::uint64_t a, std::uint64_t b) const { return std::min(a + b, cap_); }

    // Cost of tokens [from, to) of `tokens`, with `args` standing for the
    // parameters of the macro being expanded.
    std::uint64_t cost(const std::vector<Token>& tokens, std::size_t from, std::size_t to,
                       const std::unordered_map<std::string_view, std::uint64_t>& args, int depth) {
        std::uint64_t total = 0;
        // Once the total has reached the cap the remaining tokens cannot change it, so the walk
        // stops there.
        for (std::size_t k = from; k < to && total < cap_; ++k) {
            const Token& t = tokens[k];
            if (!t.identifier) {
                total = add(total, 1);
                continue;
            }
            // Parameters are looked up before macros, so a parameter hides a macro of the same
            // name inside the body. Its cost was worked out at the call, so it is only added here,
            // however often the body names it.
            if (auto a = args.find(t.text); a != args.end()) {
                total = add(total, a->second);
                continue;
            }
            auto m = macros.find(t.text);
            // A name that is no macro, or is being expanded already, stands for itself and costs
            // one token. The depth limit treats deeper names the same way, which bounds the
            // recursion of this function: a chain of macros cannot nest it without end.
            if (m == macros.end() || m->second.expanding || depth > 64) {
                total = add(total, 1);
                continue;
            }
            Macro& macro = m->second;
            // Filled from the call's arguments and handed to the body alone. With "#define SQ(x)
            // x*x", SQ(a+b) gives x the cost 3, and the body then costs 3 + 1 + 3 = 7.
            std::unordered_map<std::string_view, std::uint64_t> own;
            if (macro.functionLike) {
                // NAME ( a , b ): each argument's cost stands for its parameter.
                if (k + 1 >= to || tokens[k + 1].text != "(") {
                    total = add(total, 1);
                    continue;
                }
                std::size_t p = k + 2, argStart = p, index = 0;
                // Counts parentheses open inside the argument, so that only commas at the call's
                // own level separate: F(g(a, b), c) has two arguments, not three.
                int level = 0;
                for (; p < to; ++p) {
                    const std::string_view x = tokens[p].text;
                    if (x == "(")
                        ++level;
                    else if ((x == ")" || x == ",") && level == 0) {
                        // An argument is costed with the caller's `args`, since its tokens stand
                        // in the caller's text, and before `expanding` is set, so F(F(1)) expands
                        // both calls. Arguments beyond the parameter list are passed over.
                        if (index < macro.params.size())
                            own[macro.params[index]] = cost(tokens, argStart, p, args, depth + 1);
                        ++index;
                        argStart = p + 1;
                        if (x == ")")
                            break;
                    } else if (x == ")")
                        --level;
                }
                // Leaves k on the closing ")", which the loop's own step then passes. In a call
                // that is never closed p equals `to`, and the outer loop ends.
                k = p;
            }
            // Set only while the body is walked and cleared right after, so that the next use of
            // the same macro in the statement is expanded again. The reference stays valid because
            // the recursion adds nothing to `macros`.
            macro.expanding = true;
            total = add(total, cost(macro.body, 0, macro.body.size(), own, depth + 1));
            macro.expanding = false;
        }
        return total;
    }

private:
    std::uint64_t cap_;
};

} // namespace

// A length of exactly maxLength passes, and so does an empty name. Whitespace and punctuation are
// accepted because they belong to the language's character set, not because they can form a name;
// a NUL or a byte outside the set is refused.
const char* checkShaderName(std::string_view name, std::size_t maxLength) {
    if (name.size() > maxLength)
        return "name longer than the shading language's identifiers";
    static const std::string_view kPunctuation = "_.+-/*%<>[](){}^|&~=!:;,?# \t\n\v\f\r";
    for (char c : name) {
        // The cast matters: isalnum is undefined for negative values, which a plain char above 127
        // may be.
        if (!std::isalnum(static_cast<unsigned char>(c)) && kPunctuation.find(c) == std::string_view::npos)
            return "name has a character outside the shading language";
    }
    return nullptr;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test:
// "webgl_x" is reserved and "my_webgl_x" is not.
bool isReservedShaderName(std::string_view name) {
    return name.rfind("webgl_", 0) == 0 || name.rfind("_webgl_", 0) == 0;
}

// Conditions are not evaluated: the code in each branch of an "#if" is counted and its defines
// take effect in the order they stand. Directive lines themselves cost nothing until a macro they
// define is used.
const char* checkShaderSource(std::string_view source, const ShaderSourceLimits& limits) {
    if (source.find('\0') != std::string_view::npos)
        return "shader source contains a NUL character";
    if (source.size() > limits.maxLength)
        return "shader source is too long";

    // One above the larger limit, so a count over either limit stays visible after saturation.
    // With the default limits the cap is 1048576 + 1.
    Expander expander(std::max(limits.maxExpandedTokens, limits.maxStatementTokens) + 1);
    Lexer lexer(source);
    // Carries over from line to line, because a statement may span several; it is emptied only by
    // endStatement.
    std::vector<Token> statement;
    std::uint64_t whole = 0;
    const std::unordered_map<std::string_view, std::uint64_t> none;
    // Costs the collected tokens with the macros defined at that moment, then checks the statement
    // alone before adding it to the whole. The first limit is about how deep one expression may
    // nest, the second about total volume, so many short statements can fail only the second.
    auto endStatement = [&]() -> const char* {
        const std::uint64_t n = expander.cost(statement, 0, statement.size(), none, 0);
        statement.clear();
        if (n > limits.maxStatementTokens)
            return "shader expression is too complex";
        whole = expander.add(whole, n);
        if (whole > limits.maxExpandedTokens)
            return "shader source is too large once its macros are expanded";
        return nullptr;
    };

    while (!lexer.atEnd()) {
        std::vector<Token> line;
        Token t;
        while (lexer.next(t))
            line.push_back(t);
        if (line.empty())
            continue;
        if (line[0].text == "#") {
            if (line.size() >= 3 && line[1].text == "define" && line[2].identifier) {
                Macro macro;
                std::size_t k = 3;
                // A parameter list only when "(" follows the name directly.
                const char* afterName = line[2].text.data() + line[2].text.size();
                // Compares addresses, as the tokens no longer tell whether a space lay between
                // them: "F(x)" takes a parameter, while "F (x)" is a plain macro whose body begins
                // with "(".
                if (k < line.size() && line[k].text == "(" && line[k].text.data() == afterName) {
                    macro.functionLike = true;
                    for (++k; k < line.size() && line[k].text != ")"; ++k)
                        if (line[k].identifier)
                            macro.params.push_back(line[k].text);
                    // Steps over the ")". If the list was never closed, k is now past the end and
                    // the test below leaves the body empty.
                    ++k;
                }
                if (k < line.size())
                    macro.body.assign(line.begin() + static_cast<std::ptrdiff_t>(k), line.end());
                // A later define of the same name replaces the earlier one. The key is a view into
                // the source, like the tokens.
                expander.macros[line[2].text] = std::move(macro);
            } else if (line.size() >= 3 && line[1].text == "undef") {
                expander.macros.erase(line[2].text);
            }
            continue;
        }
        for (const Token& x : line) {
            // The terminator is counted with its statement. The semicolons in a "for" header end a
            // statement too, so its parts are costed separately.
            statement.push_back(x);
            if (x.text == ";" || x.text == "{" || x.text == "}") {
                if (const char* why = endStatement())
                    return why;
            }
        }
    }
    // Tokens after the last terminator still have to be counted.
    return endStatement();
}

// Works on raw words without lexing, so names in comments are renamed as well. Newlines are copied
// as they are, and line numbers hold.
std::string hideShaderExtensions(std::string_view source, const std::vector<std::string_view>& allowed,
                                 bool coreDrawBuffers) {
    auto word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    // GLSL ES 3.00 has draw buffers in its core.
    const bool drawBuffers =
        coreDrawBuffers || shaderLanguageVersion(source) == 300 ||
        std::find(allowed.begin(), allowed.end(), "GL_EXT_draw_buffers") != allowed.end();
    std::string out;
    out.reserve(source.size());
    std::size_t i = 0;
    while (i < source.size()) {
        // Digits count as word characters here, so "GL_" in the middle of a longer word is not
        // mistaken for the start of a name.
        if (!word(source[i])) {
            out += source[i++];
            continue;
        }
        std::size_t end = i;
        while (end < source.size() && word(source[end]))
            ++end;
        const std::string_view name = source.substr(i, end - i);
        // GL_, a vendor tag, '_' and a name.
        const std::size_t tagEnd = name.size() > 3 ? name.find('_', 3) : std::string_view::npos;
        // GL_FRAGMENT_PRECISION_HIGH has the same shape as an extension name and needs its own
        // exception, or shaders testing for it would lose high precision.
        const bool extension = name.substr(0, 3) == "GL_" && tagEnd != std::string_view::npos && tagEnd > 3 &&
                               tagEnd + 1 < name.size() && name != "GL_FRAGMENT_PRECISION_HIGH";
        if (extension && std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            out += "NOT_ENABLED_";
        // One colour output is all WebGL 1 has without its draw buffers.
        if (name == "gl_MaxDrawBuffers" && !drawBuffers)
            out += "1";
        else
            out += name;
        i = end;
    }
    return out;
}

// Reading tokens instead of text makes spacing and comments irrelevant: "# extension GL_X:enable"
// gives the same five tokens as the widely spaced form.
bool shaderEnablesExtension(std::string_view source, std::string_view name) {
    Lexer lexer(source);
    while (!lexer.atEnd()) {
        std::vector<Token> line;
        Token t;
        while (lexer.next(t))
            line.push_back(t);
        // # extension NAME : behaviour
        if (line.size() == 5 && line[0].text == "#" && line[1].text == "extension" && line[2].text == name &&
            line[3].text == ":")
            return line[4].text == "enable" || line[4].text == "require" || line[4].text == "warn";
    }
    return false;
}

bool fragDataIndexedBeyondZero(std::string_view source) {
    Lexer lexer(source);
    // Gathers the tokens of all lines into one list, so an index written on the line after
    // gl_FragData is still seen.
    std::vector<Token> tokens;
    while (!lexer.atEnd()) {
        Token t;
        while (lexer.next(t))
            tokens.push_back(t);
    }
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].text != "gl_FragData" || tokens[i + 1].text != "[")
            continue;
        // Only the exact tokens "0" and "]" pass. An index such as "i" or "0+0" counts as beyond
        // zero, since expressions are not evaluated, and so does a source that breaks off after
        // the "[".
        if (i + 3 >= tokens.size() || tokens[i + 2].text != "0" || tokens[i + 3].text != "]")
            return true;
    }
    return false;
}

namespace {

// Joining the result with newlines gives the source back exactly, which the rewriting passes rely
// on. An empty source is one empty line, and "a\n" is "a" followed by an empty line; hence the
// "<=" in the loop.
std::vector<std::string_view> sourceLines(std::string_view source) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= source.size();) {
        const std::size_t end = std::min(source.find('\n', start), source.size());
        lines.push_back(source.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Strips the front only; a "\r" at the line's end stays, so lines are copied out with the ending
// they came with.
std::string_view trimmed(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

// "#extension ..." (spaces allowed around the #); `name` when the directive
// names that extension.
bool isExtension(std::string_view line, std::string_view name = {}) {
    std::string_view t = trimmed(line);
    if (t.empty() || t[0] != '#')
        return false;
    t = trimmed(t.substr(1));
    if (t.substr(0, 9) != "extension")
        return false;
    if (name.empty())
        return true;
    t = trimmed(t.substr(9));
    // The character after the name must end it, so a longer extension name that merely begins with
    // `name` does not match.
    return t.substr(0, name.size()) == name && (t.size() == name.size() || t[name.size()] == ' ' ||
                                                t[name.size()] == '\t' || t[name.size()] == ':');
}

// `line` with each whole-word `word` replaced by `by`, added to `out`; an
// occurrence `keep` answers true for (given the line before it) stays.
void replaceWord(std::string_view line, std::string_view word, std::string_view by, std::string& out,
                 bool (*keep)(std::string_view before) = nullptr) {
    std::size_t from = 0;
    for (std::size_t at; (at = line.find(word, from)) != std::string_view::npos;) {
        const std::size_t end = at + word.size();
        const bool whole = (at == 0 || !isShaderIdentChar(line[at - 1])) &&
                           (end >= line.size() || !isShaderIdentChar(line[end]));
        out += line.substr(from, at - from);
        out += whole && !(keep && keep(line.substr(0, at))) ? by : word;
        from = end;
    }
    out += line.substr(from);
}

// The text before a name ends with the word "invariant": "invariant
// gl_FragCoord;" names the input itself, wherever it stands on its line.
bool afterInvariant(std::string_view before) {
    const std::size_t last = before.find_last_not_of(" \t");
    if (last == std::string_view::npos)
        return false;
    before = before.substr(0, last + 1);
    constexpr std::string_view kInvariant = "invariant";
    return before.size() >= kInvariant.size() &&
           before.substr(before.size() - kInvariant.size()) == kInvariant &&
           (before.size() == kInvariant.size() ||
            !isShaderIdentChar(before[before.size() - kInvariant.size() - 1]));
}

// The directive a line holds ("version", "if", ...), empty for other lines.
std::string_view directiveOf(std::string_view line) {
    std::string_view t = trimmed(line);
    if (t.empty() || t[0] != '#')
        return {};
    t = trimmed(t.substr(1));
    std::size_t n = 0;
    while (n < t.size() && std::isalpha(static_cast<unsigned char>(t[n])))
        ++n;
    return t.substr(0, n);
}

} // namespace

bool shaderNamesWord(std::string_view source, std::string_view word) {
    // Goes on one character after each failed match, since an occurrence inside a longer name says
    // nothing about later ones. Comments are searched like code.
    for (std::size_t at = source.find(word); at != std::string_view::npos; at = source.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !isShaderIdentChar(source[at - 1])) &&
            (end == source.size() || !isShaderIdentChar(source[end])))
            return true;
    }
    return false;
}

std::string hoistExtensionDirectives(std::string_view source) {
    const std::vector<std::string_view> lines = sourceLines(source);
    // The first line of code (not blank, not a directive, not a line comment).
    std::size_t code = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view t = trimmed(lines[i]);
        if (!t.empty() && t[0] != '#' && t.substr(0, 2) != "//") {
            code = i;
            break;
        }
    }
    // Directives before the first code line are already in place and are not listed. In a source
    // without code the loop does not run, so whenever the list has entries `code` is a valid line.
    std::vector<std::size_t> late;
    for (std::size_t i = code; i < lines.size(); ++i)
        if (isExtension(lines[i]))
            late.push_back(i);
    if (late.empty())
        return std::string(source);
    std::string out;
    out.reserve(source.size() + 64);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == code) {
            // The moved directives keep their order among themselves. The "#line" gives the number
            // of the line that follows it, counted from 1, so index `code` becomes code + 1.
            for (std::size_t k : late)
                (out += lines[k]) += '\n';
            out += "#line " + std::to_string(code + 1) + "\n";
        }
        // A moved directive leaves an empty line behind, which keeps the numbers of the lines
        // after it.
        if (std::find(late.begin(), late.end(), i) == late.end())
            out += lines[i];
        if (i + 1 < lines.size())
            out += '\n';
    }
    return out;
}

int shaderLanguageVersion(std::string_view source) {
    std::size_t at = 0;
    const std::size_t n = source.size();
    // Whitespace and comments.
    for (;;) {
        while (at < n && std::isspace(static_cast<unsigned char>(source[at])))
            ++at;
        const std::size_t end = shaderCommentEnd(source, at);
        if (end == at)
            break;
        at = end;
    }
    const auto blanks = [&] {
        while (at < n && (source[at] == ' ' || source[at] == '\t'))
            ++at;
    };
    if (at >= n || source[at] != '#')
        return 100;
    ++at;
    blanks();
    if (source.substr(at, 7) != "version")
        return 100;
    at += 7;
    // A longer word that merely begins with "version" is some other directive.
    if (at < n && source[at] != ' ' && source[at] != '\t')
        return 100;
    blanks();
    int number = 0, digits = 0;
    // Four digits at most keep the number far from overflow. A fifth is read as part of the
    // profile below, which then matches nothing, and the result is -1.
    while (at < n && std::isdigit(static_cast<unsigned char>(source[at])) && digits < 4) {
        number = number * 10 + (source[at++] - '0');
        ++digits;
    }
    if (!digits)
        return -1;
    blanks();
    std::string_view profile;
    const std::size_t start = at;
    while (at < n && std::isalnum(static_cast<unsigned char>(source[at])))
        ++at;
    profile = source.substr(start, at - start);
    blanks();
    // After the profile only a line end or a comment may follow.
    if (at < n && source[at] != '\n' && source[at] != '\r' && source.substr(at, 2) != "//" &&
        source.substr(at, 2) != "/*")
        return -1;
    // Version 100 takes no profile and the later ones need "es", so "100 es" and a bare "300" both
    // give -1.
    if (number == 100 && profile.empty())
        return 100;
    if (number >= 300 && profile == "es")
        return number;
    return -1;
}

std::string emulateDrawID(std::string_view source, bool vertex) {
    std::vector<std::string_view> lines = sourceLines(source);
    // Index of the last extension directive of any name. The uniform must go after it, since a
    // declaration counts as code and the driver takes extension directives only before code.
    std::size_t last = lines.size();
    bool named = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!isExtension(lines[i]))
            continue;
        last = i;
        if (isExtension(lines[i], "GL_ANGLE_multi_draw")) {
            // Emptied, not removed, so that the lines below keep their numbers.
            lines[i] = {};
            named = true;
        }
    }
    if (!named)
        return std::string(source);
    std::string out;
    out.reserve(source.size() + 128);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // gl_DrawID as a whole word: the uniform stands for it.
        if (vertex)
            replaceWord(lines[i], "gl_DrawID", kDrawIDUniform, out);
        else
            out += lines[i];
        if (i + 1 < lines.size())
            out += '\n';
        if (i == last) {
            // The last line has no newline of its own; without this the inserted text would be
            // glued to the directive.
            if (i + 1 == lines.size())
                out += '\n';
            if (vertex)
                out += "uniform int webgl_DrawID;\n";
            // The next source line has index i + 1, which is number i + 2 counting from 1.
            out += "#line " + std::to_string(i + 2) + "\n";
        }
    }
    return out;
}

std::string mapFragCoord(std::string_view source) {
    if (!shaderNamesWord(source, "gl_FragCoord"))
        return std::string(source);
    // The declaration goes after the version and extension directives (GL
    // takes no directive of those after a declaration) and outside any
    // conditional block one of them sits in, so that it is always there.
    const std::vector<std::string_view> lines = sourceLines(source);
    std::size_t after = 0; // lines before the declaration
    int depth = 0;
    bool open = false; // the last such directive is in a block not yet closed
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view d = directiveOf(lines[i]);
        const std::string_view t = trimmed(lines[i]);
        if (d == "if" || d == "ifdef" || d == "ifndef") {
            ++depth;
        } else if (d == "endif") {
            depth = std::max(depth - 1, 0);
            // The place moves past the "#endif" only when the outermost block closes. For "#ifdef
            // A", "#extension ...", "#endif" on the first three lines, `after` goes to 2 at the
            // directive and to 3 at the "#endif".
            if (depth == 0 && open) {
                after = i + 1;
                open = false;
            }
        } else if (d == "version" || d == "extension") {
            after = i + 1;
            // Code inside a conditional block does not end the search, as a directive may still
            // follow the block.
            open = depth > 0;
        } else if (d.empty() && !t.empty() && t[0] != '#' && t.substr(0, 2) != "//" && depth == 0 && !open) {
            break; // code: the directives are all before it
        }
    }
    std::string out;
    out.reserve(source.size() + 256);
    // The outer parentheses let a selection such as ".x" written after the name apply to the whole
    // vector. With a map of (10, 20, 0.5, 0.5), the position (110, 220) reads as (50, 100); z and
    // w pass through unchanged.
    const std::string by = std::string("(vec4((gl_FragCoord.xy - ") + kFragCoordUniform + ".xy) * " +
                           kFragCoordUniform + ".zw, gl_FragCoord.zw))";
    // Runs one step past the last line, so that the declaration can still be written when its
    // place is the very end.
    for (std::size_t i = 0; i <= lines.size(); ++i) {
        if (i == after) {
            if (i > 0 && out.back() != '\n')
                out += '\n';
            // Takes high precision where the fragment language offers it, as "highp" may not be
            // used in a fragment shader without it.
            out += std::string("#ifdef GL_FRAGMENT_PRECISION_HIGH\nuniform highp vec4 ") + kFragCoordUniform +
                   ";\n#else\nuniform mediump vec4 " + kFragCoordUniform + ";\n#endif\n#line " +
                   std::to_string(i + 1) + "\n";
        }
        if (i == lines.size())
            break;
        replaceWord(lines[i], "gl_FragCoord", by, out, afterInvariant);
        if (i + 1 < lines.size())
            out += '\n';
    }
    return out;
}

} // namespace nimbo

namespace nimbo {

namespace {

// Words GLSL ES 1.00 neither has nor reserves that the driver refuses as
// names: the double-precision matrix types of its desktop language, and
// what GLSL ES 3.00 adds to the language's keywords, reserved words and
// built-in functions, with the image types the driver keeps in GLSL ES
// 3.00 from its desktop language (sorted).
// clang-format off
constexpr std::string_view kDriverWords100[] = {
    "acosh", "active", "asinh", "atanh", "atomic_uint", "case", "centroid", "coherent", "common", "cosh",
    "determinant", "dmat2", "dmat2x2", "dmat2x3", "dmat2x4", "dmat3", "dmat3x2", "dmat3x3", "dmat3x4",
    "dmat4", "dmat4x2", "dmat4x3", "dmat4x4", "filter", "floatBitsToInt", "floatBitsToUint", "iimage1D",
    "iimage1DArray", "iimage2D", "iimage2DArray", "iimage2DMS", "iimage2DMSArray", "iimage2DRect", "iimage3D",
    "iimageBuffer", "iimageCube", "iimageCubeArray", "image1D", "image1DArray", "image2D", "image2DArray",
    "image2DMS", "image2DMSArray", "image2DRect", "image3D", "imageBuffer", "imageCube", "imageCubeArray",
    "intBitsToFloat", "inverse", "isampler1D", "isampler1DArray", "isampler2D", "isampler2DArray",
    "isampler2DMS", "isampler2DMSArray", "isampler2DRect", "isampler3D", "isamplerBuffer", "isamplerCube",
    "isinf", "isnan", "layout", "mat2x2", "mat2x3", "mat2x4", "mat3x2", "mat3x3", "mat3x4", "mat4x2",
    "mat4x3", "mat4x4", "modf", "noperspective", "outerProduct", "packHalf2x16", "packSnorm2x16",
    "packUnorm2x16", "partition", "patch", "readonly", "resource", "restrict", "round", "roundEven", "sample",
    "sampler1DArray", "sampler1DArrayShadow", "sampler2DArray", "sampler2DArrayShadow", "sampler2DMS",
    "sampler2DMSArray", "samplerBuffer", "samplerCubeShadow", "sinh", "smooth", "subroutine", "tanh",
    "texelFetch", "texelFetchOffset", "texture", "textureGrad", "textureGradOffset", "textureLod",
    "textureLodOffset", "textureOffset", "textureProj", "textureProjGrad", "textureProjGradOffset",
    "textureProjLod", "textureProjLodOffset", "textureProjOffset", "textureSize", "transpose", "trunc",
    "uimage1D", "uimage1DArray", "uimage2D", "uimage2DArray", "uimage2DMS", "uimage2DMSArray", "uimage2DRect",
    "uimage3D", "uimageBuffer", "uimageCube", "uimageCubeArray", "uint", "uintBitsToFloat", "unpackHalf2x16",
    "unpackSnorm2x16", "unpackUnorm2x16", "usampler1D", "usampler1DArray", "usampler2D", "usampler2DArray",
    "usampler2DMS", "usampler2DMSArray", "usampler2DRect", "usampler3D", "usamplerBuffer", "usamplerCube",
    "uvec2", "uvec3", "uvec4", "writeonly"};
// clang-format on
constexpr std::string_view kDriverWordPrefix = "webgl_";

// A binary search, so the table must stay in byte order when words are added: digits, then
// capitals, then small letters, as in "image3D", "imageBuffer". A word out of order may go
// unfound.
bool isDriverWord(std::string_view word) {
    return std::binary_search(std::begin(kDriverWords100), std::end(kDriverWords100), word);
}

// `text` with each name that `rename` answers for replaced by its answer.
template <typename Rename> std::string renameNames(std::string_view text, Rename rename) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // Letters that follow a digit belong to the number before them and start no name: in
        // "3dmat2" nothing is replaced.
        if (!isShaderIdentStart(text[i]) || (i > 0 && isShaderIdentChar(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isShaderIdentChar(text[end]))
            ++end;
        const std::string_view word = text.substr(i, end - i);
        if (const std::string_view renamed = rename(word); !renamed.empty())
            out += renamed;
        else
            out += word;
        i = end;
    }
    return out;
}

} // namespace

std::string driverShaderName(std::string_view name) {
    // Lives outside the lambda because the returned view points into it; a string local to the
    // lambda would be gone before renameNames copies it.
    std::string renamed;
    return renameNames(name, [&renamed](std::string_view word) -> std::string_view {
        if (!isDriverWord(word))
            return {};
        renamed = std::string(kDriverWordPrefix) + std::string(word);
        return renamed;
    });
}

std::string renameDriverWords(std::string_view source) {
    // A source with a malformed version (-1) is returned unchanged too. Otherwise source and names
    // go through the same function, so the spelling in the shader and in a later look-up agree.
    if (shaderLanguageVersion(source) != 100)
        return std::string(source);
    return driverShaderName(source);
}

std::string pageShaderName(std::string_view name) {
    return renameNames(name, [](std::string_view word) -> std::string_view {
        // The remainder must be in the table as well, so only names driverShaderName could have
        // made are turned back: "webgl_texture" becomes "texture", while "webgl_DrawID" stays.
        if (word.rfind(kDriverWordPrefix, 0) != 0 || !isDriverWord(word.substr(kDriverWordPrefix.size())))
            return {};
        return word.substr(kDriverWordPrefix.size());
    });
}

} // namespace nimbo
