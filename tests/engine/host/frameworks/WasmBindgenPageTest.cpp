// A Rust library built by wasm-bindgen, unchanged: Rapier 2D's CommonJS build
// with its WebAssembly inlined as base64 (the build package-lock.json pins).
// Its glue makes a fatal UTF-8 TextDecoder as it loads and decodes every
// string out of wasm memory with it; the page gives the file the `module`
// and `exports` any page loading a CommonJS file gives it.
#include <gtest/gtest.h>

#include <string>

#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

class WasmBindgenPage : public webgltest::WebGLPage {};

} // namespace

// Rapier starts (its init() settles), a world steps a box that falls on the
// ground and a ball thrown beside it, and every number read back equals,
// bit for bit, what Chromium's run of the same page reads: the same wasm
// code, run by another engine, gives the same floats.
TEST_F(WasmBindgenPage, RapierStepsAWorldAsInChromium) {
    const std::string build = webgltest::readFile(NIMBO_RAPIER_FILE);
    ASSERT_FALSE(build.empty()) << NIMBO_RAPIER_FILE << " is missing: the build installs it with npm ci";
    // CommonJS's own type: the test server compresses script types with
    // brotli at its slowest setting, half a minute for these 3.4 MB on a
    // busy machine, and would make the page wait for that instead.
    server.put("/rapier.cjs", build, 200, "application/node");
    server.put("/world.js", R"JS(
var RAPIER = module.exports, result = 'pending';
RAPIER.init().then(function () {
  var world = new RAPIER.World({ x: 0.0, y: -9.81 });
  world.createCollider(RAPIER.ColliderDesc.cuboid(10.0, 0.1));
  var body = world.createRigidBody(RAPIER.RigidBodyDesc.dynamic().setTranslation(0.0, 4.0).setRotation(0.3));
  world.createCollider(RAPIER.ColliderDesc.cuboid(0.5, 0.25).setRestitution(0.4), body);
  var ball = world.createRigidBody(RAPIER.RigidBodyDesc.dynamic().setTranslation(1.2, 6.0).setLinvel(-0.5, 0.0));
  world.createCollider(RAPIER.ColliderDesc.ball(0.3), ball);
  var trace = [];
  for (var i = 1; i <= 120; i++) {
    world.step();
    if (i % 40 === 0) {
      var t = body.translation(), b = ball.translation();
      trace.push([i, t.x, t.y, body.rotation(), b.x, b.y, ball.linvel().y].join(' '));
    }
  }
  result = 'ok ' + RAPIER.version() + ' | ' + trace.join(' | ');
}, function (e) { result = 'rejected ' + e; });
)JS",
               200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<html><head></head><body>"
                  "<script>var module = { exports: {} }; var exports = module.exports;</script>"
                  "<script src=\"rapier.cjs\"></script><script src=\"world.js\"></script>"
                  "</body></html>"));
    ASSERT_TRUE(runUntil("result !== 'pending'")) << scriptErrors();
    EXPECT_EQ(evalScript("result"),
              "ok 0.21.0"
              " | 40 0 1.8063759803771973 0.29999998211860657 0.8666679859161377 3.8063759803771973 "
              "-6.539994716644287"
              " | 80 0.2591495215892792 0.3498837351799011 1.6147941650501707e-8 0.36941254138946533 "
              "0.9820299744606018 -1.1300262212753296"
              " | 120 0.25907406210899353 0.3498164415359497 0.00007332441600738093 -0.06138785555958748 "
              "0.899158775806427 -0.00009422760194865987");
    EXPECT_EQ(scriptErrors(), "");
}
