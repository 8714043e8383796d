// The look of the game as the server has it; a base package may carry a newer one.
window.THEME = { name: 'server', version: 1, background: [0.10, 0.16, 0.32] };
