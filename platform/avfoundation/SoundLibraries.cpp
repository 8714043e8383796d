#include "platform/avfoundation/SoundLibraries.h"

#include <dlfcn.h>

#include <cstdlib>

namespace platform {

namespace {
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}
} // namespace

void quietSoundLibraries() {
    ::setenv("ALSOFT_LOGLEVEL", "0", 0);
    // Loaded for good: OpenAL Soft opens the same library later and then
    // reports through this handler.
    if (void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL)) {
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        if (auto set = reinterpret_cast<int (*)(Handler)>(::dlsym(alsa, "snd_lib_error_set_handler")))
            set(quietAlsaError);
    }
}

} // namespace platform
