#pragma once
// The batch's 2D commands (3001-3042) on the 2D context of the selected
// entry. The executor has checked that the whole command lies in the batch.
#include <cstddef>
#include <cstdint>

namespace nimbo {

class RenderingContext;

namespace glbatch {

// Runs one 2D command of `words` words starting at `w` (opcode included) on
// `context` when it is a CanvasRenderingContext2D; else nothing happens.
void run2DCommand(RenderingContext* context, const std::uint32_t* w, std::size_t words);

} // namespace glbatch
} // namespace nimbo
