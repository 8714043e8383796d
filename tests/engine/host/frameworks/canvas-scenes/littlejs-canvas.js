// LittleJS 1 with WebGL off, so that everything goes through its 2D canvas
// (which, at start, keeps work canvases of its own as OffscreenCanvases):
// a fixed 320 x 240 canvas, the camera at the origin 20 pixels a unit, and
// every frame the same still scene of a ground rectangle, a turned square,
// a circle and an ellipse with outlines, a polygon and a thick line.
var frames = 0;
setGLEnable(false);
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
    frames++;
}
engineInit(gameInit, null, null, gameRender, null, []);
function picture() {
    return mainContext.getImageData(0, 0, 320, 240).data;
}
