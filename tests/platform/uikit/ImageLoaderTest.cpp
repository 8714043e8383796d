/*
 * Runs the image loader against an HTTP server inside the test process and counts the requests
 * that reach it. One path serves a PNG drawn with cairo, another serves text labelled as PNG. The
 * loader's answers are appended to one list, and the steps share that list, the request count and
 * the caches, so a load added midway shifts every later index and size.
 */
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIImageLoader.h"
#include "support/HangLimit.h"
#include "support/TempDir.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace platform;

namespace {

// The image goes through a file in a temporary directory and is read back in binary; building the
// string from iterators keeps the zero bytes a PNG contains.
std::string pngBytes(int w, int h) {
    nimbotest::TempDir dir;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    const auto path = dir / "i.png";
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(UIImageLoader, FetchesOnceCachesInMemoryAndOnDiskAndRefusesBadImages) {
    httplib::Server http;
    // Atomic because the handlers run on the server's threads while the test reads the count on
    // its own.
    std::atomic<int> hits{0};
    const std::string png = pngBytes(6, 4);
    http.Get("/a.png", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content(png, "image/png");
    });
    http.Get("/broken.png", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("not an image", "image/png");
    });
    // Binding before the thread starts makes the port known here for the base URL.
    const int port = http.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { http.listen_after_bind(); });
    while (!http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    nimbotest::TempDir cache;
    UIImageLoader loader;
    loader.setDiskDirectory(cache.path());
    std::vector<std::shared_ptr<UIImage>> got;
    auto keep = [&](std::shared_ptr<UIImage> i) { got.push_back(std::move(i)); };
    // Two asks at once share one fetch.
    loader.load(base + "/a.png", keep);
    loader.load(base + "/a.png", keep);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return got.size() == 2; }, nimbotest::kHangLimit));
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0]->pixelWidth(), 6);
    // Compares pointers: both callers receive the same image object.
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(hits, 1);
    EXPECT_TRUE(std::filesystem::exists(loader.diskPathFor(base + "/a.png")));

    // A memory hit completes at once.
    loader.load(base + "/a.png", keep);
    // The run loop is not turned in between, so the callback must have run inside load.
    EXPECT_EQ(got.size(), 3u);

    // From disk after the memory is gone, with no network.
    loader.clearMemory();
    loader.load(base + "/a.png", keep);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return got.size() == 4; }, nimbotest::kHangLimit));
    EXPECT_TRUE(got[3]);
    EXPECT_EQ(hits, 1);

    // Bytes that do not decode give nothing and are not kept.
    loader.load(base + "/broken.png", keep);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return got.size() == 5; }, nimbotest::kHangLimit));
    EXPECT_FALSE(got[4]);
    EXPECT_FALSE(std::filesystem::exists(loader.diskPathFor(base + "/broken.png")));
    // A refused URL still calls back, with null, which takes the list from 5 to 8.
    for (const char* url : {"file:///etc/passwd", "ftp://x/y.png", ""})
        loader.load(url, keep);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return got.size() == 8; }, nimbotest::kHangLimit));
    EXPECT_FALSE(got[5] || got[6] || got[7]);

    // The memory cache keeps to its byte limit, oldest out first.
    loader.setMemoryLimit(6 * 4 * 4 - 1);
    // At four bytes a pixel the 6 by 4 image needs 96 bytes, one more than the limit of 95, so
    // lowering the limit evicts it.
    EXPECT_EQ(loader.memoryCount(), 0u);

    // Stopping makes the listen call return; without it the join would wait forever.
    http.stop();
    thread.join();
}
