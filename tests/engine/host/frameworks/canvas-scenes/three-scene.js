// three.js 0.187's WebGLRenderer, which asks for WebGL 2 alone (an
// antialiased drawing buffer): a still, lit scene of nine instanced boxes
// (one InstancedMesh with a colour and a matrix per box) wearing a checker
// DataTexture, in standard (physically based) material lit by a directional
// and an ambient light, a ball wearing a 2D canvas as its texture, the
// loaded picture (pic.png, mipmapped, its transparency blended), and a plane
// showing what a render target was drawn with just before: a lit torus of
// its own scene, drawn multisampled and resolved into the target's texture.
// Both passes run every frame, the target first, from when the picture has
// loaded.
var frames = 0;
var renderer = new THREE.WebGLRenderer({ antialias: true });
renderer.setPixelRatio(1);
renderer.setSize(320, 240);
document.body.appendChild(renderer.domElement);

function lights(scene) {
    var sun = new THREE.DirectionalLight(0xffffff, 2.5);
    sun.position.set(3, 5, 4);
    scene.add(sun, new THREE.AmbientLight(0xffffff, 0.5));
}

// The checker: 8 x 8 texels, cream and orange, as sRGB bytes, filtered
// linearly.
var checkerData = new Uint8Array(8 * 8 * 4);
for (var i = 0; i < 64; i++) {
    var cream = ((i & 7) + (i >> 3)) % 2 === 0;
    checkerData.set(cream ? [240, 230, 200, 255] : [230, 110, 30, 255], i * 4);
}
var checker = new THREE.DataTexture(checkerData, 8, 8);
checker.colorSpace = THREE.SRGBColorSpace;
checker.magFilter = checker.minFilter = THREE.LinearFilter;
checker.needsUpdate = true;

// The render target's scene.
var target = new THREE.WebGLRenderTarget(128, 128, { samples: 4 });
var inner = new THREE.Scene();
inner.background = new THREE.Color(0x1a3a6a);
var innerCamera = new THREE.PerspectiveCamera(50, 1, 0.1, 20);
innerCamera.position.set(0, 0, 3.2);
var torus = new THREE.Mesh(new THREE.TorusGeometry(0.8, 0.32, 16, 40),
    new THREE.MeshStandardMaterial({ color: 0x40d070, roughness: 0.45, metalness: 0.1 }));
torus.rotation.set(0.7, 0.3, 0);
inner.add(torus);
lights(inner);

// The screen's scene.
var scene = new THREE.Scene();
scene.background = new THREE.Color(0x202028);
var camera = new THREE.PerspectiveCamera(45, 320 / 240, 0.1, 100);
camera.position.set(0, 2.5, 8);
camera.lookAt(0, 0, 0);
lights(scene);

var boxes = new THREE.InstancedMesh(new THREE.BoxGeometry(0.9, 0.9, 0.9),
    new THREE.MeshStandardMaterial({ map: checker, roughness: 0.6, metalness: 0.0 }), 9);
var place = new THREE.Object3D();
var tints = [0xffffff, 0xff8080, 0x80ff80, 0x8080ff, 0xffff80, 0xff80ff, 0x80ffff, 0xc0c0c0, 0xffc080];
for (var n = 0; n < 9; n++) {
    place.position.set(-3.6 + (n % 3) * 1.3, -1.3 + Math.floor(n / 3) * 1.3, 0);
    place.rotation.set(0.4 + n * 0.1, 0.5 + n * 0.15, 0);
    place.updateMatrix();
    boxes.setMatrixAt(n, place.matrix);
    boxes.setColorAt(n, new THREE.Color(tints[n]));
}
scene.add(boxes);

var screenPlane = new THREE.Mesh(new THREE.PlaneGeometry(3, 3), new THREE.MeshBasicMaterial({ map: target.texture }));
screenPlane.position.set(2.1, 0, 0);
screenPlane.rotation.y = -0.35;
scene.add(screenPlane);

// A 2D canvas of four squares, yellow and blue, on a ball.
var squares = document.createElement('canvas');
squares.width = squares.height = 64;
var paint = squares.getContext('2d');
paint.fillStyle = '#2040ff';
paint.fillRect(0, 0, 64, 64);
paint.fillStyle = '#ffff00';
paint.fillRect(0, 0, 32, 32);
paint.fillRect(32, 32, 32, 32);
var squaresTexture = new THREE.CanvasTexture(squares);
squaresTexture.colorSpace = THREE.SRGBColorSpace;
var ball = new THREE.Mesh(new THREE.SphereGeometry(0.9, 24, 16),
    new THREE.MeshStandardMaterial({ map: squaresTexture, roughness: 0.5 }));
ball.position.set(0, -2.2, 1);
scene.add(ball);

function frame() {
    renderer.setRenderTarget(target);
    renderer.render(inner, innerCamera);
    renderer.setRenderTarget(null);
    renderer.render(scene, camera);
    frames++;
    requestAnimationFrame(frame);
}
new THREE.TextureLoader().load('pic.png', function (picture) {
    picture.colorSpace = THREE.SRGBColorSpace;
    var card = new THREE.Mesh(new THREE.PlaneGeometry(1.2, 1.2),
        new THREE.MeshBasicMaterial({ map: picture, transparent: true }));
    card.position.set(0, 2.2, 1);
    scene.add(card);
    requestAnimationFrame(frame);
});

// How the scene was drawn: three.js on a WebGL 2 context.
function drawnThrough() {
    return renderer.capabilities.isWebGL2 && renderer.getContext() instanceof WebGL2RenderingContext ? 'webgl2'
                                                                                                    : 'other';
}
