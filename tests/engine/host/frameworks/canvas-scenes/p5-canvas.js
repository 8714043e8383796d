// p5.js 2 in its 2D mode, global sketch: p5 starts with a canvas of its own,
// and createCanvas in setup takes it out of the page and adds the sketch's
// 320 x 240 canvas in its place, which every frame paints with the same
// still picture: p5's background, then shapes drawn on the canvas's context
// (p5 2's own shape functions draw through Path2D): filled rectangles, a
// circle, a triangle, a translucent rectangle over them and a stroked line.
var frames = 0;
function setup() {
    pixelDensity(1);
    createCanvas(320, 240);
}
function draw() {
    background(32, 48, 64);
    var g = drawingContext;
    g.fillStyle = '#ff0000';
    g.fillRect(20, 20, 80, 60);
    g.fillStyle = '#00ff00';
    g.beginPath();
    g.arc(200, 60, 40, 0, Math.PI * 2);
    g.fill();
    g.fillStyle = '#0000ff';
    g.beginPath();
    g.moveTo(40, 220);
    g.lineTo(90, 120);
    g.lineTo(140, 220);
    g.closePath();
    g.fill();
    g.fillStyle = 'rgba(255, 255, 0, 0.5)';
    g.fillRect(170, 60, 80, 60);
    g.strokeStyle = '#ffffff';
    g.lineWidth = 4;
    g.beginPath();
    g.moveTo(180, 150);
    g.lineTo(300, 220);
    g.stroke();
    frames++;
}
function picture() {
    return drawingContext.getImageData(0, 0, 320, 240).data;
}
