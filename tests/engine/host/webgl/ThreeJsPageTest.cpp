// A real WebGL library, unchanged: Debian's three.js build draws a lit scene
// on a served page; the presented screen is compared with the colours the
// scene's lighting gives.
#include <gtest/gtest.h>

#include <string>

#include "WebGLPageFixture.h"

namespace {

const char* kThreeJs = "/usr/share/javascript/three/three.min.js";

// A 240 x 160 canvas drawn by three.js, cleared black.
const std::string kRenderer = R"JS(
var W = 240, H = 160;
var canvas = document.getElementById('stage');
canvas.width = W;
canvas.height = H;
var renderer = new THREE.WebGLRenderer({ canvas: canvas, antialias: false });
renderer.setPixelRatio(1);
renderer.setSize(W, H, false);
renderer.setClearColor(0x000000, 1);
)JS";

// 240 x 160 canvas units; camera 10 units in front of the origin looking at
// it (vertical field of view 45 degrees, so the plane z = 0 shows 4.142 units
// each side of the centre vertically and 6.213 horizontally). One white
// directional light along +z (intensity 0.8) and a white ambient light (0.2).
// Lambert shading without physically correct lights gives
// albedo * (0.2 + 0.8 * max(0, N.L)) with linear output, so:
// - the grey (0x80) plane at z = -2 facing the light: 128 * 1.0 = 128;
// - the red box turned 45 degrees about y: both visible faces have N.L =
//   cos 45, 255 * (0.2 + 0.8 * 0.7071) = 195;
// - the green sphere (radius 1.2) at x = 2.5: 255 at its front point, 195
//   where its normal is 45 degrees up (Gouraud shading over 32 x 16 segments
//   lands a few steps off, hence the wider tolerance there).
const std::string kScene = kRenderer + R"JS(
var scene = new THREE.Scene();
var camera = new THREE.PerspectiveCamera(45, W / H, 0.1, 100);
camera.position.set(0, 0, 10);
camera.lookAt(0, 0, 0);
scene.add(new THREE.AmbientLight(0xffffff, 0.2));
var sun = new THREE.DirectionalLight(0xffffff, 0.8);
sun.position.set(0, 0, 1);
scene.add(sun);
var plane = new THREE.Mesh(new THREE.PlaneGeometry(40, 40), new THREE.MeshLambertMaterial({ color: 0x808080 }));
plane.position.z = -2;
scene.add(plane);
var box = new THREE.Mesh(new THREE.BoxGeometry(2, 2, 2), new THREE.MeshLambertMaterial({ color: 0xff0000 }));
box.position.x = -2.5;
box.rotation.y = Math.PI / 4;
scene.add(box);
var ball = new THREE.Mesh(new THREE.SphereGeometry(1.2, 32, 16), new THREE.MeshLambertMaterial({ color: 0x00ff00 }));
ball.position.x = 2.5;
scene.add(ball);
var frames = 0;
function draw() {
    renderer.render(scene, camera);
    frames++;
    if (typeof renderOnce === 'undefined') requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
)JS";

// Rendering every frame, or once only (then looked at 100 ticks later).
class ThreeJsPage : public webgltest::WebGLPage, public ::testing::WithParamInterface<bool> {};
class ThreeJsEnvMapPage : public webgltest::WebGLPage {};

// A metal ball in a blue cube map, rough enough that three.js reads the
// map's blurred levels with textureCubeLodEXT (WebGL 1's
// EXT_shader_texture_lod). No light: the ball shows the map alone.
const std::string kEnvMapScene = kRenderer + R"JS(
var faces = [];
for (var i = 0; i < 6; ++i) {
    var face = document.createElement('canvas');
    face.width = face.height = 64;
    var c = face.getContext('2d');
    c.fillStyle = '#0000ff';
    c.fillRect(0, 0, 64, 64);
    faces.push(face);
}
var cube = new THREE.CubeTexture(faces);
cube.needsUpdate = true;
var scene = new THREE.Scene();
var camera = new THREE.PerspectiveCamera(45, W / H, 0.1, 100);
camera.position.set(0, 0, 10);
camera.lookAt(0, 0, 0);
var ball = new THREE.Mesh(new THREE.SphereGeometry(3, 32, 16),
    new THREE.MeshStandardMaterial({ color: 0xffffff, metalness: 1, roughness: 0.5, envMap: cube }));
scene.add(ball);
var frames = 0;
function draw() {
    renderer.render(scene, camera);
    frames++;
    requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
var gl = renderer.getContext();
function linked() {
    return renderer.info.programs.length > 0 && renderer.info.programs.every(function (p) {
        return gl.getProgramParameter(p.program, gl.LINK_STATUS);
    });
}
// The ball's fragment shader as the page gave it and as the driver got it.
function ballShader(translated) {
    var p = renderer.info.programs.filter(function (p) { return p.name === 'MeshStandardMaterial'; })[0];
    var f = gl.getAttachedShaders(p.program).filter(function (s) {
        return gl.getShaderParameter(s, gl.SHADER_TYPE) === gl.FRAGMENT_SHADER;
    })[0];
    return translated ? gl.getExtension('WEBGL_debug_shaders').getTranslatedShaderSource(f) : gl.getShaderSource(f);
}
)JS";

} // namespace

