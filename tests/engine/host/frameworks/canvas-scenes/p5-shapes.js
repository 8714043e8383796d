// p5.js 2 in its 2D mode drawing with its own shape functions, which build
// each shape as a Path2D and fill and stroke it: rectangles (one with round
// corners), an ellipse, a triangle, a quad, a shape of vertices with a
// curve, an arc and a thick line, over p5's background, every frame the
// same still picture.
var frames = 0;
function setup() {
    pixelDensity(1);
    createCanvas(320, 240);
}
function draw() {
    background(32, 48, 64);
    noStroke();
    fill(255, 0, 0);
    rect(20, 20, 80, 60);
    fill(0, 200, 255);
    rect(120, 20, 80, 60, 16);
    fill(0, 255, 0);
    ellipse(260, 50, 80, 60);
    fill(0, 0, 255);
    triangle(40, 220, 90, 120, 140, 220);
    stroke(255);
    strokeWeight(4);
    fill(255, 255, 0, 128);
    quad(170, 100, 240, 110, 230, 170, 160, 160);
    fill(255, 0, 255);
    beginShape();
    vertex(250, 130);
    vertex(310, 140);
    bezierVertex(300, 200);
    bezierVertex(280, 220);
    bezierVertex(250, 200);
    endShape(CLOSE);
    noFill();
    stroke(255, 128, 0);
    strokeWeight(6);
    arc(200, 200, 60, 50, 0, PI);
    stroke(255);
    strokeWeight(3);
    line(10, 100, 110, 110);
    frames++;
}
function picture() {
    return drawingContext.getImageData(0, 0, 320, 240).data;
}
