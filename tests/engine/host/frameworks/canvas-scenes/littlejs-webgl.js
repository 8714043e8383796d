// LittleJS 1 as it starts by default: WebGL on, which it asks of a canvas of
// its own as 'webgl2' (falling back to its 2D canvas where there is none),
// under the 2D canvas it keeps for overlays: a fixed 320 x 240 canvas, the
// camera at the origin 20 pixels a unit, and every frame the same still
// scene as littlejs-canvas.js, with the loaded picture drawn over it as a
// tile, turned and half transparent.
var frames = 0;
setCanvasFixedSize(vec2(320, 240));
function gameInit() {
    setCameraPos(vec2(0, 0));
    setCameraScale(20);
}
function gameRender() {
    drawRect(vec2(0, 0), vec2(16, 12), new Color(0.125, 0.19, 0.25));
    drawRect(vec2(-5, 3), vec2(4, 3), new Color(1, 0, 0));
    drawRect(vec2(0, 3), vec2(3, 3), new Color(0, 1, 0), 0.5);
    drawCircle(vec2(5, 3), 3, new Color(0, 0.5, 1), 0.2, new Color(1, 1, 1));
    drawEllipse(vec2(-4, -3), vec2(2, 1), new Color(1, 1, 0), 0.3, 0.15, new Color(0, 0, 0));
    drawPoly([vec2(1, -5), vec2(3, -1), vec2(5, -5)], new Color(1, 0, 1), 0.1, new Color(1, 1, 1));
    drawLine(vec2(-7, -5), vec2(0, -1), 0.4, new Color(1, 0.5, 0));
    drawTile(vec2(-1, -3), vec2(3, 3), tile(0, 32), new Color(1, 1, 1, 0.5), 0.5);
    frames++;
}
engineInit(gameInit, null, null, gameRender, null, ['pic.png']);
// How the scene was drawn: through WebGL 2, or LittleJS's 2D fallback.
function drawnThrough() {
    return glEnable && typeof WebGL2RenderingContext === 'function' && glContext instanceof WebGL2RenderingContext ?
        'webgl2' : '2d';
}
