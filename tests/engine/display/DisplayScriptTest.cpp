// The display classes seen from a real JavaScriptCore context: construction,
// nativeId before and after destruction, objects that need nrInit refused
// with an error, setFilterData and addCompressTextureData with their bad
// input.
#include <gtest/gtest.h>

#include <string>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/NodeHandle.h"
#include "engine/runtime/script/JSUtil.h"

using namespace nimbo;

namespace {

// One group for every test: no virtual machine is torn down in between.
JSContextGroupRef sharedGroup() {
    static JSContextGroupRef group = JSContextGroupCreate();
    return group;
}

// Each test gets its own global context with the display classes installed, while the display list
// is left for the test to create. That way a test can check what the constructors do before
// DisplayList::init. Tests talk to the classes through eval and compare strings, and use native
// only to look behind a wrapper.
class DisplayScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = JSGlobalContextCreateInGroup(sharedGroup(), nullptr);
        installDisplayClasses(ctx_, JSContextGetGlobalObject(ctx_));
    }
    void TearDown() override {
        JSGlobalContextRelease(ctx_);
        DisplayList::destroy();
    }
    // Turns the outcome into text: the value's string form, or the thrown error's with "EXCEPTION:
    // " in front. A refusal can then be compared like a result, and a call without a return value
    // reads "undefined". Globals declared with var stay for later calls in the same test.
    std::string eval(const std::string& source) {
        JSStringRef s = JSStringCreateWithUTF8CString(source.c_str());
        JSValueRef exception = nullptr;
        JSValueRef v = JSEvaluateScript(ctx_, s, nullptr, nullptr, 1, &exception);
        JSStringRelease(s);
        std::string out = JSUtil::toStdString(ctx_, exception ? exception : v);
        return exception ? "EXCEPTION: " + out : out;
    }
    // Fetches the C++ object behind a script variable. The name must be a global set by an earlier
    // eval, because no exception is collected here and a failed lookup would leave a null value to
    // convert.
    template <class T> T* native(const char* name) {
        JSStringRef s = JSStringCreateWithUTF8CString(name);
        JSValueRef v = JSEvaluateScript(ctx_, s, nullptr, nullptr, 1, nullptr);
        JSStringRelease(s);
        return JSUtil::native<T>(JSValueToObject(ctx_, v, nullptr));
    }

    JSGlobalContextRef ctx_ = nullptr;
};

TEST_F(DisplayScriptTest, ClassesBeforeAndAfterInit) {
    // Nodes and filters need no display list; bitmap data and render
    // buffers do.
    EXPECT_EQ(eval("typeof new NrNode(0).nativeId"), "number");
    // A wrapper can exist without a node behind it: nativeId is then -1 and the constructor does
    // not throw.
    EXPECT_EQ(eval("new NrNode(3).nativeId"), "-1");
    EXPECT_EQ(eval("new NrNode().nativeId > 0"), "true");
    EXPECT_EQ(eval("new NativeFilter().nativeId > 0"), "true");
    // rfind with position 0 tests for a prefix, so the rest of the error message may change
    // freely.
    EXPECT_EQ(eval("new NativeBitmapData()").rfind("EXCEPTION: Error: NativeBitmapData", 0), 0u);
    EXPECT_EQ(eval("new NativeRenderBuffer()").rfind("EXCEPTION", 0), 0u);

    DisplayList::init();
    EXPECT_EQ(eval("var b = new NativeBitmapData(); b.nativeId > 0"), "true");
    EXPECT_EQ(eval("var r = new NativeRenderBuffer(); r.nativeId > 0"), "true");
    // This kind of node becomes the root of the current display list, which is why its id is
    // compared with the root's below.
    std::string stageId = eval("var n = new NrNode(13); n.nativeId");
    ASSERT_NE(DisplayList::current()->root, nullptr);
    EXPECT_EQ(stageId, std::to_string(DisplayList::current()->root->id));
    // In sloppy mode an assignment to a read-only property is ignored silently, so the expected
    // text is "false" and not an exception.
    EXPECT_EQ(eval("n.nativeId = 5; n.nativeId === 5"), "false") << "read-only";

    // Destroyed by command: -1 from then on.
    DisplayList::destroyNode(DisplayList::current()->root->id, DisplayList::current());
    // The script object outlives the native one, so it must notice the destruction itself and not
    // go on reporting the old id.
    EXPECT_EQ(eval("n.nativeId"), "-1");
    EXPECT_EQ(DisplayList::current()->root, nullptr);
    std::int32_t bid = std::stoi(eval("b.nativeId"));
    DisplayList::current()->destroyBitmapData(bid);
    EXPECT_EQ(eval("b.nativeId"), "-1");
    // A call on a wrapper whose data is gone has to do nothing and return normally.
    EXPECT_EQ(eval("b.addCompressTextureData(new Uint8Array(4), 2, 2, 0, 0x8C00)"), "undefined");
}

TEST_F(DisplayScriptTest, FilterDataAndCompressedTextures) {
    DisplayList::init();
    // The names come as one string with a space after each, the last included; two names give the
    // two ranges checked below.
    EXPECT_EQ(eval("var f = new NativeFilter(); f.setFilterData('vs', 'fs', 'uColor uMatrix ')"),
              "undefined");
    auto* filter = native<NativeFilter>("f");
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(filter->record, nullptr);
    EXPECT_EQ(filter->record->vertexSource, "vs");
    EXPECT_EQ(filter->record->fragmentSource, "fs");
    EXPECT_EQ(filter->record->ranges.size(), 2u);
    // The first call passes no arguments, which empties the sources but keeps the uniform ranges.
    // The second runs on a plain object with no filter behind it and must return without throwing,
    // leaving f alone.
    EXPECT_EQ(eval("f.setFilterData(); f.setFilterData.call({}, 'a', 'b', 'c ')"), "undefined");
    EXPECT_EQ(filter->record->ranges.size(), 2u) << "no names: the uniforms stay";
    EXPECT_EQ(filter->record->vertexSource, "");

    // The view starts at byte 1 of a six-byte buffer and is four long, so only 1, 2, 3, 4 may
    // arrive. A copy that ignored the view's offset or length would pick up one of the nines.
    EXPECT_EQ(eval("var b = new NativeBitmapData();"
                   "var bytes = new Uint8Array([9, 1, 2, 3, 4, 9]);"
                   "b.addCompressTextureData(bytes.subarray(1, 5), 4, 4, 0, 0x8C00)"),
              "undefined");
    auto* data = native<NativeBitmapData>("b");
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->entry()->compressed, nullptr);
    EXPECT_EQ(data->entry()->compressed->bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(data->entry()->compressed->internalFormat, 0x8C00);
    EXPECT_EQ(data->entry()->sourceType, 2);
    // A bare ArrayBuffer is accepted as well and taken whole: its 8 bytes replace the 4 from
    // before.
    EXPECT_EQ(eval("b.addCompressTextureData(new ArrayBuffer(8), 1, 1, 0, 1)"), "undefined");
    EXPECT_EQ(data->entry()->compressed->bytes.size(), 8u);
    // Not bytes at all: nothing changes.
    EXPECT_EQ(eval("b.addCompressTextureData('text', 1, 1, 0, 1); b.addCompressTextureData()"), "undefined");
    EXPECT_EQ(data->entry()->compressed->bytes.size(), 8u);
}

} // namespace
