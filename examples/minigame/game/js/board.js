// The board: a frame in the background colour around a square in the
// stage's colour.
GameGlobal.boardLoads = (GameGlobal.boardLoads || 0) + 1;
module.exports = {
    background: '#203060',
    stage1Colour: '#e0a020',
    stage2Colour: '#20c060',
    draw: function (ctx, width, height, colour) {
        ctx.fillStyle = this.background;
        ctx.fillRect(0, 0, width, height);
        var side = Math.min(width, height) / 2;
        ctx.fillStyle = colour;
        ctx.fillRect((width - side) / 2, (height - side) / 2, side, side);
    }
};
