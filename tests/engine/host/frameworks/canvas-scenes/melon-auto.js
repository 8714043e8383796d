// melonJS 20 with its renderer left to it (AUTO): its WebGL renderer, which
// asks for WebGL 2, where there is WebGL 2, else its canvas renderer; the
// same still world as melon-canvas.js.
var frames = 0, app = null;
me.device.onReady(function () {
    app = new me.Application(320, 240, { parent: document.body, renderer: me.AUTO, scale: 1 });
    app.init().then(function () {
        class Shapes extends me.Renderable {
            constructor() { super(0, 0, 320, 240); this.anchorPoint.set(0, 0); this.alwaysUpdate = true; }
            update() { return true; }
            draw(r) {
                r.setColor('#ff0000'); r.fillRect(20, 20, 80, 60);
                r.setColor('#00ff00'); r.fillEllipse(220, 60, 40, 30);
                r.setColor('#00c0ff'); r.fillRoundRect(120, 20, 70, 60, 12);
                r.setColor('#0000ff'); r.fillPolygon(new me.Polygon(0, 0, [{ x: 90, y: 120 }, { x: 140, y: 220 }, { x: 40, y: 220 }]));
                r.setColor('#ffffff'); r.lineWidth = 4; r.strokeLine(180, 150, 300, 220);
                frames++;
            }
        }
        app.world.addChild(new me.ColorLayer('background', '#203040'), 0);
        app.world.addChild(new Shapes(), 1);
    });
});
// How the scene was drawn: through WebGL 2, or the canvas renderer.
function drawnThrough() {
    return app && app.renderer instanceof me.WebGLRenderer ? 'webgl2' : '2d';
}
