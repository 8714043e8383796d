// The second stage: comes in its own sub-package and turns the board green.
var board = require('../js/board');
GameGlobal.stage2 = 'ready';
console.log('minigame: stage2 running, board background ' + board.background);
