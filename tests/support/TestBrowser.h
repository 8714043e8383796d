#pragma once
// A browser for tests of the desktop's URL handlers: a script installed in
// private XDG folders under a test's directory as the user's default for
// http and https, writing down each address it is started with, one a line.
// A program started with XDG_DATA_HOME and XDG_CONFIG_HOME pointing at the
// folders (`environment()`) opens web addresses with it.
#include "support/Files.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nimbotest {

class TestBrowser {
public:
    explicit TestBrowser(const std::filesystem::path& dir)
        : dataHome_(dir / "xdg-data"), configHome_(dir / "xdg-config"), log_(dir / "browsed.txt") {
        const std::filesystem::path script = dir / "browser.sh";
        putFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_.string() + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        putFile(dataHome_ / "applications/nimbo-test-browser.desktop",
                "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script.string() +
                    " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        // The user's choice, over whatever browser the machine has.
        putFile(configHome_ / "mimeapps.list", "[Default Applications]\n"
                                               "x-scheme-handler/http=nimbo-test-browser.desktop\n"
                                               "x-scheme-handler/https=nimbo-test-browser.desktop\n");
    }
    const std::filesystem::path& dataHome() const { return dataHome_; }
    const std::filesystem::path& configHome() const { return configHome_; }
    std::vector<std::string> environment() const {
        return {"XDG_DATA_HOME=" + dataHome_.string(), "XDG_CONFIG_HOME=" + configHome_.string()};
    }
    // Every address opened so far, each followed by a line feed.
    std::string opened() const { return fileText(log_); }

private:
    std::filesystem::path dataHome_, configHome_, log_;
};

} // namespace nimbotest
