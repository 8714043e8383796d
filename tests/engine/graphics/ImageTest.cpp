// Images: loads on real worker threads with their events fired in a later
// tick on the main thread, seen from a real JavaScriptCore context through
// the Image class; ids and the image system; saving to the album.
#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "GraphicsTestSupport.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageBinding.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/image/ImageSystem.h"
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/core/AsyncTaskSystem.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/EvalText.h"
#include "platform/foundation/Sandbox.h"
#include "support/HangLimit.h"
#include "support/TempDir.h"

using namespace nimbo;
using gfxtest::LogCapture;
using gfxtest::pattern;

namespace {

// The group is made on the first call and then kept, so the VM outlives the context that each test
// creates and releases.
JSContextGroupRef sharedGroup() {
    static JSContextGroupRef group = JSContextGroupCreate();
    return group;
}

// Encodes a w by h pattern of c channels as PNG. The prefix is 22 characters long, which is why
// tests that want the raw file bytes decode from substr(22).
std::string pngDataURL(int w, int h, int c) {
    auto px = pattern(w, h, c);
    size_t len = 0;
    std::uint8_t* png = ImageCodec::encodePNG(false, px.data(), w, h, &len, c);
    std::string url = "data:image/png;base64," + Base64::encode(png, len);
    // The encoder's buffer is the caller's to free, through the codec, and only after Base64 has
    // read it.
    ImageCodec::freePixels(png);
    return url;
}

class ImageTest : public ::testing::Test {
protected:
    // Both systems are in place before the context exists, so no script can construct an Image
    // without them.
    void SetUp() override {
        runtime_.imageSystem = std::make_unique<ImageSystem>(&runtime_);
        runtime_.asyncTaskSystem = std::make_unique<AsyncTaskSystem>(&runtime_);
        ASSERT_TRUE(runtime_.asyncTaskSystem->init());
        ctx_ = JSGlobalContextCreateInGroup(sharedGroup(), nullptr);
        ImageClass::install(ctx_, JSContextGetGlobalObject(ctx_));
    }
    void TearDown() override {
        JSGlobalContextRelease(ctx_);
        JSGarbageCollect(nullptr);
        runtime_.asyncTaskSystem.reset();
    }

    // An exception comes back as text rather than failing here, so a broken script shows up in the
    // caller's comparison.
    std::string eval(const std::string& source) {
        const nimbotest::EvalText r = nimbotest::evalText(ctx_, source);
        return r.threw ? "EXCEPTION: " + r.text : r.text;
    }

