// Konva 10 on a 320 x 240 stage with three layers, each a canvas of its own
// stacked in the stage's box: the ground and a red rectangle with a white
// outline below, a green circle and a half-transparent blue star (over the
// rectangle's corner) on the middle layer, a yellow line and a line of text
// on top, redrawn every frame by a Konva.Animation. Only the stacked
// canvases together make the picture.
var frames = 0;
var stage = new Konva.Stage({ container: 'container', width: 320, height: 240 });
var ground = new Konva.Layer();
ground.add(new Konva.Rect({ x: 0, y: 0, width: 320, height: 240, fill: '#203040' }));
ground.add(new Konva.Rect({ x: 20, y: 20, width: 100, height: 60, fill: '#ff0000', stroke: '#ffffff', strokeWidth: 4 }));
var shapes = new Konva.Layer();
shapes.add(new Konva.Circle({ x: 220, y: 70, radius: 40, fill: '#00cc44' }));
shapes.add(new Konva.Star({ x: 110, y: 75, numPoints: 5, innerRadius: 15, outerRadius: 35, fill: 'rgba(0, 0, 255, 0.5)' }));
var upper = new Konva.Layer();
upper.add(new Konva.Line({ points: [20, 200, 140, 130, 200, 210], stroke: '#ffcc00', strokeWidth: 6, lineCap: 'round', lineJoin: 'round' }));
upper.add(new Konva.Rect({ x: 240, y: 150, width: 50, height: 40, fill: 'rgba(204, 102, 255, 0.6)' }));
stage.add(ground);
stage.add(shapes);
stage.add(upper);
var animation = new Konva.Animation(function () { frames++; }, upper);
animation.start();
// How many canvases the stage stacks (one per layer).
function drawnThrough() {
    return stage.content.getElementsByTagName('canvas').length + ' canvases';
}
