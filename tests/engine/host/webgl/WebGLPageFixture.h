#pragma once
// A served page drawing with WebGL through the engine host: the page and its
// files come from a loopback HTTP server, the host runs it on headless EGL
// with real JavaScriptCore, and the test reads back the presented screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "platform/foundation/RunLoop.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIView.h"
#include "support/host/HostFixture.h"
#include "support/http/HttpServer.h"

namespace webgltest {

// An RGBA picture, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

struct Colour {
    int r, g, b;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class WebGLPage : public nimbotest::HostFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        host->setExternalInterface("@onState", [this](const std::string& v) { states += v; });
        recordEvents({"@onJSError"});
    }

    // Starts the served page as a web game and runs until its document loaded.
    void startPage(const std::string& html) {
        server.put("/index.html", html);
        ASSERT_NO_FATAL_FAILURE(bind());
        host->startGame(server.url("/index.html"));
        platform::UIView::runPendingLayout();
        const auto start = std::chrono::steady_clock::now();
        while (states.find("starting") == std::string::npos && !nimbotest::hangLimitPassed(start))
            frame();
        ASSERT_NE(states.find("starting"), std::string::npos) << "the page did not load";
    }
    void frame() {
        platform::DisplayLink::stepRefresh(1);
        platform::UIView::runPendingLayout();
        platform::RunLoop::main().runOnce(std::chrono::milliseconds(2));
    }
    // Ticks until the page's script says `condition`; false only after a
    // hang (the page's files load beside the frames).
    bool runUntil(const std::string& condition) {
        const std::string probe = "(" + condition + ") ? 'yes' : 'no'";
        const auto start = std::chrono::steady_clock::now();
        while (!nimbotest::hangLimitPassed(start)) {
            if (evalScript(probe.c_str()) == "yes")
                return true;
            frame();
        }
        return evalScript(probe.c_str()) == "yes";
    }
    // A script's value as text, evaluated the way a tick runs script: inside
    // the engine's GL scope, so WebGL calls reach the engine's GL context.
    std::string evalInEngine(const std::string& source) {
        auto player = nimbo::NimboNativePlayer_ios::getInstance();
        player->enterEAGLContext();
        std::string out = evalScript(source.c_str());
        player->exitEAGLContext();
        return out;
    }
    // The picture the last presented tick showed.
    Picture presented() {
        Picture p;
        auto view = nimbo::NimboNativePlayer_ios::getInstance()->eaglView();
        if (!view || !view->layer()->readPresentedPixels(p.rgba, p.width, p.height))
            p.width = p.height = 0;
        return p;
    }
    // The screen pixel under canvas point (x, y), measured in canvas units
    // from the canvas's top-left corner, where the engine's screen mapping
    // puts it (GL rows go up, the picture's rows go down).
    static const std::uint8_t* canvasPoint(const Picture& p, int canvasHeight, double x, double y) {
        const double glY = canvasHeight - y;
        const auto origin = nimbo::ScreenMetrics::mapToPixels(0, 0, 1000, 1000);
        const double px = origin.x + (x * origin.width) / 1000.0;
        const double py = origin.y + (glY * origin.height) / 1000.0;
        const int column = std::min(p.width - 1, std::max(0, static_cast<int>(px)));
        const int row = std::min(p.height - 1, std::max(0, p.height - 1 - static_cast<int>(py)));
        return p.at(column, row);
    }
    // Saved opaque for a person to look at (the path is printed by the test):
    // the drawable's alpha is not part of what the screen shows.
    static bool savePng(const Picture& p, const std::string& path) {
        std::vector<std::uint8_t> opaque = p.rgba;
        for (std::size_t i = 3; i < opaque.size(); i += 4)
            opaque[i] = 255;
        return nimbo::ImageCodec::writeImageFile(path.c_str(), opaque.data(), p.width, p.height, false,
                                                 p.width, p.height, 4, 1.0f, false);
    }
    static ::testing::AssertionResult near(const std::uint8_t* px, Colour expected, int tolerance) {
        const int d[3] = {std::abs(px[0] - expected.r), std::abs(px[1] - expected.g),
                          std::abs(px[2] - expected.b)};
        if (d[0] <= tolerance && d[1] <= tolerance && d[2] <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "got " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]) << " want " << expected.r
               << "," << expected.g << "," << expected.b << " within " << tolerance;
    }
    std::string scriptErrors() const {
        std::string all;
        for (const auto& e : events)
            all += e + "\n";
        return all;
    }

    nimbotest::HttpServer server;
    std::string states;
};

} // namespace webgltest
