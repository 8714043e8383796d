#pragma once
// Outside input (server answers, script payloads) parsed and logged within
// bounds: JSON nested deeper than any real message is refused before it is
// parsed (printing or walking it would recurse once per level), and what goes
// to the log is cut to a size a person can read.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace jsonguard {

// Real messages are a few levels deep; a few hundred leaves ample room and
// keeps every recursive walk of the value far from the stack's end.
constexpr std::size_t kMaxDepth = 256;
// The log takes this many bytes of one value.
constexpr std::size_t kMaxLogged = 4096;

// nlohmann::json::parse without exceptions; a discarded value when the text
// is no JSON or nests deeper than kMaxDepth (`tooDeep` tells which).
nlohmann::json parse(std::string_view text, bool* tooDeep = nullptr);

// At most `cap` bytes of the text, cut on a character boundary, with a note
// of the full size when it was cut.
std::string excerpt(std::string_view text, std::size_t cap = kMaxLogged);

} // namespace jsonguard
