#pragma once
// Whether a point lies in a recorded path's fill or in its stroke: the
// answers of isPointInPath and isPointInStroke. Both work on the
// rasteriser's command buffer (target pixels), flattened here on their own
// terms: the fill cache reorients subpaths for drawing, which would lose the
// winding the non-zero rule counts.
#include <cstdint>
#include <vector>

#include "engine/graphics/raster/VectorTypes.h"

namespace nimbo {

struct StrokeShape {
    float width = 1;
    std::int32_t cap = CAP_BUTT;
    std::int32_t join = JOIN_MITER;
    float miterLimit = 10;
    // User space to target pixels: the stroke's pen is round in user space.
    float transform[6] = {1, 0, 0, 1, 0, 0};
    // The line dash in user space (lengths on and off in turn, an even
    // count; none for a solid line), started `dashOffset` along each
    // subpath.
    std::vector<float> dash;
    float dashOffset = 0;
};

// Every subpath counts as closed; a point on an edge is inside.
bool pathContainsPoint(const std::vector<float>& commands, float x, float y, bool evenOdd);
bool strokeContainsPoint(const std::vector<float>& commands, float x, float y, const StrokeShape& shape);

// The dashes a stroke of the path draws, as commands in target pixels: each
// an open subpath, the pattern (user space, under `transform`) started
// `offset` along each subpath. A dash of no length becomes a step too short
// to see when `dots` (round or square caps draw it), else nothing. A pattern
// that draws a solid line gives the commands back as they are.
std::vector<float> dashedCommands(const std::vector<float>& commands, const float transform[6],
                                  const std::vector<float>& dash, float offset, bool dots);

} // namespace nimbo
