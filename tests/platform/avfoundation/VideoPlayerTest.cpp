// The video stand-ins on clips that ffmpeg makes at test time: the colours
// of decoded frames, seeking, the item's status and the player's end.
#include "platform/avfoundation/AVPlayer.h"
#include "platform/avfoundation/VideoDecoder.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace platform;

namespace {

// Succeeds only when the command exits with 0. Its output is discarded, -y lets it overwrite a
// file, and -nostdin keeps it from reading the test's own input.
bool ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -nostdin -v error -y " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// A one-second clip of one colour (or the test pattern when colour is empty).
bool makeClip(const std::filesystem::path& path, const std::string& source, const std::string& codec) {
    // The source and the path stand in double quotes for the shell, so neither may contain one.
    // The pixel format is fixed so that each codec gets the same 4:2:0 input.
    return ffmpeg("-f lavfi -i \"" + source + "\" -c:v " + codec + " -pix_fmt yuv420p \"" + path.string() +
                  "\"");
}

struct Rgb {
    int r, g, b;
};

// Expects tightly packed rows of four bytes per pixel, top row first, and drops the alpha. For
// width 64, x 32 and y 24 the offset is (24 * 64 + 32) * 4 = 6272. The caller must keep x and y
// inside the frame, as nothing is checked here.
Rgb pixel(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
}

class VideoPlayerTest : public ::testing::Test {
protected:
    // The tests wait on the main run loop from their own thread, so the loop is tied to that
    // thread first.
    void SetUp() override { RunLoop::main().bindToCurrentThread(); }
    nimbotest::TempDir dir;
};

TEST_F(VideoPlayerTest, DecodedFramesHaveTheClipsColours) {
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("ffmpeg"), "ffmpeg");
    struct Case {
        const char* name;
        const char* colour;
        const char* codec;
        Rgb expected;
    };
    // Red and blue sit at opposite ends of the pixel, so swapped channels would show; teal adds
    // values from the middle of the range. Each row also uses another codec.
    const Case cases[] = {
        {"red.mp4", "red", "mpeg4", {255, 0, 0}},
        {"blue.webm", "blue", "libvpx", {0, 0, 255}},
        {"teal.mp4", "0x208080", "libx264", {0x20, 0x80, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / c.name;
        ASSERT_TRUE(makeClip(path, std::string("color=c=") + c.colour + ":s=64x48:d=1:r=10", c.codec));
        std::string error;
        auto d = VideoDecoder::open(path.string(), &error);
        ASSERT_TRUE(d) << error;
        EXPECT_EQ(d->width(), 64);
        EXPECT_EQ(d->height(), 48);
        // At 10 frames per second a frame lasts 0.1 s, so the duration may be off by half a frame.
        EXPECT_NEAR(d->duration(), 1.0, 0.05);
        std::vector<std::uint8_t> rgba;
        ASSERT_TRUE(d->frameAt(0.5, rgba));
        ASSERT_EQ(rgba.size(), 64u * 48u * 4u);
        // The centre of the 64x48 frame.
        Rgb p = pixel(rgba, 64, 32, 24);
        // Colour conversion through YUV 4:2:0 moves values by a few steps.
        EXPECT_NEAR(p.r, c.expected.r, 12);
        EXPECT_NEAR(p.g, c.expected.g, 12);
        EXPECT_NEAR(p.b, c.expected.b, 12);
    }
}

TEST_F(VideoPlayerTest, FramesFollowTimeBackAndForth) {
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("ffmpeg"), "ffmpeg");
    auto path = dir / "pattern.mp4";
    ASSERT_TRUE(makeClip(path, "testsrc=s=160x120:d=2:r=10", "mpeg4"));
    std::string error;
    auto d = VideoDecoder::open(path.string(), &error);
    ASSERT_TRUE(d) << error;
    std::vector<std::uint8_t> first, later, again;
    // The order matters: the third read must go backwards from 1.5 s, which decoding onwards alone
    // could not satisfy.
    ASSERT_TRUE(d->frameAt(0.0, first));
    ASSERT_TRUE(d->frameAt(1.5, later));
    ASSERT_TRUE(d->frameAt(0.0, again));
    // The pattern's moving parts differ between the times; a seek back finds
    // the first frame again.
    EXPECT_NE(first, later);
    std::size_t differing = 0;
    // The bytes are promoted to int before the subtraction, so a negative difference does not
    // wrap. A frame has 160 * 120 * 4 = 76800 bytes, so fewer than 768 may differ by more than 8.
    for (std::size_t i = 0; i < first.size(); ++i)
        differing += std::abs(first[i] - again[i]) > 8;
    EXPECT_LT(differing, first.size() / 100);
    // The frame at 1.5 s matches what ffmpeg itself decodes there.
    auto raw = dir / "frame.rgba";
    // The raw output has no header, so the file is exactly one RGBA frame and its size can be
    // compared with the decoded one.
    ASSERT_TRUE(ffmpeg("-ss 1.5 -i \"" + path.string() + "\" -frames:v 1 -f rawvideo -pix_fmt rgba \"" +
                       raw.string() + "\""));
    std::ifstream in(raw, std::ios::binary);
    std::vector<std::uint8_t> reference((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    ASSERT_EQ(reference.size(), later.size());
    double total = 0;
    for (std::size_t i = 0; i < later.size(); ++i)
        total += std::abs(later[i] - reference[i]);
    // The mean difference per byte, alpha included, must stay under 3 of 255; this allows for
    // rounding in the colour conversion but not for another picture.
    EXPECT_LT(total / later.size(), 3.0);
}

TEST_F(VideoPlayerTest, BadFilesAreRefusedWithAReason) {
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("ffmpeg"), "ffmpeg");
    ASSERT_TRUE(makeClip(dir / "good.mp4", "color=c=red:s=64x48:d=1:r=10", "mpeg4"));
    std::ifstream in(dir / "good.mp4", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the first third of a valid file, so the start looks right and the rest is absent.
    std::ofstream(dir / "cut.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    std::ofstream(dir / "empty.mp4");
    std::ofstream(dir / "text.webm") << "not a video at all";
    // A well-formed file with sound only: it must be refused for having no picture, not for being
    // damaged.
    ASSERT_TRUE(ffmpeg("-f lavfi -i \"sine=d=0.5\" \"" + (dir / "sound.mp4").string() + "\""));
    for (const char* name : {"cut.mp4", "empty.mp4", "text.webm", "sound.mp4", "missing.mp4"}) {
        SCOPED_TRACE(name);
        std::string error;
        auto d = VideoDecoder::open((dir / name).string(), &error);
        if (d) {
            // A cut file may still show its first frames; it never crashes.
            std::vector<std::uint8_t> rgba;
            d->frameAt(0.9, rgba);
            continue;
        }
        EXPECT_FALSE(error.empty());
    }
    // The loop above accepts any file that opens, so the two that must never open are checked
    // again here.
    std::string error;
    EXPECT_FALSE(VideoDecoder::open((dir / "text.webm").string(), &error));
    EXPECT_FALSE(VideoDecoder::open((dir / "sound.mp4").string(), &error));
}

TEST_F(VideoPlayerTest, ItemBecomesReadyOrFailedAndThePlayerReachesTheEnd) {
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("ffmpeg"), "ffmpeg");
    ASSERT_TRUE(makeClip(dir / "short.mp4", "color=c=red:s=64x48:d=0.3:r=10", "mpeg4"));
    std::ofstream(dir / "bad.mp4") << "garbage";
    auto good = AVPlayerItem::itemWithPath((dir / "short.mp4").string());
    auto bad = AVPlayerItem::itemWithPath((dir / "bad.mp4").string());
    std::vector<int> seen;
    // Both items report into one list, and the wait ends at two entries. The factor of ten only
    // keeps the failed item's entry apart from the other; the states themselves are checked on the
    // items below.
    good->addStatusObserver([&](AVPlayerItem& i) { seen.push_back(i.status()); });
    bad->addStatusObserver([&](AVPlayerItem& i) { seen.push_back(i.status() * 10); });
    // The status arrives through the run loop, so the loop must run while waiting. The limit turns
    // a missing report into a failure instead of an endless wait.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 2; }, nimbotest::kHangLimit));
    EXPECT_EQ(good->status(), AVPlayerItemStatusReadyToPlay);
    EXPECT_EQ(bad->status(), AVPlayerItemStatusFailed);
    EXPECT_FALSE(bad->errorText().empty());

    auto player = AVPlayer::playerWithPlayerItem(good);
    bool ended = false;
    // Registered before play() so that the end cannot be missed, and bound to this item so that
    // another item's end would not count. The callback refers to a local, hence the removal once
    // the wait is over.
    auto id = NotificationCenter::defaultCenter().addObserver(
        AVPlayerItemDidPlayToEndTimeNotification, good.get(), [&](const Notification&) { ended = true; });
    player->play();
    EXPECT_EQ(player->rate(), 1.0f);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ended; }, nimbotest::kHangLimit));
    NotificationCenter::defaultCenter().removeObserver(id);
    // At the end the player stops by itself and rests on the item's duration, and its current
    // frame can still be copied.
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_NEAR(player->currentTime(), good->duration(), 1e-6);
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(player->copyCurrentFrame(rgba, w, h));
    EXPECT_EQ(w, 64);
    // Seeking works after the end too, and moves the time at once, without another play().
    player->seekToTime(0.1);
    EXPECT_NEAR(player->currentTime(), 0.1, 1e-6);
}

} // namespace
