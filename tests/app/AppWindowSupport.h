#pragma once
// What the tests of nimbo-app in a real X window share: the programs they
// start with their output in a file, the resource server that serves the
// game, the layout the application publishes (--ui-layout) to find its views
// by, and the window's pixels. Free of Xlib's headers, whose macros break
// the test framework's; the targets that include it name
// NIMBO_RESOURCE_SERVER and NIMBO_WEBGAME_SITE.
#include "support/Files.h"
#include "support/LifeWatch.h"
#include "support/LoggedProgram.h"

#include <nlohmann/json.hpp>
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <utility>
#include <vector>

namespace appwindowtest {

namespace fs = std::filesystem;

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    int cx() const { return static_cast<int>(x + w / 2); }
    int cy() const { return static_cast<int>(y + h / 2); }
    bool operator==(const Rect&) const = default;
};

struct Pixel {
    int r = 0, g = 0, b = 0;
};

using LoggedProgram = nimbotest::LoggedProgram;

// GTK's accessibility bridge off for the application (GTK starts for its
// web pages): with no session bus, as under Xvfb, the bridge made each
// application launch a session bus and the accessibility bus with their
// daemons (dbus-launch, two dbus-daemons, at-spi-bus-launcher), which a
// desktop already runs; a few hundred milliseconds of each start, more on a loaded machine. The
// application draws its own views and takes no part in that bus.
inline constexpr const char* kNoAccessibilityBus = "NO_AT_BRIDGE=1";

