#include "engine/graphics/webgl/ShaderRewrite.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/graphics/webgl/ShaderSourceCheck.h"

namespace nimbo {

namespace {

struct Tok {
    std::string_view text;
    std::size_t at = 0;
    int cond = 0; // conditional blocks (#if ...) around it
    bool ident = false;
};

// The source's tokens outside comments and directives.
std::vector<Tok> tokenize(std::string_view s) {
    static const std::string_view kPairs[] = {"++", "--", "+=", "-=", "*=", "/=", "%=", "<<", ">>", "<=",
                                              ">=", "==", "!=", "&&", "||", "^^", "&=", "|=", "^="};
    std::vector<Tok> out;
    int cond = 0;
    bool lineStart = true;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (const std::size_t end = shaderCommentEnd(s, i); end != i) {
            i = end;
        } else if (c == '#' && lineStart) {
            std::size_t k = i + 1;
            while (k < s.size() && (s[k] == ' ' || s[k] == '\t'))
                ++k;
            std::size_t e = k;
            while (e < s.size() && isShaderIdentChar(s[e]))
                ++e;
            const std::string_view d = s.substr(k, e - k);
            if (d == "if" || d == "ifdef" || d == "ifndef")
                ++cond;
            else if (d == "endif")
                cond = std::max(cond - 1, 0);
            // To the line's end, past continued lines.
            for (i = e; i < s.size() && !(s[i] == '\n' && s[i - 1] != '\\' &&
                                          !(s[i - 1] == '\r' && i >= 2 && s[i - 2] == '\\'));)
                ++i;
        } else {
            lineStart = false;
            const std::size_t start = i;
            bool ident = false;
            if (isShaderIdentStart(c)) {
                while (i < s.size() && isShaderIdentChar(s[i]))
                    ++i;
                ident = true;
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
                while (i < s.size() &&
                       (isShaderIdentChar(s[i]) || s[i] == '.' ||
                        ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
                    ++i;
            } else {
                i += std::any_of(std::begin(kPairs), std::end(kPairs),
                                 [&](std::string_view p) { return s.compare(i, 2, p) == 0; })
                         ? 2
                         : 1;
            }
            out.push_back({s.substr(start, i - start), start, cond, ident});
        }
    }
    return out;
}

// The zero of a type of the language; empty for the others (samplers, a
// structure's name).
std::string zeroOfBasic(std::string_view t) {
    if (t == "float")
        return "0.0";
    if (t == "int")
        return "0";
    if (t == "uint")
        return "0u";
    if (t == "bool")
        return "false";
    const auto sized = [&](std::string_view base) {
        return t.size() == base.size() + 1 && t.substr(0, base.size()) == base && t.back() >= '2' &&
               t.back() <= '4';
    };
    if (sized("vec") || sized("mat"))
        return std::string(t) + "(0.0)";
    if (sized("ivec"))
        return std::string(t) + "(0)";
    if (sized("uvec"))
        return std::string(t) + "(0u)";
    if (sized("bvec"))
        return std::string(t) + "(false)";
    if (t.size() == 6 && t.substr(0, 3) == "mat" && t[3] >= '2' && t[3] <= '4' && t[4] == 'x' &&
        t[5] >= '2' && t[5] <= '4')
        return std::string(t) + "(0.0)";
    return {};
}

bool isOpaque(std::string_view t) {
    return t.find("sampler") != std::string_view::npos;
}

// How deep structures may nest in WebGL.
constexpr int kMaxStructNesting = 4;

struct VarType {
    std::string basic; // a type of the language, or empty for a structure
    int structId = -1;
};

struct Field {
    std::string name;
    VarType type;
    std::string length; // of an array, as written
    // In a conditional block the structure is not in ("#ifdef X vec3 f;
    // #endif"): the field may not be there, and is not zeroed.
    bool conditional = false;
};

struct StructInfo {
    std::string name; // empty for one without a name
    std::vector<Field> fields;
    int level = 1;
};

struct Declarator {
    std::string name;
    std::string length;
    std::size_t nameEnd = 0;  // text position after the name (and its size)
    std::size_t initFrom = 0; // token of '=', 0 without a value
    std::size_t sep = 0;      // token of the ',' or ';' after it
};

// A varying or uniform as GLSL ES 1.00's packing counts it: the columns
// of a row it takes (mat2 takes whole rows) and its rows.
struct PackedVariable {
    int columns;
    int rows;
    int order; // types in the order they are packed
};

// How a variable of a type of the language packs, false for the types
// that take no rows (samplers, structures: theirs are their fields').
bool packedOf(std::string_view t, PackedVariable& v) {
    if (t == "mat4")
        v = {4, 4, 0};
    else if (t == "mat2")
        v = {4, 2, 1};
    else if (t == "mat3")
        v = {3, 3, 3};
    else if (t == "float" || t == "int" || t == "bool")
        v = {1, 1, 6};
    else if (t.size() >= 4 && t.substr(t.size() - 4, 3) == "vec" && t.size() <= 5 &&
             (t.size() == 4 || t[0] == 'i' || t[0] == 'b') && t.back() >= '2' && t.back() <= '4')
        v = t.back() == '4' ? PackedVariable{4, 1, 2}
                            : PackedVariable{t.back() - '0', 1, 7 - (t.back() - '0')};
    else
        return false;
    return true;
}

// Whether variables fit into `maxRows` rows of four columns by the packing
// GLSL ES 1.00 gives every implementation as its minimum: whole-row ones
// from the top, three-column ones below them, two-column ones in the left
// pair from there down and then the right pair from the bottom up, and
// one-column ones each into the smallest run of free rows that holds it
// (the leftmost, then the highest, of equal ones).
bool variablesFit(std::vector<PackedVariable> list, int maxRows) {
    std::stable_sort(list.begin(), list.end(), [](const PackedVariable& a, const PackedVariable& b) {
        return a.order != b.order ? a.order < b.order : a.rows > b.rows;
    });
    std::vector<unsigned> used(static_cast<std::size_t>(std::max(maxRows, 0)), 0);
    const auto fill = [&](int top, int rows, int column, int columns) {
        for (int r = top; r < top + rows; ++r)
            for (int c = column; c < column + columns; ++c)
                used[static_cast<std::size_t>(r)] |= 1u << c;
    };
    long long top = 0;
    std::size_t i = 0;
    for (; i < list.size() && list[i].columns == 4; ++i)
        top += list[i].rows;
    long long threes = 0;
    for (; i < list.size() && list[i].columns == 3; ++i)
        threes += list[i].rows;
    if (top + threes > maxRows)
        return false;
    fill(static_cast<int>(top), static_cast<int>(threes), 0, 3);
    const int twoTop = static_cast<int>(top + threes);
    int left = maxRows - twoTop, right = left;
    for (; i < list.size() && list[i].columns == 2; ++i) {
        if (list[i].rows <= left)
            left -= list[i].rows;
        else if (list[i].rows <= right)
            right -= list[i].rows;
        else
            return false;
    }
    const int usedLeft = maxRows - twoTop - left, usedRight = maxRows - twoTop - right;
    fill(twoTop, usedLeft, 0, 2);
    fill(maxRows - usedRight, usedRight, 2, 2);
    // The free runs of each column by size, column and first row: pages
    // give thousands of single uniforms.
    std::set<std::tuple<int, int, int>> runs;
    for (int c = 0; c < 4; ++c)
        for (int r = static_cast<int>(top); r < maxRows;) {
            int end = r;
            while (end < maxRows && !(used[static_cast<std::size_t>(end)] & (1u << c)))
                ++end;
            if (end > r)
                runs.emplace(end - r, c, r);
            r = end + 1;
        }
    for (; i < list.size(); ++i) {
        const auto run = runs.lower_bound({list[i].rows, -1, -1});
        if (run == runs.end())
            return false;
        const auto [size, column, first] = *run;
        runs.erase(run);
        if (size > list[i].rows)
            runs.emplace(size - list[i].rows, column, first + list[i].rows);
    }
    return true;
}

class Rules {
public:
    Rules(std::string_view s, int language, bool vertex, int maxVaryingVectors = 0, int maxUniformVectors = 0)
        : s_(s), t_(tokenize(s)), language_(language), vertex_(vertex), maxVaryingVectors_(maxVaryingVectors),
          maxUniformVectors_(maxUniformVectors) {}

    ShaderRewrite run() {
        // WebGL 2 lays every uniform block out as std140 (the one layout
        // the same on every GL): packed and shared are refused.
        for (std::size_t k = 0; k + 1 < t_.size() && language_ >= 300; ++k) {
            if (t_[k].text != "layout" || t_[k + 1].text != "(")
                continue;
            const std::size_t close = closing(k + 1, "(", ")");
            for (std::size_t q = k + 2; q < close; ++q)
                if ((t_[q].text == "packed" || t_[q].text == "shared") && refusal_.empty())
                    refuse(q, t_[q].text, "WebGL takes no packed or shared uniform block layout");
        }
        int depth = 0, paren = 0;
        bool start = true;
        for (std::size_t i = 0; i < t_.size() && refusal_.empty();) {
            if (start && paren == 0) {
                std::size_t end = 0;
                if (declaration(i, depth, end)) {
                    i = end;
                    continue;
                }
                if (!refusal_.empty())
                    break;
            }
            const std::string_view x = t_[i].text;
            start = false;
            // A structure's fields are no variables.
            if (x == "struct") {
                std::size_t open = i + 1 + (text(i + 1) != "{");
                if (text(open) == "{") {
                    i = closing(open, "{", "}") + 1;
                    continue;
                }
            }
            if (x == "(")
                ++paren;
            else if (x == ")")
                paren = std::max(paren - 1, 0);
            else if (x == "{")
                ++depth, start = true;
            else if (x == "}")
                depth = std::max(depth - 1, 0), start = true;
            else if (x == ";")
                start = paren == 0;
            ++i;
        }
        if (refusal_.empty() && language_ < 300) {
            // Variables the shader reads or writes (named beyond their
            // declaration) count.
            std::unordered_map<std::string_view, int> uses;
            for (const Tok& x : t_)
                if (x.ident)
                    ++uses[x.text];
            const auto fit = [&](const std::vector<std::pair<std::string, PackedVariable>>& declared,
                                 int maxRows, const char* what) {
                if (maxRows <= 0 || !refusal_.empty())
                    return;
                std::vector<PackedVariable> counted;
                for (const auto& [name, packed] : declared)
                    if (uses[name] > 1)
                        counted.push_back(packed);
                if (!variablesFit(counted, maxRows))
                    refusal_ = std::string("ERROR: 0:0: '") + what + "' : the " + what +
                               "s do not fit into " + std::to_string(maxRows) +
                               " vectors as GLSL ES 1.00 packs them\n";
            };
            fit(varyings_, maxVaryingVectors_, "varying");
            fit(uniforms_, maxUniformVectors_, "uniform");
        }
        ShaderRewrite out;
        if (!refusal_.empty()) {
            out.refusal = refusal_;
            return out;
        }
        if (!mainStatements_.empty())
            for (std::size_t at : mainBraces_)
                edits_.push_back({at, 0, " " + mainStatements_.substr(0, mainStatements_.size() - 1)});
        std::stable_sort(edits_.begin(), edits_.end(),
                         [](const Edit& a, const Edit& b) { return a.at > b.at; });
        out.text = std::string(s_);
        for (const Edit& e : edits_)
            out.text.replace(e.at, e.erase, e.insert);
        return out;
    }

private:
    struct Edit {
        std::size_t at;
        std::size_t erase;
        std::string insert;
    };

    std::string_view text(std::size_t k) const { return k < t_.size() ? t_[k].text : std::string_view(); }

    void refuse(std::size_t k, std::string_view token, const char* why) {
        int line = 1;
        for (std::size_t p = 0; p < t_[k].at; ++p)
            line += s_[p] == '\n';
        refusal_ = "ERROR: 0:" + std::to_string(line) + ": '" + std::string(token) + "' : " + why + "\n";
    }

    // The text of tokens [from, to) joined by spaces.
    std::string joined(std::size_t from, std::size_t to) const {
        std::string r;
        for (std::size_t k = from; k < to; ++k)
            (r += t_[k].text) += ' ';
        if (!r.empty())
            r.pop_back();
        return r;
    }

    // From the token after an opening bracket to its closing one: the
    // index of the closing token.
    std::size_t closing(std::size_t k, std::string_view open, std::string_view close) const {
        int level = 0;
        for (; k < t_.size(); ++k) {
            if (t_[k].text == open)
                ++level;
            else if (t_[k].text == close && --level == 0)
                return k;
        }
        return t_.size();
    }

    bool knownType(std::string_view name, VarType& type) const {
        // A structure may take a name later versions give a type (uint in
        // GLSL ES 1.00).
        if (auto s = structByName_.find(std::string(name)); s != structByName_.end()) {
            type.structId = s->second;
            return true;
        }
        if (language_ < 300 && !isLanguage100Type(name))
            return false;
        if (!zeroOfBasic(name).empty() || isOpaque(name)) {
            type.basic = std::string(name);
            return true;
        }
        return false;
    }

    static bool isLanguage100Type(std::string_view t) {
        return t == "float" || t == "int" || t == "bool" || t == "sampler2D" || t == "samplerCube" ||
               t == "samplerExternalOES" ||
               (t.size() == 4 && (t.substr(0, 3) == "vec" || t.substr(0, 3) == "mat") && t[3] >= '2' &&
                t[3] <= '4') ||
               (t.size() == 5 && (t[0] == 'i' || t[0] == 'b') && t.substr(1, 3) == "vec" && t[4] >= '2' &&
                t[4] <= '4');
    }

    // A structure is zeroed field by field, never by its constructor: its
    // name may be one a later version or the driver reads otherwise
    // (length, dmat2).
    std::string zeroValue(const VarType& type) const {
        return type.structId < 0 ? zeroOfBasic(type.basic) : std::string();
    }

    // Statements that zero `expr` of that type (and array size).
    std::string zeroStatements(const std::string& expr, const VarType& type, const std::string& length,
                               int level) const {
        if (!length.empty()) {
            const std::string index = "webgl_z" + std::to_string(level);
            const std::string body = zeroStatements(expr + "[" + index + "]", type, {}, level + 1);
            if (body.empty())
                return {};
            return "for (int " + index + " = 0; " + index + " < (" + length + "); ++" + index + ") { " +
                   body + "} ";
        }
        const std::string z = zeroValue(type);
        if (!z.empty())
            return expr + " = " + z + "; ";
        if (type.structId < 0)
            return {};
        std::string r;
        for (const Field& f : structs_[static_cast<std::size_t>(type.structId)].fields)
            if (!f.conditional)
                r += zeroStatements(expr + "." + f.name, f.type, f.length, level);
        return r;
    }

    // "[ ... ]" at k: its text, k moved past it.
    std::string arraySize(std::size_t& k) const {
        const std::size_t close = closing(k, "[", "]");
        const std::size_t from = k + 1;
        k = close + 1;
        return close < t_.size() ? joined(from, close) : std::string();
    }

    static bool precisionWord(std::string_view w) { return w == "highp" || w == "mediump" || w == "lowp"; }

    // "struct [name] { fields }" at k: its id (-1 when not understood), k
    // past the '}'.
    int structure(std::size_t& k) {
        const std::size_t at = k++;
        StructInfo info;
        if (t_[k].ident && text(k + 1) == "{")
            info.name = std::string(t_[k++].text);
        if (text(k) != "{")
            return -1;
        ++k;
        while (k < t_.size() && text(k) != "}") {
            while (precisionWord(text(k)))
                ++k;
            VarType type;
            if (text(k) == "struct") {
                type.structId = structure(k);
                if (type.structId < 0)
                    return -1;
            } else if (knownType(text(k), type)) {
                ++k;
            } else {
                return -1;
            }
            std::string typeLength;
            if (text(k) == "[")
                typeLength = arraySize(k);
            for (;;) {
                if (k >= t_.size() || !t_[k].ident)
                    return -1;
                Field f{std::string(t_[k].text), type, typeLength, t_[k].cond != t_[at].cond};
                ++k;
                if (text(k) == "[")
                    f.length = arraySize(k);
                info.fields.push_back(std::move(f));
                if (text(k) == ";")
                    break;
                if (text(k) != ",")
                    return -1;
                ++k;
            }
            ++k;
        }
        if (k >= t_.size())
            return -1;
        ++k;
        for (const Field& f : info.fields)
            if (f.type.structId >= 0)
                info.level =
                    std::max(info.level, structs_[static_cast<std::size_t>(f.type.structId)].level + 1);
        if (info.level > kMaxStructNesting && refusal_.empty())
            refuse(at, info.name.empty() ? "struct" : info.name, "structures nest deeper than four levels");
        structs_.push_back(info);
        const int id = static_cast<int>(structs_.size()) - 1;
        if (!info.name.empty())
            structByName_[info.name] = id;
        return id;
    }

    // The precision of a member of a type of the language ("" for bool
    // and structures): its own or the shader's default.
    std::string precisionOf(std::string_view given, const VarType& type) const {
        if (type.structId >= 0 || type.basic.find("bool") != std::string::npos ||
            type.basic.find("bvec") != std::string::npos)
            return {};
        if (!given.empty())
            return std::string(given);
        const bool integer =
            type.basic.find("int") != std::string::npos || type.basic[0] == 'i' || type.basic[0] == 'u';
        if (auto d = defaultPrecision_.find(integer ? "int" : "float"); d != defaultPrecision_.end())
            return d->second;
        return vertex_ || integer ? (vertex_ ? "highp" : "mediump") : "";
    }

    // The members of the uniform block from token k (after its '{').
    void blockMembers(const std::string& block, std::size_t k) {
        auto& members = blocks_[block];
        while (k < t_.size() && t_[k].text != "}") {
            std::string_view precision;
            for (; k < t_.size(); ++k) {
                if (precisionWord(t_[k].text))
                    precision = t_[k].text;
                else if (t_[k].text == "layout" && text(k + 1) == "(")
                    k = closing(k + 1, "(", ")");
                else
                    break;
            }
            VarType type;
            if (!knownType(text(k), type))
                return;
            const std::string p = precisionOf(precision, type);
            for (++k; k < t_.size() && t_[k].text != ";"; ++k)
                if (t_[k].ident && text(k - 1) != "[")
                    members[std::string(t_[k].text)] = p;
            ++k;
        }
    }

public:
    // Uniform block name -> member name -> precision.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> blocks_;

private:
    // A declaration starting at token i: true when one was read (end is
    // the token after it), its variables then zeroed or moved as WebGL
    // wants. False for other statements and for functions.
    bool declaration(std::size_t i, int depth, std::size_t& end) {
        std::size_t k = i;
        std::string_view storage;
        std::size_t layout = 0; // the '(' of its layout qualifier
        bool std140 = false;
        for (; k < t_.size(); ++k) {
            const std::string_view w = t_[k].text;
            if (w == "const" || w == "uniform" || w == "attribute" || w == "varying" || w == "in" ||
                w == "out" || w == "inout" || w == "buffer" || w == "shared") {
                storage = w;
            } else if (w == "layout" && text(k + 1) == "(") {
                layout = k + 1;
                k = closing(k + 1, "(", ")");
                for (std::size_t q = layout; q < k && q < t_.size(); ++q)
                    std140 = std140 || t_[q].text == "std140";
            } else if (w == "precision" && depth == 0 && precisionWord(text(k + 1))) {
                defaultPrecision_[std::string(text(k + 2))] = std::string(text(k + 1));
                return false;
            } else if (!(precisionWord(w) || w == "invariant" || w == "centroid" || w == "flat" ||
                         w == "smooth" || w == "precise")) {
                break;
            }
        }
        if (k >= t_.size())
            return false;
        // An interface block: nothing of it is a variable of the shader's.
        if (!storage.empty() && t_[k].ident && text(k + 1) == "{") {
            if (storage == "uniform" && language_ >= 300) {
                // std140 where the page gave no layout, so that a block
                // without one matches the same block with std140 in the
                // other shader.
                if (!layout)
                    edits_.push_back({t_[i].at, 0, "layout(std140) "});
                else if (!std140)
                    edits_.push_back({t_[layout].at + 1, 0, "std140, "});
                blockMembers(std::string(t_[k].text), k + 2);
            }
            k = closing(k + 1, "{", "}");
            while (k < t_.size() && t_[k].text != ";")
                ++k;
            end = std::min(k + 1, t_.size());
            return true;
        }
        VarType type;
        bool defines = false;
        if (text(k) == "void" && k + 2 < t_.size() && t_[k + 1].ident && text(k + 2) == "(") {
            ++k;
        } else if (text(k) == "struct") {
            type.structId = structure(k);
            if (type.structId < 0)
                return false;
            defines = true;
        } else if (knownType(text(k), type)) {
            ++k;
        } else {
            return false;
        }
        std::string typeLength;
        if (text(k) == "[")
            typeLength = arraySize(k);
        const std::size_t typeEnd = k;
        if (text(k) == ";") {
            end = k + 1;
            return true;
        }
        // "float, a;": the first declarator may be left out.
        if (text(k) == ",")
            ++k;
        if (k >= t_.size() || !t_[k].ident)
            return false;
        if (text(k + 1) == "(") {
            functions_.insert(std::string(t_[k].text));
            if (t_[k].text == "main" && depth == 0) {
                const std::size_t close = closing(k + 1, "(", ")");
                if (text(close + 1) == "{") {
                    mainBraces_.push_back(t_[close + 1].at + 1);
                    mainSeen_ = true;
                }
            }
            return false;
        }
        std::vector<Declarator> list;
        for (;;) {
            if (k >= t_.size() || !t_[k].ident)
                return false;
            Declarator d;
            d.name = std::string(t_[k].text);
            d.length = typeLength;
            d.nameEnd = t_[k].at + t_[k].text.size();
            ++k;
            if (text(k) == "[") {
                d.length = arraySize(k);
                if (k > t_.size())
                    return false;
                d.nameEnd = t_[k - 1].at + 1;
            }
            if (text(k) == "=") {
                d.initFrom = k;
                int level = 0;
                for (++k; k < t_.size(); ++k) {
                    const std::string_view x = t_[k].text;
                    if (x == "(" || x == "[" || x == "{")
                        ++level;
                    else if (x == ")" || x == "]" || x == "}")
                        --level;
                    else if (level == 0 && (x == "," || x == ";"))
                        break;
                }
            }
            if (text(k) != "," && text(k) != ";")
                return false;
            d.sep = k;
            list.push_back(std::move(d));
            if (t_[k++].text == ";")
                break;
        }
        end = k;
        apply(i, typeEnd, depth == 0, storage, type, defines, list);
        return refusal_.empty();
    }

    void apply(std::size_t first, std::size_t typeEnd, bool global, std::string_view storage,
               const VarType& type, bool defines, const std::vector<Declarator>& list) {
        const bool unconditional = t_[first].cond == 0 && !mainSeen_;
        if (!storage.empty()) {
            if (!global)
                return;
            const bool input =
                storage == "attribute" || storage == "in" || (storage == "varying" && !vertex_);
            for (const Declarator& d : list) {
                if (storage == "varying")
                    countVarying(d, type);
                // A uniform in a conditional block may be left out: the
                // driver keeps its own limit on those.
                if (storage == "uniform" && language_ < 300 && maxUniformVectors_ > 0 && t_[first].cond == 0)
                    countUniform(d.name, type, d.length);
                if (storage == "uniform")
                    globals_.insert(d.name);
                else if (input)
                    inputs_.insert(d.name);
                // A vertex shader's output the shader leaves unwritten reads
                // zero (in transform feedback too).
                if (vertex_ && (storage == "varying" || storage == "out") && unconditional)
                    mainStatements_ += zeroStatements(d.name, type, d.length, 0);
            }
            return;
        }
        if (!global) {
            const std::size_t typeFrom = t_[first].at;
            const std::size_t typeTo = t_[typeEnd - 1].at + t_[typeEnd - 1].text.size();
            std::string after;
            for (std::size_t n = 0; n < list.size(); ++n) {
                const Declarator& d = list[n];
                if (d.initFrom)
                    continue;
                if (d.length.empty() && !zeroValue(type).empty()) {
                    edits_.push_back({d.nameEnd, 0, " = " + zeroValue(type)});
                    continue;
                }
                const std::string zero = zeroStatements(d.name, type, d.length, 0);
                if (zero.empty())
                    continue;
                // The declaration is split where a later variable of it may
                // read this one; a structure defined here is not repeated.
                if (n + 1 < list.size() && !defines)
                    edits_.push_back(
                        {t_[d.sep].at, 1, "; " + zero + std::string(s_.substr(typeFrom, typeTo - typeFrom))});
                else
                    after += zero;
            }
            if (!after.empty())
                edits_.push_back({t_[list.back().sep].at + 1, 0, " " + after.substr(0, after.size() - 1)});
            return;
        }
        for (const Declarator& d : list) {
            if (!d.initFrom) {
                if (d.length.empty() && !zeroValue(type).empty())
                    edits_.push_back({d.nameEnd, 0, " = " + zeroValue(type)});
                else if (unconditional)
                    mainStatements_ += zeroStatements(d.name, type, d.length, 0);
            } else if (language_ == 100 && !initializer(d, unconditional)) {
                return;
            }
            globals_.insert(d.name);
        }
    }

    // Only a literal array size is counted here; the driver checks others.
    static int literalLength(const std::string& length) {
        if (length.empty())
            return 1;
        if (length.find_first_not_of("0123456789") != std::string::npos || length.size() > 6)
            return 0;
        return std::stoi(length);
    }

    void countVarying(const Declarator& d, const VarType& type) {
        PackedVariable v{};
        const int length = literalLength(d.length);
        if (type.structId >= 0 || !packedOf(type.basic, v) || length == 0)
            return;
        v.rows *= length;
        varyings_.emplace_back(d.name, v);
    }

    // A uniform's variables as they pack: a structure's fields each on
    // their own (an array of structures' for each element). Past as many
    // as the vectors have columns they cannot fit, and the count stops.
    void countUniform(const std::string& name, const VarType& type, const std::string& length) {
        const int n = literalLength(length);
        if (n == 0)
            return;
        PackedVariable v{};
        if (type.structId < 0) {
            if (packedOf(type.basic, v)) {
                v.rows *= n;
                uniforms_.emplace_back(name, v);
            }
            return;
        }
        const StructInfo& s = structs_[static_cast<std::size_t>(type.structId)];
        for (int e = 0; e < n && uniforms_.size() <= static_cast<std::size_t>(maxUniformVectors_) * 4; ++e)
            for (const Field& f : s.fields)
                if (!f.conditional)
                    countUniform(name, f.type, f.length);
    }

    // A GLSL ES 1.00 global's initial value: what browsers refuse in it,
    // and one that reads another global or a uniform moved to main.
    bool initializer(const Declarator& d, bool unconditional) {
        bool variable = false;
        for (std::size_t k = d.initFrom + 1; k < d.sep; ++k) {
            const std::string_view x = t_[k].text;
            const bool call = text(k + 1) == "(";
            if (x == "=" ||
                (x.size() == 2 && x[1] == '=' && x[0] != '=' && x[0] != '!' && x[0] != '<' && x[0] != '>') ||
                x == "++" || x == "--") {
                refuse(k, x, "a global variable's initial value may not assign");
                return false;
            }
            if (!t_[k].ident)
                continue;
            const std::string name(x);
            if (inputs_.count(name) || x == "gl_FragCoord" || x == "gl_FrontFacing" || x == "gl_PointCoord") {
                refuse(k, x, "a global variable's initial value may not read a shader input");
                return false;
            }
            if (call && (functions_.count(name) || x.substr(0, 7) == "texture")) {
                refuse(k, x, "a global variable's initial value may not call this function");
                return false;
            }
            const bool field = k > 0 && t_[k - 1].text == ".";
            variable = variable || (!field && globals_.count(name));
        }
        if (!variable || !unconditional)
            return true;
        // The declaration keeps its lines; main starts by setting it.
        const std::size_t from = t_[d.initFrom].at, to = t_[d.sep].at;
        std::string blank(s_.substr(from, to - from));
        for (char& c : blank)
            if (c != '\n')
                c = ' ';
        edits_.push_back({from, to - from, blank});
        mainStatements_ += d.name + " = " + joined(d.initFrom + 1, d.sep) + "; ";
        return true;
    }

    std::string_view s_;
    std::vector<Tok> t_;
    int language_;
    bool vertex_;
    std::vector<StructInfo> structs_;
    std::unordered_map<std::string, int> structByName_;
    std::unordered_set<std::string> globals_, inputs_, functions_;
    std::unordered_map<std::string, std::string> defaultPrecision_;
    int maxVaryingVectors_, maxUniformVectors_;
    std::vector<std::pair<std::string, PackedVariable>> varyings_, uniforms_;
    std::vector<Edit> edits_;
    std::string mainStatements_;
    std::vector<std::size_t> mainBraces_;
    bool mainSeen_ = false;
    std::string refusal_;
};

} // namespace

ShaderRewrite applyShaderVariableRules(std::string_view prepared, int language, bool vertex,
                                       int maxVaryingVectors, int maxUniformVectors) {
    return Rules(prepared, language, vertex, maxVaryingVectors, maxUniformVectors).run();
}

std::string uniformBlockMismatch(std::string_view vertex, std::string_view fragment, int language) {
    Rules v(vertex, language, true), f(fragment, language, false);
    v.run();
    f.run();
    for (const auto& [block, members] : v.blocks_) {
        const auto other = f.blocks_.find(block);
        if (other == f.blocks_.end())
            continue;
        for (const auto& [member, precision] : members) {
            const auto o = other->second.find(member);
            if (o != other->second.end() && o->second != precision)
                return "uniform block " + block + "'s member " + member +
                       " has another precision in the other shader";
        }
    }
    return {};
}

} // namespace nimbo
