// A small mini-game: it draws its board on the main canvas, keeps the best
// score in storage, writes its save file and reads it back, asks the score
// server (when the launch options name one) and loads its second stage from
// a sub-package. Each step is written to the console as "minigame: ...".
var board = require('./js/board');

var canvas = wx.createCanvas();
var ctx = canvas.getContext('2d');
var steps = GameGlobal.minigameSteps = [];
var pending = 4;

function note(text) {
    steps.push(text);
    console.log('minigame: ' + text);
}
function stepDone() {
    if (--pending === 0) note('done');
}

function frame() {
    board.draw(ctx, canvas.width, canvas.height, GameGlobal.stage2 ? board.stage2Colour : board.stage1Colour);
    requestAnimationFrame(frame);
}
requestAnimationFrame(frame);

// A stored value.
var best = wx.getStorageSync('best');
var score = (best && best.score ? best.score : 0) + 10;
wx.setStorageSync('best', { score: score });
note('best score ' + wx.getStorageSync('best').score);

// A file written and read back.
var fsm = wx.getFileSystemManager();
var savePath = wx.env.USER_DATA_PATH + '/save.txt';
fsm.writeFileSync(savePath, 'stage 1, score ' + score, 'utf8');
note('save file says "' + fsm.readFileSync(savePath, 'utf8') + '"');
fsm.writeFile({
    filePath: wx.env.USER_DATA_PATH + '/log.txt',
    data: 'started',
    success: function () {
        fsm.readFile({
            filePath: wx.env.USER_DATA_PATH + '/log.txt',
            encoding: 'utf8',
            success: function (res) { note('log file says "' + res.data + '"'); },
            fail: function (res) { note('log file unreadable: ' + res.errMsg); },
            complete: stepDone
        });
    },
    fail: function (res) {
        note('log file unwritable: ' + res.errMsg);
        stepDone();
    }
});

// A request to the score server.
var query = wx.getLaunchOptionsSync().query || {};
if (query.api) {
    wx.request({
        url: query.api,
        data: { player: 'nimbo', score: score },
        success: function (res) { note('server says ' + res.statusCode + ' ' + res.data.message); },
        fail: function (res) { note('server unreachable: ' + res.errMsg); },
        complete: stepDone
    });
} else {
    note('no score server');
    stepDone();
}

// The second stage, from its sub-package.
wx.loadSubpackage({
    name: 'stage2',
    success: function () { note('stage2 loaded: ' + GameGlobal.stage2); },
    fail: function (res) { note('stage2 failed: ' + res.errMsg); },
    complete: stepDone
});

wx.onShow(function () {
    note('shown');
    stepDone();
});