TEST_P(ThreeJsPage, DrawsALitSceneAsTheLightingSays) {
    const bool once = GetParam();
    const std::string three = webgltest::readFile(kThreeJs);
    ASSERT_FALSE(three.empty()) << kThreeJs << " is missing: install libjs-three";
    server.put("/three.min.js", three, 200, "application/javascript");
    server.put("/scene.js", kScene, 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage(std::string("<html><body><canvas id=\"stage\"></canvas>") +
                  (once ? "<script>var renderOnce = true;</script>" : "") +
                  "<script src=\"three.min.js\"></script><script src=\"scene.js\"></script>"
                  "</body></html>"));
    ASSERT_TRUE(runUntil(once ? "typeof frames === 'number' && frames === 1"
                              : "typeof frames === 'number' && frames >= 3"))
        << scriptErrors();
    if (once) {
        for (int i = 0; i < 100; ++i)
            frame();
        EXPECT_EQ(evalScript("frames"), "1");
    }
    EXPECT_EQ(evalScript("renderer.getContext() === canvas.getContext('webgl')"), "true");
    EXPECT_EQ(evalScript("renderer.info.render.calls"), "3") << "plane, box and sphere, one draw call each";
    EXPECT_EQ(scriptErrors(), "");
    const webgltest::Picture p = presented();
    ASSERT_GT(p.width, 0);
    const std::string png = once ? "/tmp/nimbo-threejs-once.png" : "/tmp/nimbo-threejs-scene.png";
    ASSERT_TRUE(savePng(p, png));
    std::printf("three.js frame saved to %s (%dx%d)\n", png.c_str(), p.width, p.height);

    auto at = [&](double x, double y) { return canvasPoint(p, 160, x, y); };
    // Tolerance: flat-lit faces within 3 steps of the computed value, points on
    // the sphere within 10 (vertex-lit, interpolated).
    struct Probe {
        const char* what;
        double x, y;
        webgltest::Colour colour;
        int tolerance;
    };
    const Probe probes[] = {
        {"plane above the objects", 120, 20, {128, 128, 128}, 3},
        {"plane between the objects", 120, 80, {128, 128, 128}, 3},
        {"box, left face", 53, 80, {195, 0, 0}, 3},
        {"box, right face", 83, 80, {195, 0, 0}, 3},
        {"sphere, front", 175, 80, {0, 255, 0}, 10},
        {"sphere, 45 degrees up", 173, 62, {0, 195, 0}, 10},
    };
    for (const Probe& probe : probes)
        EXPECT_TRUE(near(at(probe.x, probe.y), probe.colour, probe.tolerance)) << probe.what;
}

INSTANTIATE_TEST_SUITE_P(EveryFrameOrOnce, ThreeJsPage, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "RenderedOnce" : "RenderedEveryFrame";
                         });

// three.js on WebGL 1 takes EXT_shader_texture_lod for a rough metal's
// environment map; the program links and draws the map's colour.
TEST_F(ThreeJsEnvMapPage, ARoughMetalReadsItsEnvironmentMapsLevels) {
    const std::string three = webgltest::readFile(kThreeJs);
    ASSERT_FALSE(three.empty()) << kThreeJs << " is missing: install libjs-three";
    server.put("/three.min.js", three, 200, "application/javascript");
    server.put("/scene.js", kEnvMapScene, 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<html><body><canvas id=\"stage\"></canvas>"
                  "<script src=\"three.min.js\"></script><script src=\"scene.js\"></script>"
                  "</body></html>"));
    ASSERT_TRUE(runUntil("typeof frames === 'number' && frames >= 3")) << scriptErrors();
    EXPECT_EQ(scriptErrors(), "");
    EXPECT_EQ(evalInEngine("linked()"), "true");
    EXPECT_EQ(evalInEngine("gl instanceof WebGLRenderingContext"), "true");
    EXPECT_EQ(evalInEngine("/#extension GL_EXT_shader_texture_lod/.test(ballShader(false)) && "
                           "/textureCubeLodEXT/.test(ballShader(false))"),
              "true");
    // Mesa's GLSL ES 1.00 has no shader texture LOD: the driver got GLSL ES 3.00.
    EXPECT_EQ(evalInEngine("ballShader(true).indexOf('#version 300 es') === 0"), "true");
    const webgltest::Picture p = presented();
    ASSERT_GT(p.width, 0);
    ASSERT_TRUE(savePng(p, "/tmp/nimbo-threejs-envmap.png"));
    std::printf("three.js frame saved to /tmp/nimbo-threejs-envmap.png (%dx%d)\n", p.width, p.height);
    // The ball's middle reflects the map's blue as Chromium draws it there
    // (0, 0, 185: a metal's reflectance under 1), within 4 steps; the
    // corner is the clear colour.
    EXPECT_TRUE(near(canvasPoint(p, 160, 120, 80), {0, 0, 185}, 4));
    EXPECT_TRUE(near(canvasPoint(p, 160, 5, 5), {0, 0, 0}, 0));
}
