// Engine-object functions called the way a hostile page would: arguments
// whose conversion runs script that changes the other arguments.
#include "ApiFixture.h"

#include "engine/runtime/api/NimboNativeServices.h"

using namespace nimbo;
using apitest::ApiFixture;

namespace {

TEST_F(ApiFixture, ToDataUrlTakesThePixelsAfterConvertingTheSize) {
    auto& services = NimboNativeServices::instance();
    std::vector<std::size_t> lengths;
    services.toDataUrl = [&](const void* rgba, std::size_t byteLength, int width, int height) {
        // Read every byte as the real encoder would.
        unsigned sum = 0;
        for (std::size_t i = 0; i < byteLength; ++i)
            sum += static_cast<const unsigned char*>(rgba)[i];
        lengths.push_back(byteLength);
        return std::to_string(width) + "x" + std::to_string(height) + ":" + std::to_string(sum);
    };
    ASSERT_EQ(eval("typeof new ArrayBuffer(1, {maxByteLength: 2}).resize"), "function");
    ASSERT_EQ(eval("typeof ArrayBuffer.prototype.transfer"), "function");

    // A size whose valueOf shrinks the view's buffer to nothing.
    EXPECT_EQ(eval(R"(var buffer = new ArrayBuffer(64, {maxByteLength: 1 << 20});
        var view = new Uint8Array(buffer);
        view.fill(1);
        nimbo_native.toDataUrl(view, {valueOf: function () { buffer.resize(0); return 4; }}, 4))"),
              "4x4:0");
    // ... or transfers it away, detaching the view.
    EXPECT_EQ(eval(R"(var buffer2 = new ArrayBuffer(64);
        var view2 = new Uint8Array(buffer2);
        nimbo_native.toDataUrl(view2, 4, {valueOf: function () { buffer2.transfer(); return 4; }}))"),
              "4x4:0");
    services.toDataUrl = nullptr;
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_EQ(lengths[0], 0u);
    EXPECT_EQ(lengths[1], 0u);
}

} // namespace