    // Runs the main-thread tasks (the engine's ticks) until the script has a
    // result; workers run meanwhile. Only a hang ends the wait otherwise.
    std::string waitForResult() {
        // The script must have declared result beforehand: an undeclared name would evaluate to
        // exception text, which differs from "undefined" and would end the wait at once.
        const auto start = std::chrono::steady_clock::now();
        while (!nimbotest::hangLimitPassed(start)) {
            AsyncTaskPool::runMainThreadTasks();
            std::string r = eval("result");
            if (r != "undefined")
                return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return "timeout";
    }

    NativeContext runtime_;
    JSGlobalContextRef ctx_ = nullptr;
};

} // namespace

TEST_F(ImageTest, ScriptLoadsFireTheirEvent) {
    nimbotest::TempDir dir;
    const std::string file = (dir / "pic.png").string();
    {
        auto url = pngDataURL(6, 4, 3);
        auto bytes = Base64::decode(std::string_view(url).substr(22));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any worker opens it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::string truncated = pngDataURL(16, 16, 4);
    // 40 characters leave 18 of base64 after the prefix, at most 13 bytes: the 8-byte PNG
    // signature and the first 5 bytes of the header chunk, so the size is never reached.
    truncated.resize(40);
    // Each call is appended to "img." in the script below. A null logged means the log is not
    // checked for that case.
    const struct {
        const char* name;
        std::string call;
        std::string expected;
        const char* logged;
    } cases[] = {
        {"data URL", "loadByBase64('" + pngDataURL(5, 3, 4) + "')", "load 5x3", nullptr},
        {"file path", "loadByPath('" + file + "')", "load 6x4", nullptr},
        {"bad base64", "loadByBase64('data:image/png;base64,@@@not base64 at all@@@')", "error",
         "ERROR:Could not load image "},
        {"truncated PNG", "loadByBase64('" + truncated + "')", "error", "ERROR:Could not load image "},
        {"no body", "loadByBase64('data:image/png;base64,')", "error", nullptr},
        {"missing file", "loadByPath('" + (dir / "missing.png").string() + "')", "error",
         "DEBUG:------>>>>>>>>> "},
        // A remote address is not loaded here, but the script hears about it.
        {"https address", "loadByBase64('https://example.invalid/a.png')", "error", "WARNING:Image:"},
        {"http path", "loadByPath('http://example.invalid/a.png')", "error", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        eval("var result; var img = new Image();"
             "img.onload = function() { result = 'load ' + img.width + 'x' + img.height; };"
             "img.onerror = function() { result = 'error'; };"
             "img." +
             c.call);
        // Nothing has run the main-thread tasks since the load began, so even a worker that has
        // already finished cannot have delivered its event.
        EXPECT_EQ(eval("result"), "undefined") << "events fire in a later tick";
        EXPECT_EQ(waitForResult(), c.expected);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        // Declaring var result again keeps the old value, so without this reset the next case
        // would start with this one's result.
        eval("img.dispose(); img = null; result = undefined;");
    }
}

TEST_F(ImageTest, ScriptClassShape) {
    // Peeking does not use up the id: the next image constructed gets exactly this one, and the
    // one after it gets next + 1.
    const std::uint32_t next = Image::peekNextId();
    EXPECT_EQ(eval("var a = new Image(); a.imageId"), std::to_string(next));
    EXPECT_EQ(eval("new Image().imageId"), std::to_string(next + 1));
    EXPECT_EQ(eval("a.width + ',' + a.height + ',' + a.isCompressed"), "0,0,false");
    // The assignment is ignored without an exception, which would have come back as text in place
    // of "0".
    EXPECT_EQ(eval("a.width = 5; a.width"), "0");                            // read-only
    EXPECT_EQ(eval("Image.prototype.loadByPath.call({}, 'x'); 'ok'"), "ok"); // no native image: nothing
    // The wrapper keeps the image alive while it loads.
    EXPECT_EQ(eval("var result; (function(){ var i = new Image(); i.onload = function(){ result = i.width; };"
                   "i.loadByBase64('" +
                   pngDataURL(7, 2, 1) + "'); })(); 'started'"),
              "started");
    // The function has returned and no script variable holds i, so only the pending load can keep
    // the wrapper and its onload closure through this collection. The 7 is then read through i
    // itself.
    JSGarbageCollect(ctx_);
    EXPECT_EQ(waitForResult(), "7");
}

TEST_F(ImageTest, IdsAndTheImageSystem) {
    auto* system = ImageSystem::current();
    ASSERT_NE(system, nullptr);
    auto* a = new Image();
    auto* b = new Image();
    EXPECT_EQ(b->getId(), a->getId() + 1);
    EXPECT_EQ(system->find(a->getId()), a);
    EXPECT_EQ(system->find(b->getId()), b);

    // Header from memory: format from the channel count.
    auto url = pngDataURL(3, 2, 3);
    auto bytes = Base64::decode(std::string_view(url).substr(22));
    // The 3 x 2 image has three channels, hence GL_RGB below; b has no header yet and reports
    // GL_INVALID_VALUE.
    ASSERT_TRUE(a->loadInfoFromMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(a->getSourceKind(), Image::SOURCE_MEMORY);
    EXPECT_EQ(a->getGLFormat(), GLenum(GL_RGB));
    EXPECT_EQ(a->getGLType(), GLenum(GL_UNSIGNED_BYTE));
    EXPECT_EQ(b->getGLFormat(), GLenum(GL_INVALID_VALUE));
    // A second header while bytes are held keeps the first.
    EXPECT_FALSE(a->setInfo(bytes.data(), bytes.size(), 9, 9, 4));
    EXPECT_EQ(a->getWidth(), 3);
    // b holds no bytes, so this refusal comes from the arguments themselves: no data and a count
    // of five channels.
    EXPECT_FALSE(b->setInfo(nullptr, 0, 1, 1, 5));

    {
        LogCapture log;
        // The id stays readable after the release, which lets the next line look up the entry that
        // has gone.
        a->releasePixels(); // dispose: leaves the image system at once
        EXPECT_EQ(system->find(a->getId()), nullptr);
        EXPECT_EQ(a->getDataSize(), 0u);
        EXPECT_EQ(a->getWidth(), 0);
        a->releasePixels(); // again, and once more from the destructor
        a->decRef();
        EXPECT_FALSE(log.contains("Deleting image FAILED"));
    }
    // An image the system does not hold is reported.
    LogCapture log;
    // Taking the entry out by id first means b's destructor finds nothing to remove, unlike a,
    // whose own release came first and stays silent.
    system->remove(b->getId());
    b->decRef();
    EXPECT_TRUE(log.contains("ERROR:Deleting image FAILED! Image object img is not in the cache."));
}

TEST_F(ImageTest, SaveToFileGoesToTheAlbum) {
    nimbotest::TempDir dir;
    const auto oldHome = platform::Sandbox::home();
    // The album lies under the sandbox home, so this sends the saved file into the temporary
    // directory. The setting is shared, so the old home is put back at the end.
    platform::Sandbox::setHome(dir.path());
    const std::string url = pngDataURL(2, 2, 4);
    ASSERT_TRUE(Image::saveToFile("shots/first.png", url));
    // The slash in the given name becomes an underscore, so the picture lands directly in
    // PhotoAlbum and not in a shots folder.
    const auto saved = platform::Sandbox::documents() / "PhotoAlbum" / "shots_first.png";
    std::ifstream in(saved, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // The file holds the URL's decoded bytes unchanged; the picture is not encoded again.
    EXPECT_EQ(bytes, Base64::decode(std::string_view(url).substr(22)));
    LogCapture log;
    // A URL with the right prefix but an empty body has nothing to save, so the call returns false
    // and logs an error.
    EXPECT_FALSE(Image::saveToFile("x", "data:image/png;base64,"));
    EXPECT_TRUE(log.contains("ERROR:Image::saveToFile"));
    platform::Sandbox::setHome(oldHome);
}
