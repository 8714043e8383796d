#pragma once
// Bounds how deeply a page nests before the HTML parser sees it. The parser's
// tree construction looks through the stack of open elements for many tags,
// so its cost grows with the square of the depth: 100,000 nested elements
// would hold the main thread for half a minute. Browsers cap the tree depth
// for the same reason (at 512 levels); so does this: a start tag that would
// open an element deeper than the limit is blanked out, together with its end
// tag, and what it held lands as siblings at the deepest level.
//
// Blanking replaces the tag's bytes by spaces (line breaks kept), so the text
// keeps its length: every source offset and line number stays valid. The
// depth is followed by a light scan of the tags that models the implied end
// tags of lists, paragraphs, tables and selects, so ordinary pages, however
// long, never reach the limit.
#include <cstddef>
#include <string>

namespace nimbo {

constexpr std::size_t kMaxTreeDepth = 512;

// Blanks the tags that would nest deeper than `maxDepth` (counting the html
// and body elements the parser adds); returns the number of start tags
// blanked. Linear in the length of the text.
std::size_t limitNesting(std::string& text, std::size_t maxDepth = kMaxTreeDepth);

} // namespace nimbo
