// Konva 10 on a 320 x 240 stage in the page's container div: one layer with a
// background, a red rectangle with a white outline, a green circle, a
// half-transparent blue star over it, a yellow line, a rounded rectangle
// turned by 20 degrees and a line of text, drawn once by the layer and again
// by a Konva.Animation every frame. The stage does not move: every frame
// draws the same picture.
var frames = 0;
var stage = new Konva.Stage({ container: 'container', width: 320, height: 240 });
var layer = new Konva.Layer();
layer.add(new Konva.Rect({ x: 0, y: 0, width: 320, height: 240, fill: '#203040' }));
layer.add(new Konva.Rect({ x: 20, y: 20, width: 100, height: 60, fill: '#ff0000', stroke: '#ffffff', strokeWidth: 4 }));
layer.add(new Konva.Circle({ x: 220, y: 70, radius: 40, fill: '#00cc44' }));
layer.add(new Konva.Star({ x: 250, y: 90, numPoints: 5, innerRadius: 15, outerRadius: 35, fill: 'rgba(0, 0, 255, 0.5)' }));
layer.add(new Konva.Line({ points: [20, 200, 140, 130, 200, 210], stroke: '#ffcc00', strokeWidth: 6, lineCap: 'round', lineJoin: 'round' }));
layer.add(new Konva.Rect({ x: 240, y: 150, width: 50, height: 40, fill: '#cc66ff', cornerRadius: 8, rotation: 20 }));
layer.add(new Konva.Text({ x: 20, y: 100, text: 'Konva', fontSize: 24, fontFamily: 'sans-serif', fill: '#ffffff' }));
stage.add(layer);
var animation = new Konva.Animation(function () { frames++; }, layer);
animation.start();
function picture() {
    return layer.getNativeCanvasElement().getContext('2d').getImageData(0, 0, 320, 240).data;
}