// Until `done()` while `program` runs and is getting somewhere, as
// `life` (the signs it watches) tells: a busy machine that slows the
// program down makes the wait longer, never a failure; one that ended, or
// showed no sign of life for the hang limit, or worked for a few hang
// limits without `done()`, fails the test with `what` and, when given, what
// `context` tells of the moment.
inline bool waitWhileWorking(LoggedProgram& program, nimbotest::LifeWatch life, const std::string& what,
                             const std::function<bool()>& done,
                             const std::function<std::string()>& context = {}) {
    while (!done()) {
        if (!program.running()) {
            const int status = program.status();
            ADD_FAILURE() << "the program ended (" << (WIFSIGNALED(status) ? "signal " : "exit status ")
                          << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status))
                          << ") while waiting for " << what;
            return false;
        }
        if (!life.goesOn()) {
            ADD_FAILURE() << "no " << what << ": " << life.why() << (context ? "; " + context() : "");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The resource server on the game's site (or another), on a port it picks and writes to
// `dir`/port, its output in `log`. Its address ("http://127.0.0.1:PORT")
// once the port is written, or "" (with a failure added) when it does not
// start or ends or stalls before the port comes.
inline std::string startResourceServer(LoggedProgram& server, const fs::path& dir, const fs::path& log,
                                       const fs::path& site = NIMBO_WEBGAME_SITE) {
    const fs::path portFile = dir / "port";
    if (!server.start({NIMBO_RESOURCE_SERVER, "--root", site.string(), "--port", "0", "--port-file",
                       portFile.string(), "--quiet"},
                      {}, log)) {
        ADD_FAILURE() << "the resource server did not start";
        return {};
    }
    // The file is made before its line is written: wait for the whole line.
    std::string text;
    if (!waitWhileWorking(server, nimbotest::LifeWatch(server.pid(), log), "the resource server's port", [&] {
            text = fs::exists(portFile) ? nimbotest::fileText(portFile) : std::string();
            return text.find('\n') != std::string::npos;
        }))
        return {};
    return "http://127.0.0.1:" + text.substr(0, text.find('\n'));
}

// What nimbo-app shows of its work: the layout it publishes and the
// output it writes. Its processor time says nothing: the game draws frames
// without end whether or not the step waited for comes.
inline nimbotest::LifeWatch appLife(const fs::path& layout, const fs::path& log) {
    return nimbotest::LifeWatch([layout, log] {
        return static_cast<long long>(std::hash<std::string>{}(nimbotest::fileText(layout))) +
               nimbotest::fileBytes(log);
    });
}

// The layout nimbo-app publishes with --ui-layout: its windows, topmost
// first, and their views with their place, text and accessibility id.
class UiLayout {
public:
    explicit UiLayout(fs::path file) : file_(std::move(file)) {}
    const fs::path& file() const { return file_; }

    // Parsed again only when the application has published a new one: the
    // waits ask for it fifty times a second, and parsing it each time (the
    // tests are built unoptimised under the sanitizers) took CPU from the
    // application the test is waiting for.
    const nlohmann::json& doc() const {
        std::string text = nimbotest::fileText(file_);
        if (text != text_) {
            auto doc = nlohmann::json::parse(text, nullptr, false);
            doc_ = doc.is_discarded() ? nlohmann::json::object() : std::move(doc);
            text_ = std::move(text);
        }
        return doc_;
    }

    // The topmost view a touch reaches that shows `key` (text, placeholder
    // or accessibility id).
    std::optional<Rect> locate(const std::string& key) const { return find(key, true); }
    // Where the topmost view that shows `key` lies, whether or not a window
    // above keeps touches from it.
    std::optional<Rect> place(const std::string& key) const { return find(key, false); }

    // How long the at-rest wait below asks a view to have stood.
    static constexpr std::chrono::milliseconds kRest{150};

    // Until the view that shows `key` is reachable (or, `reachableOnly`
    // false, shown) and at rest (animations over): in the same place in
    // every look for `kRest`, or in a layout the application wrote after the
    // test's last input and has not written again for that long, through
    // the test's own wait `waitFor(what, done)`.
    template <typename Wait>
    std::optional<Rect> settled(const std::string& key, Wait&& waitFor, bool reachableOnly = true) const {
        std::optional<Rect> last, found;
        auto since = std::chrono::steady_clock::now();
        waitFor("\"" + key + "\" on screen, at rest", [&] {
            const Written before = written();
            auto now = find(key, reachableOnly);
            if (!now || !last || !(*now == *last))
                since = std::chrono::steady_clock::now();
            last = now;
            if (now && std::min(since, standsSince(before)) <= std::chrono::steady_clock::now() - kRest)
                found = *now;
            return found.has_value();
        });
        return found;
    }

    // The test sent input to the application (a click, a key) that lands
    // at `when` (a held click later than it is sent).
    void inputSent(std::chrono::steady_clock::time_point when = std::chrono::steady_clock::now()) {
        inputSent_ = std::max(inputSent_, when);
    }

private:
    // One writing of the file: each is a new file put in place (its inode)
    // at its time.
    struct Written {
        ino_t inode = 0;
        timespec time{};
        bool operator==(const Written& o) const {
            return inode == o.inode && time.tv_sec == o.time.tv_sec && time.tv_nsec == o.time.tv_nsec;
        }
    };
    Written written() const {
        struct stat st {};
        if (::stat(file_.c_str(), &st) != 0)
            return {};
        return {st.st_ino, st.st_mtim};
    }

    // Since when the layout read after `before` has stood, as far as the
    // file tells (now when it tells nothing): the application writes it
    // whenever its picture changes (its version counts the changes), so
    // views in a file not written again have not moved since it was. The
    // writing looked at before the read and again after it tells only when
    // it is the same (the read was of it), and only when it came after the
    // test's last input: a loaded application may not have read the input
    // yet, and a still file is then no sign that what the input sets moving
    // is over. The file's time comes from the kernel's coarse clock, up to a
    // tick behind: the margin covers it.
    std::chrono::steady_clock::time_point standsSince(const Written& before) const {
        const auto now = std::chrono::steady_clock::now();
        if (before.inode == 0 || !(written() == before))
            return now;
        timespec wall{};
        ::clock_gettime(CLOCK_REALTIME, &wall);
        const auto age = std::chrono::seconds(wall.tv_sec - before.time.tv_sec) +
                         std::chrono::nanoseconds(wall.tv_nsec - before.time.tv_nsec);
        const auto at = now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
        return at < inputSent_ ? now : at + std::chrono::milliseconds(10);
    }

    std::optional<Rect> find(const std::string& key, bool reachableOnly) const {
        const nlohmann::json& doc = this->doc();
        if (!doc.contains("windows"))
            return std::nullopt;
        for (const auto& w : doc["windows"])
            for (const auto& v : w["views"]) {
                if (reachableOnly && !v.value("reachable", false))
                    continue;
                if (v.value("text", "") == key || v.value("placeholder", "") == key ||
                    v.value("id", "") == key)
                    return Rect{v["x"], v["y"], v["w"], v["h"]};
            }
        return std::nullopt;
    }

    fs::path file_;
    std::chrono::steady_clock::time_point inputSent_{};
    mutable std::string text_;
    mutable nlohmann::json doc_ = nlohmann::json::object();
};

// The share of the rectangle's pixels (rows of `width`) within `tolerance`
// of `colour` in each channel.
inline double share(const std::vector<Pixel>& px, int width, const Rect& r, Pixel colour, int tolerance = 8) {
    int hits = 0, all = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x, ++all) {
            const Pixel p = px[static_cast<std::size_t>(y) * width + x];
            hits += std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
                    std::abs(p.b - colour.b) <= tolerance;
        }
    return all ? static_cast<double>(hits) / all : 0;
}

// The pixels (rows of `width`) as a PNG for a person to open after a
// failure. The loop walks raw pointers and the compression is the fastest:
// the tests are built unoptimised under the sanitizers, where a push_back
// per pixel and the default compression cost seconds over a run.
inline bool savePng(const fs::path& file, const std::vector<Pixel>& px, int width) {
    std::vector<unsigned char> rgb(px.size() * 3);
    unsigned char* out = rgb.data();
    const Pixel* in = px.data();
    for (std::size_t i = 0, n = px.size(); i < n; ++i, out += 3) {
        out[0] = static_cast<unsigned char>(in[i].r);
        out[1] = static_cast<unsigned char>(in[i].g);
        out[2] = static_cast<unsigned char>(in[i].b);
    }
    const int height = width ? static_cast<int>(px.size()) / width : 0;
    stbi_write_png_compression_level = 1;
    return stbi_write_png(file.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

} // namespace appwindowtest
