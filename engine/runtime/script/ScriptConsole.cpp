#include "engine/runtime/script/ScriptConsole.h"

namespace nimbo {
ScriptConsole::~ScriptConsole() = default;
} // namespace nimbo
