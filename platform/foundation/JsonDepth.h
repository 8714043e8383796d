#pragma once
// Outside JSON is measured before it is parsed: parsers, printers and walkers
// of the value recurse once per level, so a hostile text nested thousands deep
// would exhaust the stack.
#include <cstddef>
#include <string_view>

namespace platform {

// Deepest bracket nesting of a JSON text (strings skipped), counted without
// recursion.
std::size_t jsonNestingDepth(std::string_view text);

} // namespace platform
