    // takes: log, native
    // gives: parseColourText, colourStyle, parseColorString
    // ------------------------------------------------------------------
    // Colours: every form CSS gives a colour in sRGB (hex, rgb()/rgba(),
    // hsl()/hsla(), hwb(), the named colours, transparent, currentcolor),
    // packed as 0xRRGGBBAA. Channels round to the nearest step, as browsers
    // store them.
    // ------------------------------------------------------------------
    var namedColours = (function () {
        var table = {};
        ('aliceblue f0f8ff antiquewhite faebd7 aqua 00ffff aquamarine 7fffd4 azure f0ffff beige f5f5dc ' +
         'bisque ffe4c4 black 000000 blanchedalmond ffebcd blue 0000ff blueviolet 8a2be2 brown a52a2a ' +
         'burlywood deb887 cadetblue 5f9ea0 chartreuse 7fff00 chocolate d2691e coral ff7f50 ' +
         'cornflowerblue 6495ed cornsilk fff8dc crimson dc143c cyan 00ffff darkblue 00008b darkcyan 008b8b ' +
         'darkgoldenrod b8860b darkgray a9a9a9 darkgreen 006400 darkgrey a9a9a9 darkkhaki bdb76b ' +
         'darkmagenta 8b008b darkolivegreen 556b2f darkorange ff8c00 darkorchid 9932cc darkred 8b0000 ' +
         'darksalmon e9967a darkseagreen 8fbc8f darkslateblue 483d8b darkslategray 2f4f4f ' +
         'darkslategrey 2f4f4f darkturquoise 00ced1 darkviolet 9400d3 deeppink ff1493 deepskyblue 00bfff ' +
         'dimgray 696969 dimgrey 696969 dodgerblue 1e90ff firebrick b22222 floralwhite fffaf0 ' +
         'forestgreen 228b22 fuchsia ff00ff gainsboro dcdcdc ghostwhite f8f8ff gold ffd700 ' +
         'goldenrod daa520 gray 808080 green 008000 greenyellow adff2f grey 808080 honeydew f0fff0 ' +
         'hotpink ff69b4 indianred cd5c5c indigo 4b0082 ivory fffff0 khaki f0e68c lavender e6e6fa ' +
         'lavenderblush fff0f5 lawngreen 7cfc00 lemonchiffon fffacd lightblue add8e6 lightcoral f08080 ' +
         'lightcyan e0ffff lightgoldenrodyellow fafad2 lightgray d3d3d3 lightgreen 90ee90 ' +
         'lightgrey d3d3d3 lightpink ffb6c1 lightsalmon ffa07a lightseagreen 20b2aa lightskyblue 87cefa ' +
         'lightslategray 778899 lightslategrey 778899 lightsteelblue b0c4de lightyellow ffffe0 lime 00ff00 ' +
         'limegreen 32cd32 linen faf0e6 magenta ff00ff maroon 800000 mediumaquamarine 66cdaa ' +
         'mediumblue 0000cd mediumorchid ba55d3 mediumpurple 9370db mediumseagreen 3cb371 ' +
         'mediumslateblue 7b68ee mediumspringgreen 00fa9a mediumturquoise 48d1cc mediumvioletred c71585 ' +
         'midnightblue 191970 mintcream f5fffa mistyrose ffe4e1 moccasin ffe4b5 navajowhite ffdead ' +
         'navy 000080 oldlace fdf5e6 olive 808000 olivedrab 6b8e23 orange ffa500 orangered ff4500 ' +
         'orchid da70d6 palegoldenrod eee8aa palegreen 98fb98 paleturquoise afeeee palevioletred db7093 ' +
         'papayawhip ffefd5 peachpuff ffdab9 peru cd853f pink ffc0cb plum dda0dd powderblue b0e0e6 ' +
         'purple 800080 rebeccapurple 663399 red ff0000 rosybrown bc8f8f royalblue 4169e1 ' +
         'saddlebrown 8b4513 salmon fa8072 sandybrown f4a460 seagreen 2e8b57 seashell fff5ee ' +
         'sienna a0522d silver c0c0c0 skyblue 87ceeb slateblue 6a5acd slategray 708090 slategrey 708090 ' +
         'snow fffafa springgreen 00ff7f steelblue 4682b4 tan d2b48c teal 008080 thistle d8bfd8 ' +
         'tomato ff6347 turquoise 40e0d0 violet ee82ee wheat f5deb3 white ffffff whitesmoke f5f5f5 ' +
         'yellow ffff00 yellowgreen 9acd32').split(' ').forEach(function (word, i, all) {
            if (i % 2 === 0) table[word] = (parseInt(all[i + 1], 16) * 256 + 255) >>> 0;
        });
        table.transparent = 0;
        // A canvas has no CSS colour of its own: its current colour is the
        // initial one.
        table.currentcolor = 0x000000FF;
        return table;
    })();
    function clamp(v, lo, hi) { return v < lo ? lo : (v > hi ? hi : v); }
    function packColour(r, g, b, a) {
        return ((r & 255) * 16777216) + ((g & 255) << 16) + ((b & 255) << 8) + (a & 255);
    }
    function toByte(unit) { return Math.round(clamp(unit, 0, 1) * 255); }
    // One argument of a colour function: a number, a percentage, an angle
    // or `none`; undefined when it is none of them.
    var colourArgument = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(%|deg|grad|rad|turn)?$/;
    function readArgument(text) {
        if (text === 'none') return { value: 0, unit: '' };
        var m = colourArgument.exec(text);
        if (!m) return undefined;
        return { value: parseFloat(m[1]), unit: m[2] || '' };
    }
    // [values..., alpha or undefined], in either the comma or the space form.
    function splitArguments(body) {
        var alpha;
        var parts;
        if (body.indexOf(',') >= 0) {
            parts = body.split(',').map(function (p) { return p.trim(); });
            if (parts.length === 4) alpha = parts.pop();
            if (parts.length !== 3 || body.indexOf('/') >= 0 || /\s/.test(parts.join(''))) return null;
        } else {
            var slash = body.split('/');
            if (slash.length > 2) return null;
            parts = slash[0].trim().split(/\s+/);
            if (slash.length === 2) alpha = slash[1].trim();
            if (parts.length !== 3) return null;
        }
        var values = parts.map(readArgument);
        if (values.some(function (v) { return v === undefined; })) return null;
        var a = 1;
        if (alpha !== undefined) {
            var av = readArgument(alpha);
            if (!av || (av.unit && av.unit !== '%')) return null;
            a = av.unit === '%' ? av.value / 100 : av.value;
        }
        return { values: values, alpha: a };
    }
    function hueTurns(v) {
        var deg = v.unit === 'rad' ? v.value * 180 / Math.PI : v.unit === 'grad' ? v.value * 0.9 :
            v.unit === 'turn' ? v.value * 360 : v.value;
        deg = deg % 360;
        return (deg < 0 ? deg + 360 : deg) / 360;
    }
    function hslToRgb(h, s, l) {
        function hue(p, q, t) {
            if (t < 0) t += 1;
            if (t > 1) t -= 1;
            if (t < 1 / 6) return p + (q - p) * 6 * t;
            if (t < 1 / 2) return q;
            if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
            return p;
        }
        if (s === 0) return [l, l, l];
        var q = l < 0.5 ? l * (1 + s) : l + s - l * s;
        var p = 2 * l - q;
        return [hue(p, q, h + 1 / 3), hue(p, q, h), hue(p, q, h - 1 / 3)];
    }
    // Pages set the same colours over and over, often one per draw call:
    // each text is parsed once and remembered (up to a bound, then the
    // memory starts again), and so is each value's serialisation.
    var colourMemoLimit = 4096;
    var parsedColours = new Map(), serialisedColours = new Map();
    function remember(memo, key, value) {
        if (memo.size >= colourMemoLimit) memo.clear();
        memo.set(key, value);
        return value;
    }
    function parseColourText(text) {
        var key = String(text);
        var known = parsedColours.get(key);
        if (known !== undefined || parsedColours.has(key)) return known;
        return remember(parsedColours, key, parseColourOnce(key));
    }
    function parseColourOnce(text) {
        var s = text.trim().toLowerCase();
        if (Object.prototype.hasOwnProperty.call(namedColours, s)) return namedColours[s] >>> 0;
        if (s.charAt(0) === '#') {
            var hex = s.substring(1);
            if (!/^[0-9a-f]*$/.test(hex)) return undefined;
            if (hex.length === 3 || hex.length === 4) {
                var full = '';
                for (var i = 0; i < hex.length; i++) full += hex.charAt(i) + hex.charAt(i);
                hex = full;
            }
            if (hex.length === 6) hex += 'ff';
            if (hex.length !== 8) return undefined;
            return parseInt(hex, 16) >>> 0;
        }
        var m = /^(rgba?|hsla?|hwb)\(\s*(.*?)\s*\)$/.exec(s);
        if (!m) return undefined;
        var args = splitArguments(m[2]);
        if (!args) return undefined;
        var v = args.values, rgb;
        var legacy = m[2].indexOf(',') >= 0;
        if (m[1].charAt(0) === 'r') {
            // Numbers or percentages, not mixed in the comma form.
            var percent = v.map(function (x) { return x.unit === '%'; });
            if (v.some(function (x) { return x.unit && x.unit !== '%'; })) return undefined;
            if (legacy && (percent[0] !== percent[1] || percent[1] !== percent[2])) return undefined;
            rgb = v.map(function (x) { return x.unit === '%' ? x.value / 100 : x.value / 255; });
        } else {
            if (v[0].unit === '%' || v[1].unit && v[1].unit !== '%' || v[2].unit && v[2].unit !== '%')
                return undefined;
            if (legacy && (v[1].unit !== '%' || v[2].unit !== '%')) return undefined;
            var a = clamp(v[1].value / 100, 0, 1), b = clamp(v[2].value / 100, 0, 1);
            if (m[1] === 'hwb') {
                if (a + b >= 1) {
                    rgb = [a / (a + b), a / (a + b), a / (a + b)];
                } else {
                    rgb = hslToRgb(hueTurns(v[0]), 1, 0.5).map(function (c) { return c * (1 - a - b) + a; });
                }
            } else {
                rgb = hslToRgb(hueTurns(v[0]), a, b);
            }
        }
        return packColour(toByte(rgb[0]), toByte(rgb[1]), toByte(rgb[2]), toByte(args.alpha)) >>> 0;
    }
    // The colour as browsers give it back: #rrggbb when opaque, else
    // rgba() with the fewest alpha digits that still name the same byte.
    function serialiseColour(rgba) {
        var known = serialisedColours.get(rgba);
        return known !== undefined ? known : remember(serialisedColours, rgba, serialiseColourOnce(rgba));
    }
    // A colour text as a style takes it, remembered as one answer: its
    // packed value and the text browsers give back (null for text that names
    // no colour). Games set a style per draw call; one lookup serves it.
    var colourStyles = new Map();
    function colourStyle(text) {
        var known = colourStyles.get(text);
        if (known !== undefined) return known;
        var value = parseColourText(text);
        return remember(colourStyles, text,
            value === undefined ? null : { colour: value, value: serialiseColour(value) });
    }
    function serialiseColourOnce(rgba) {
        var r = rgba >>> 24, g = (rgba >>> 16) & 255, b = (rgba >>> 8) & 255, a = rgba & 255;
        if (a === 255) return '#' + ((1 << 24) + (r << 16) + (g << 8) + b).toString(16).substring(1);
        var alpha = Math.round(a / 255 * 100) / 100;
        if (Math.round(alpha * 255) !== a) alpha = Math.round(a / 255 * 1000) / 1000;
        return 'rgba(' + r + ', ' + g + ', ' + b + ', ' + alpha + ')';
    }
    function parseColorString(text) {
        var value = parseColourText(text);
        if (value === undefined) {
            log(3, 'parseColorString failed: (' + text + ')');
            return 0xFFFFFFFF;
        }
        return value;
    }
    native.parseColorString = native.parseColorString || parseColorString;

