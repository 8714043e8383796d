// Babylon.js 9's Engine with its default options (antialiased, WebGL 2 where
// the browser has it): a still scene seen by an arc-rotate camera at a fixed
// place, lit by a hemispheric and a directional light: a ground in standard
// material wearing a dynamic texture (a 2D canvas of checkers Babylon draws
// on and uploads), a box wearing the loaded picture (pic.png, its
// transparency tested), a shiny sphere of plain colour and a torus knot in
// physically based material (metallic and rough, without an environment).
// Once the picture has loaded and every material is ready the scene is drawn
// every frame.
var frames = 0;
var canvas = document.createElement('canvas');
canvas.style.display = 'block';
canvas.style.width = '320px';
canvas.style.height = '240px';
document.body.appendChild(canvas);
var engine = new BABYLON.Engine(canvas, true);

var scene = new BABYLON.Scene(engine);
scene.clearColor = new BABYLON.Color4(0.12, 0.13, 0.18, 1);
var camera = new BABYLON.ArcRotateCamera('camera', -Math.PI / 2.6, Math.PI / 3.1, 8.5, new BABYLON.Vector3(0, 0.6, 0),
    scene);

var sky = new BABYLON.HemisphericLight('sky', new BABYLON.Vector3(0.2, 1, 0.1), scene);
sky.intensity = 0.55;
sky.groundColor = new BABYLON.Color3(0.25, 0.2, 0.3);
var sun = new BABYLON.DirectionalLight('sun', new BABYLON.Vector3(0.8, -1.2, -0.3), scene);
sun.intensity = 0.8;
sun.position = new BABYLON.Vector3(-4, 6, 1.5);

// The ground: 8 x 8 checkers, cream and teal, drawn on the dynamic texture's
// canvas, filtered trilinearly.
var ground = BABYLON.MeshBuilder.CreateGround('ground', { width: 7, height: 7 }, scene);
var checkers = new BABYLON.DynamicTexture('checkers', { width: 128, height: 128 }, scene, true);
var paint = checkers.getContext();
for (var i = 0; i < 64; i++) {
    paint.fillStyle = ((i & 7) + (i >> 3)) % 2 === 0 ? '#f0e6c8' : '#208080';
    paint.fillRect((i & 7) * 16, (i >> 3) * 16, 16, 16);
}
checkers.update();
var groundMaterial = new BABYLON.StandardMaterial('groundMaterial', scene);
groundMaterial.diffuseTexture = checkers;
groundMaterial.specularColor = new BABYLON.Color3(0.1, 0.1, 0.1);
ground.material = groundMaterial;

var ball = BABYLON.MeshBuilder.CreateSphere('ball', { diameter: 1.6, segments: 24 }, scene);
ball.position.set(1.9, 0.8, 0.6);
var ballMaterial = new BABYLON.StandardMaterial('ballMaterial', scene);
ballMaterial.diffuseColor = new BABYLON.Color3(0.9, 0.25, 0.2);
ballMaterial.specularColor = new BABYLON.Color3(0.8, 0.8, 0.8);
ballMaterial.specularPower = 32;
ball.material = ballMaterial;

var knot = BABYLON.MeshBuilder.CreateTorusKnot('knot', { radius: 0.75, tube: 0.25, radialSegments: 96,
    tubularSegments: 16 }, scene);
knot.position.set(-1.9, 1.2, 0.8);
var metal = new BABYLON.PBRMaterial('metal', scene);
metal.albedoColor = new BABYLON.Color3(0.95, 0.75, 0.3);
metal.metallic = 0.6;
metal.roughness = 0.35;
knot.material = metal;

var box = BABYLON.MeshBuilder.CreateBox('box', { size: 1.4 }, scene);
box.position.set(0, 0.85, -1.2);
box.rotation.y = 0.5;
var boxMaterial = new BABYLON.StandardMaterial('boxMaterial', scene);
var loaded = new BABYLON.Texture('pic.png', scene);
loaded.hasAlpha = true;
boxMaterial.diffuseTexture = loaded;
boxMaterial.backFaceCulling = false;
box.material = boxMaterial;

// The sun's shadows of the three on the ground, from a depth map compared
// as it is sampled (percentage-closer filtering).
var shadows = new BABYLON.ShadowGenerator(1024, sun);
shadows.usePercentageCloserFiltering = true;
shadows.addShadowCaster(ball);
shadows.addShadowCaster(knot);
shadows.addShadowCaster(box);
ground.receiveShadows = true;

scene.executeWhenReady(function () {
    engine.runRenderLoop(function () {
        scene.render();
        frames++;
    });
});

// How the scene was drawn: Babylon.js on a WebGL 2 context (the canvas
// answers the same context again when asked for WebGL 2, and none when its
// context is WebGL 1).
function drawnThrough() {
    return engine.webGLVersion === 2 && canvas.getContext('webgl2') instanceof WebGL2RenderingContext ? 'webgl2'
                                                                                                   : 'other';
}

// The scene's pixels, top row first, as a frame leaves them: drawn once more
// and read back at once, since the drawing buffer is not kept after a frame
// is shown.
function picture() {
    var gl = canvas.getContext('webgl2'), w = 320, h = 240;
    var rows = new Uint8Array(w * h * 4), out = new Uint8Array(w * h * 4);
    scene.render();
    engine.restoreDefaultFramebuffer();
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, rows);
    for (var y = 0; y < h; y++) out.set(rows.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
    return out;
}
