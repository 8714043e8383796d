#pragma once
// Shared by the parts of GLVectorBackend: where each value sits in a call's
// uniform block, and the index list of one quad.
#include <cstdint>

namespace nimbo::glvector {

// Block layout (floats): scissor matrix 0-11, paint matrix 12-23, inner colour
// 24-27, outer colour 28-31, scissor extent 32-33, scissor scale 34-35, extent
// 36-37, radius 38, feather 39, stroke multiplier 40, stroke threshold 41,
// texture type 42, shader type 43.
enum BlockSlot {
    B_SCISSOR_MAT = 0,
    B_PAINT_MAT = 12,
    B_INNER = 24,
    B_OUTER = 28,
    B_SCISSOR_EXT = 32,
    B_SCISSOR_SCALE = 34,
    B_EXTENT = 36,
    B_RADIUS = 38,
    B_FEATHER = 39,
    B_STROKE_MULT = 40,
    B_STROKE_THR = 41,
    B_TEX_TYPE = 42,
    B_TYPE = 43,
};

inline constexpr std::uint16_t kQuadIndices[6] = {2, 1, 0, 1, 2, 3};

} // namespace nimbo::glvector
