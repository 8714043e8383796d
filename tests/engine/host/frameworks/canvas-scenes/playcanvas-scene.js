// PlayCanvas 2.23's Application on a canvas of its own with its default
// graphics device (WebGL 2, drawn antialiased into a multisampled
// framebuffer of its own and resolved to the canvas): a still scene lit by
// a directional light and the scene's ambient light, seen by a camera. Lit
// boxes and a ball in StandardMaterial, one box wearing the loaded picture
// (pic.png, mipmapped, its transparency alpha-tested), the ball wearing a 2D
// canvas, and a plane showing what a second camera drew into a render
// target just before, in every frame: a lit cone of a layer of its own.
// Nothing moves, so every frame draws the same picture; the frames count
// from when the picture has loaded.
var frames = 0;
var canvas = document.createElement('canvas');
canvas.width = 320;
canvas.height = 240;
document.body.appendChild(canvas);

var app = new pc.Application(canvas);
app.setCanvasFillMode(pc.FILLMODE_NONE, 320, 240);
app.setCanvasResolution(pc.RESOLUTION_FIXED, 320, 240);
app.scene.ambientLight = new pc.Color(0.25, 0.25, 0.3);

function material(colour, map) {
    var m = new pc.StandardMaterial();
    m.diffuse = colour;
    m.diffuseMap = map || null;
    m.gloss = 0.5;
    m.metalness = 0;
    m.useMetalness = true;
    m.update();
    return m;
}

function shape(type, mat, position, rotation, scale, layers) {
    var e = new pc.Entity();
    e.addComponent('render', { type: type, material: mat, layers: layers || [pc.LAYERID_WORLD] });
    e.setLocalPosition(position[0], position[1], position[2]);
    e.setLocalEulerAngles(rotation[0], rotation[1], rotation[2]);
    e.setLocalScale(scale, scale, scale);
    app.root.addChild(e);
    return e;
}

function sun(layers) {
    var light = new pc.Entity();
    light.addComponent('light', {
        type: 'directional',
        color: new pc.Color(1, 1, 0.95),
        intensity: 1.2,
        castShadows: false,
        layers: layers
    });
    light.setLocalEulerAngles(45, 30, 0);
    app.root.addChild(light);
}

// The render target's layer, drawn by a camera of its own before the
// screen's camera, which does not draw it.
var inner = new pc.Layer({ name: 'Inner' });
app.scene.layers.push(inner);
var targetTexture = new pc.Texture(app.graphicsDevice, {
    width: 128,
    height: 128,
    format: pc.PIXELFORMAT_RGBA8,
    mipmaps: false,
    minFilter: pc.FILTER_LINEAR,
    magFilter: pc.FILTER_LINEAR,
    addressU: pc.ADDRESS_CLAMP_TO_EDGE,
    addressV: pc.ADDRESS_CLAMP_TO_EDGE
});
var target = new pc.RenderTarget({ colorBuffer: targetTexture, depth: true });
var innerCamera = new pc.Entity();
innerCamera.addComponent('camera', {
    clearColor: new pc.Color(0.1, 0.23, 0.42),
    fov: 50,
    layers: [inner.id],
    renderTarget: target,
    priority: -1
});
innerCamera.setLocalPosition(0, 0, 3.2);
app.root.addChild(innerCamera);
sun([inner.id]);
shape('cone', material(new pc.Color(0.25, 0.82, 0.44)), [0, 0, 0], [25, 0, 20], 1.4, [inner.id]);

// The screen's scene.
var camera = new pc.Entity();
camera.addComponent('camera', { clearColor: new pc.Color(0.125, 0.125, 0.16), fov: 45 });
camera.setLocalPosition(0, 2.5, 8);
camera.lookAt(0, 0, 0);
app.root.addChild(camera);
sun([pc.LAYERID_WORLD]);

var tints = [
    [1, 1, 1], [1, 0.5, 0.5], [0.5, 1, 0.5],
    [0.5, 0.5, 1], [1, 1, 0.5], [1, 0.5, 1]
];
for (var n = 0; n < 6; n++)
    shape(n % 2 ? 'sphere' : 'box', material(new pc.Color(tints[n][0], tints[n][1], tints[n][2])),
          [-3.6 + (n % 3) * 1.3, -1.3 + Math.floor(n / 3) * 1.3, 0], [20 + n * 6, 30 + n * 9, 0], 0.9);

var screenMaterial = new pc.StandardMaterial();
screenMaterial.useLighting = false;
screenMaterial.diffuse = new pc.Color(0, 0, 0);
screenMaterial.emissive = new pc.Color(1, 1, 1);
screenMaterial.emissiveMap = targetTexture;
screenMaterial.update();
shape('plane', screenMaterial, [2.1, 0, 0], [90, -20, 0], 3);

// A 2D canvas of four squares, yellow and blue, on a ball.
var squares = document.createElement('canvas');
squares.width = squares.height = 64;
var paint = squares.getContext('2d');
paint.fillStyle = '#2040ff';
paint.fillRect(0, 0, 64, 64);
paint.fillStyle = '#ffff00';
paint.fillRect(0, 0, 32, 32);
paint.fillRect(32, 32, 32, 32);
var squaresTexture = new pc.Texture(app.graphicsDevice, { width: 64, height: 64, format: pc.PIXELFORMAT_SRGBA8 });
squaresTexture.setSource(squares);
shape('sphere', material(new pc.Color(1, 1, 1), squaresTexture), [0, -2.2, 1], [0, 30, 0], 1.6);

app.on('frameend', function () {
    if (pictureShown)
        frames++;
});
var pictureShown = false;
app.assets.loadFromUrl('pic.png', 'texture', function (error, asset) {
    if (error) {
        console.log('pic.png: ' + error);
        return;
    }
    var picture = asset.resource;
    var card = material(new pc.Color(1, 1, 1), picture);
    card.opacityMap = picture;
    card.opacityMapChannel = 'a';
    card.alphaTest = 0.5;
    card.update();
    shape('box', card, [0, 2.1, 1], [15, 25, 0], 1);
    pictureShown = true;
});
app.start();

// How the scene was drawn: PlayCanvas on a WebGL 2 context.
function drawnThrough() {
    return app.graphicsDevice.isWebGL2 && app.graphicsDevice.gl instanceof WebGL2RenderingContext ? 'webgl2'
                                                                                                 : 'other';
}
