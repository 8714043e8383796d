#pragma once
// The word-coded command buffer through which the game script edits the
// display list (nrUpdate). Word 0 is not read, word 1 is the buffer's length
// in words, then commands follow: an opcode word, a target id word and the
// operands. Executed by DisplayList::executeCommands.
#include <cstdint>

namespace nimbo {

enum DisplayCommand : std::int32_t {
    // Tree and properties.
    CMD_REMOVE_CHILD = 2,
    CMD_ADD_CHILD_AT = 3,
    CMD_SWAP_CHILDREN = 4,
    CMD_SORT_MODE = 5,
    CMD_X = 101,
    CMD_Y = 102,
    CMD_ROTATION = 103,
    CMD_SCALE_X = 104,
    CMD_SCALE_Y = 105,
    CMD_SKEW_X = 106,
    CMD_SKEW_Y = 107,
    CMD_ALPHA = 108,
    CMD_WIDTH = 114,
    CMD_HEIGHT = 115,
    CMD_ANCHOR_X = 116,
    CMD_ANCHOR_Y = 117,
    CMD_VISIBLE = 118,
    CMD_GRID = 124,
    CMD_MATRIX = 125,
    CMD_BLEND_MODE = 126,
    CMD_CLIP_RECT = 127,
    CMD_VIEW_RECT = 128,
    CMD_MASK = 131,
    CMD_FILTERS = 134,
    CMD_CACHE = 135,
    CMD_DESTROY_NODE = 140,
    CMD_SORT_VALUE = 176,
    CMD_SORT_NOW = 177,
    CMD_SORT_BY_SORT_VALUE = 178,
    CMD_TINT = 179,
    CMD_SMOOTHING = 180,
    // Kind-specific content.
    CMD_MESH_VERTICES = 144,
    CMD_MESH_UVS = 145,
    CMD_MESH_INDICES = 146,
    CMD_FILL_MODE = 150,
    CMD_TEXTURE_REGION = 167,
    CMD_BITMAP_DATA = 168,
    CMD_MESH_BITMAP_DATA = 169,
    CMD_PARTICLE_BITMAP_DATA = 170,
    CMD_QUADS = 171,
    CMD_GRAPHICS_DROP_TEXTURE = 148,
    CMD_BEGIN_FILL = 152,
    CMD_BEGIN_GRADIENT_FILL = 153,
    CMD_END_FILL = 154,
    CMD_LINE_STYLE = 155,
    CMD_DRAW_RECT = 156,
    CMD_DRAW_ROUND_RECT = 157,
    CMD_DRAW_CIRCLE = 158,
    CMD_DRAW_ELLIPSE = 159,
    CMD_MOVE_TO = 160,
    CMD_LINE_TO = 161,
    CMD_CURVE_TO = 162,
    CMD_CUBIC_CURVE_TO = 163,
    CMD_DRAW_ARC = 164,
    CMD_GRAPHICS_CLEAR = 165,
    CMD_TEXT_EDITING = 137,
    CMD_TEXT_REFRESH = 149,
    CMD_TEXT_PROPERTY = 151,
    // Bitmap data and filters.
    CMD_BITMAP_SOURCE = 166,
    CMD_DESTROY_BITMAP_DATA = 172,
    CMD_FILTER_PADDING = 136,
    CMD_DESTROY_FILTER = 142,
    CMD_FILTER_UNIFORM_VALUES = 173,
    CMD_FILTER_SOURCES = 174,
    CMD_FILTER_UNIFORM_DATA = 175,
    // Particle systems.
    CMD_PARTICLE_PARAMETERS = 901,
    CMD_PARTICLE_STOP = 903,
    CMD_PARTICLE_START = 904,
};

} // namespace nimbo
