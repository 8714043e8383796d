#pragma once
// xclip as the other program on the desktop's clipboard (the CLIPBOARD
// selection of an X display). While it waits on xclip, the main run loop
// runs, so the process under test can answer xclip's requests.
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <string>

namespace nimbotest {

// What `xclip -o` prints for the clipboard of `display` ("" when it holds no
// text).
std::string xclipPaste(const std::string& display);

// xclip holding a text on the clipboard, as another program's copy, until
// the object goes.
class XclipCopy {
public:
    // Returns once xclip owns the clipboard; false when it did not start
    // or never took it.
    bool start(const std::string& display, const std::string& text);

private:
    TempDir dir_;
    ChildProcess xclip_;
};

} // namespace nimbotest
