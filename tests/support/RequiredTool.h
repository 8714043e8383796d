#pragma once
// Tests that need a command the setup scripts install (openssl, Xvfb,
// gnome-keyring-daemon, ...). Where it is missing a developer's run skips the
// test with the reason; a CI run (CI=true) fails it instead, because there a
// missing tool means the setup is broken and the test would pass unseen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace nimbotest {

inline bool underCI() {
    const char* ci = std::getenv("CI");
    return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

// Whether `name` is a command on the PATH.
inline bool haveCommand(const std::string& name) {
    std::string probe = "command -v '" + name + "' >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// Debian's interpreter, which the setup installs with the modules the tests'
// peers import (websockets, dbusmock): a python3 earlier on the PATH may be
// a version manager's shim that hides them and costs half a second a start.
inline constexpr const char* kSystemPython = "/usr/bin/python3";

} // namespace nimbotest

// In a test body: stops the test when `available` is false, as a skip or, in
// CI, as a failure.
#define NIMBO_REQUIRE_TOOL(available, what)                                                                  \
    do {                                                                                                     \
        if (!(available)) {                                                                                  \
            if (::nimbotest::underCI())                                                                      \
                FAIL() << (what) << " is missing, though the setup scripts install it";                      \
            else                                                                                             \
                GTEST_SKIP() << (what) << " is not available";                                               \
        }                                                                                                    \
    } while (0)
