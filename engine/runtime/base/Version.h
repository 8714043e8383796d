#pragma once
// The engine's version, reported to the host, the script, the start-up log
// line and the frame-rate board.
namespace nimbo {

inline constexpr const char* kRuntimeVersion = "1.1.2";
inline constexpr const char* kRuntimeBuild = "24082931";

} // namespace nimbo
