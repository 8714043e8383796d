// The look of the game in base package 2.
window.THEME = { name: 'package', version: 2, background: [0.08, 0.30, 0.16] };
