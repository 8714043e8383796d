#pragma once
// The desktop's sound libraries (OpenAL Soft over ALSA, PulseAudio or
// PipeWire) print their own diagnostics to standard error; on a machine
// without a sound card that is a screenful of errors for a normal condition,
// which the engine reports in one line of its own. quietSoundLibraries()
// turns their output off; it is called at the start of main, before any
// thread runs (it sets the environment). ALSOFT_LOGLEVEL set by the user
// keeps OpenAL Soft's output.
namespace platform {

void quietSoundLibraries();

} // namespace platform
