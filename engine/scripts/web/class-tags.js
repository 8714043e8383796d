    // takes: global
    // Class tags -----------------------------------------------------------------------
    // The classes of the script's own making name themselves as browsers
    // name them (Object.prototype.toString gives "[object Event]"), which
    // libraries tell objects apart by. Classes that carry a tag of their own
    // keep it; an image and an audio element are those of the page.
    ['Event', 'CustomEvent', 'KeyboardEvent', 'MessageEvent', 'StorageEvent', 'HTMLImageElement', 'HTMLAudioElement']
        .forEach(function (name) {
            var made = global[name];
            var proto = typeof made === 'function' ? made.prototype : null;
            if (proto && !Object.prototype.hasOwnProperty.call(proto, Symbol.toStringTag)) {
                Object.defineProperty(proto, Symbol.toStringTag, { value: name, configurable: true });
            }
        });
