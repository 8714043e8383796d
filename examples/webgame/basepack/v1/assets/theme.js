// The look of the game in base package 1.
window.THEME = { name: 'package', version: 1, background: [0.10, 0.16, 0.32] };
