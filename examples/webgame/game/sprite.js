// Made by tools/make_sprite.py from sprite.png.
window.SPRITE_PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAMElEQVR42mOIMhL5TwlmoJoB/3sYSMI0NODZNAhG14QmTkMDBj4MRmNhAMNgwHIjAPgzMk8E756zAAAAAElFTkSuQmCC';
