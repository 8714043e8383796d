#pragma once
// A private Xvfb server for tests that need a real X display: started on a
// free display number (Xvfb picks it and reports it through -displayfd),
// stopped when the object goes. Tests skip themselves when start() fails,
// as it does where Xvfb is not installed.
#include <string>
#include <sys/types.h>

namespace nimbotest {

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH for screen 0.
    bool start(const std::string& screen = "640x480x24");
    // Ends the server, as a desktop session ending would.
    void stop();
    // ":N" once started.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace nimbotest
