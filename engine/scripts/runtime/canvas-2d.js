    // takes: DOMMatrix, Path2D, colourStyle, domError, global, log, matrix2DInit, native, parseColourText,
    // takes: requireOriginClean, taintCanvasWith,
    // takes: negativeRadius, pathRecordsOf, roundRectRecords
    // gives: fontStretchPercents
    // The font-stretch keywords and their widths in percent of normal.
    var fontStretchPercents = { 'ultra-condensed': 50, 'extra-condensed': 62.5, condensed: 75, 'semi-condensed': 87.5,
        normal: 100, 'semi-expanded': 112.5, expanded: 125, 'extra-expanded': 150, 'ultra-expanded': 200 };
    // ------------------------------------------------------------------
    // 2D canvas context: the browser's CanvasRenderingContext2D, CanvasGradient
    // and ImageData over the engine's native 2D context. Settings are kept
    // here as the page wrote them (and read back so), parsed once and handed
    // to the native setters; save() and restore() keep them with the native
    // state. Colours go down as 0xRRGGBBAA, gradients as one buffer of
    // float32 header values and {float32 offset, uint32 colour} stops.
    // ------------------------------------------------------------------
    (function install2dContext() {
        var C2D = native.CanvasRenderingContext2D;
        if (!C2D) return;
        var proto = C2D.prototype;
        var compositeModes = {
            'source-over': 1, 'source-in': 2, 'source-out': 3, 'source-atop': 4, 'destination-over': 5,
            'destination-in': 6, 'destination-out': 7, 'destination-atop': 8, 'lighter': 9, 'copy': 10, 'xor': 11,
            'multiply': 12, 'screen': 13
        };
        var illegal = function () { throw new TypeError('Illegal constructor'); };
        // What the script side keeps of each context (its settings as the
        // page wrote them, the saved ones, the font path, the line dash and
        // the path's last point) lives beside the native object, not on it:
        // a property of the native object is looked up afresh on every use,
        // at about the cost of a native call, and a game draws with a few of
        // them per call.
        var records = new WeakMap();
        function recordOf(ctx) {
            var record = records.get(ctx);
            if (record === undefined) {
                record = { state: {}, stack: [], fontPath: undefined, dash: undefined, pt: null };
                records.set(ctx, record);
            }
            return record;
        }

        function CanvasGradient() { illegal(); }
        function makeGradient(kind, header) {
            var g = Object.create(CanvasGradient.prototype);
            Object.defineProperty(g, '__kind', { value: kind });
            Object.defineProperty(g, '__header', { value: header });
            Object.defineProperty(g, '__stops', { value: [] });
            Object.defineProperty(g, '__bytes', { value: null, writable: true });
            Object.defineProperty(g, '__users', { value: [] });
            return g;
        }
        CanvasGradient.prototype.addColorStop = function (offset, colour) {
            offset = Number(offset);
            if (!isFinite(offset)) throw new TypeError('The offset is not a finite number');
            if (offset < 0 || offset > 1) throw domError('IndexSizeError', 'The offset is outside the range [0, 1]');
            var value = parseColourText(colour);
            if (value === undefined) throw domError('SyntaxError', 'The colour "' + colour + '" cannot be parsed');
            this.__stops.push({ offset: offset, colour: value });
            this.__bytes = null;
            // A gradient is live: contexts painting with it take the new
            // stop at once.
            // Contexts that moved on to another style are forgotten.
            var users = this.__users;
            for (var i = users.length - 1; i >= 0; i--) {
                var ctx = users[i], used = false;
                if (ctx.fillStyle === this) { ctx.nativeSetFillStyle(this.__kind, gradientBytes(this)); used = true; }
                if (ctx.strokeStyle === this) { ctx.nativeSetStrokeStyle(this.__kind, gradientBytes(this)); used = true; }
                if (!used) users.splice(i, 1);
            }
        };
        // The stops in offset order (equal offsets keep their order, as in
        // browsers), packed once until the next stop arrives. A gradient
        // whose two points (or circles) coincide paints nothing: it goes down
        // without stops.
        function gradientBytes(g) {
            if (g.__bytes) return g.__bytes;
            var stops = g.__stops.map(function (s, i) { return { s: s, i: i }; });
            stops.sort(function (a, b) { return a.s.offset - b.s.offset || a.i - b.i; });
            var header = g.__header.map(Number);
            if (g.__kind === 0 && header[0] === header[2] && header[1] === header[3]) stops = [];
            if (g.__kind === 1 && header[0] === header[3] && header[1] === header[4] && header[2] === header[5])
                stops = [];
            var buffer = new ArrayBuffer(header.length * 4 + stops.length * 8);
            var view = new DataView(buffer);
            for (var i = 0; i < header.length; i++) view.setFloat32(i * 4, Number(header[i]), true);
            var at = header.length * 4;
            stops.forEach(function (e) {
                view.setFloat32(at, e.s.offset, true);
                view.setUint32(at + 4, e.s.colour >>> 0, true);
                at += 8;
            });
            g.__bytes = buffer;
            return buffer;
        }

        // The largest side an image data takes, as the largest canvas of a
        // GL texture limit that browsers meet.
        var maxImageSide = 16384;
        function checkImageSize(width, height, limit) {
            if (width > limit || height > limit)
                throw new RangeError('The image data of ' + width + ' x ' + height +
                    ' exceeds the limit of ' + limit + ' pixels a side');
        }
        function ImageData(a, b, c) {
            var data, width, height;
            if (a instanceof Uint8ClampedArray) {
                data = a;
                width = b >>> 0;
                if (!width || data.length % 4 !== 0 || (data.length / 4) % width !== 0)
                    throw new RangeError('The data does not hold whole rows of the width');
                height = c === undefined ? data.length / 4 / width : c >>> 0;
                if (width * height * 4 !== data.length) throw new RangeError('The data does not match the size');
            } else {
                width = Number(a);
                height = Number(b);
                if (!(width >= 1) || !(height >= 1)) throw new RangeError('The source width or height is 0');
                width = Math.floor(width);
                height = Math.floor(height);
                checkImageSize(width, height, maxImageSide);
                data = new Uint8ClampedArray(width * height * 4);
            }
            Object.defineProperty(this, 'width', { value: width, enumerable: true });
            Object.defineProperty(this, 'height', { value: height, enumerable: true });
            Object.defineProperty(this, 'data', { value: data, enumerable: true });
        }
        global.ImageData = ImageData;
        global.CanvasGradient = CanvasGradient;
        function CanvasPattern() { illegal(); }
        // The pattern's own transform (pattern space to user space).
        CanvasPattern.prototype.setTransform = function (transform) {
            var m = matrix2DInit(transform, "Failed to execute 'setTransform' on 'CanvasPattern'");
            if (m.every(isFinite)) this.__matrix = m;
        };
        global.CanvasPattern = CanvasPattern;
        // The page class shares the engine class's prototype, so that
        // instanceof holds for the contexts getContext hands out.
        var PageC2D = function CanvasRenderingContext2D() { illegal(); };
        PageC2D.prototype = proto;
        global.CanvasRenderingContext2D = PageC2D;
        try { Object.defineProperty(proto, 'constructor', { value: PageC2D, configurable: true, writable: true }); } catch (e) { /* kept */ }

        // The CSS font shorthand: [style || variant || weight || stretch]?
        // size [/ line-height]? family[, family]*. Relative sizes are taken
        // against the canvas default font, 10px sans-serif. The answer
        // carries the value as browsers give it back.
        var fontSizeKeywords = { 'xx-small': 9, 'x-small': 10, 'small': 13, 'medium': 16, 'large': 18,
            'x-large': 24, 'xx-large': 32, 'xxx-large': 48, 'larger': 12, 'smaller': 10 / 1.2 };
        var fontUnits = { px: 1, pt: 4 / 3, pc: 16, 'in': 96, cm: 96 / 2.54, mm: 96 / 25.4, q: 96 / 101.6,
            em: 10, rem: 10, ex: 5, ch: 5, '%': 0.1 };
        var fontStretches = Object.keys(fontStretchPercents).filter(function (k) { return k !== 'normal'; });
        function fontSize(token) {
            token = token.toLowerCase();
            if (Object.prototype.hasOwnProperty.call(fontSizeKeywords, token)) return fontSizeKeywords[token];
            var m = /^(\+?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(px|pt|pc|in|cm|mm|q|em|rem|ex|ch|%)$/.exec(token);
            return m ? parseFloat(m[1]) * fontUnits[m[2]] : undefined;
        }
        function fontFamilies(text) {
            var out = [];
            var rest = text.trim();
            while (rest.length) {
                var m = /^("([^"]*)"|'([^']*)')\s*/.exec(rest);
                if (m) {
                    out.push({ name: m[2] !== undefined ? m[2] : m[3], quoted: true });
                    rest = rest.substring(m[0].length);
                } else {
                    m = /^([^,"']+)/.exec(rest);
                    if (!m) return null;
                    var words = m[1].trim().split(/\s+/);
                    if (!words.every(function (w) { return /^-?[a-z_\u0080-\uffff][\w\u0080-\uffff-]*$/i.test(w); }))
                        return null;
                    out.push({ name: words.join(' '), quoted: false });
                    rest = rest.substring(m[0].length);
                }
                rest = rest.trim();
                if (!rest.length) break;
                if (rest.charAt(0) !== ',') return null;
                rest = rest.substring(1).trim();
                if (!rest.length) return null;
            }
            return out.length ? out : null;
        }
        function parseFont(text) {
            var source = String(text).trim();
            var tokens = source.split(/\s+/);
            var style = null, variant = null, weight = null, stretch = null, normals = 0;
            for (var i = 0; i < tokens.length; i++) {
                var t = tokens[i].toLowerCase();
                if (t === 'normal' && normals + (style ? 1 : 0) + (variant ? 1 : 0) + (weight ? 1 : 0) < 4) normals++;
                else if (!style && (t === 'italic' || t === 'oblique')) style = 'italic';
                else if (!variant && t === 'small-caps') variant = t;
                else if (!weight && (t === 'bold' || t === 'bolder' || t === 'lighter')) weight = t === 'lighter' ? 100 : 700;
                else if (!weight && /^\d+(\.\d+)?$/.test(t) && +t >= 1 && +t <= 1000 && fontSize(t) === undefined)
                    weight = +t;
                else if (!stretch && fontStretches.indexOf(t) >= 0) stretch = t;
                else break;
            }
            if (i >= tokens.length) return null;
            // The size, with the line height joined to it or standing apart.
            var rest = tokens.slice(i).join(' ');
            var m = /^([^\s\/]+)\s*(?:\/\s*[^\s\/]+)?\s+(.+)$/.exec(rest);
            if (!m) return null;
            var size = fontSize(m[1]);
            if (size === undefined || !isFinite(size)) return null;
            var families = fontFamilies(m[2]);
            if (!families) return null;
            var family = families.map(function (f) { return f.quoted ? '"' + f.name + '"' : f.name; }).join(', ');
            var words = [];
            if (style) words.push(style);
            if (weight === 700) words.push('bold');
            else if (weight !== null && weight !== 400) words.push(String(weight));
            var tail = [String(Math.round(size * 1e6) / 1e6) + 'px', family];
            // The text with small-caps or without, as fontVariantCaps has it.
            var textWith = function (smallCaps) {
                return words.concat(smallCaps ? ['small-caps'] : [], tail).join(' ');
            };
            return {
                size: size,
                stretch: stretch || 'normal',
                variant: variant || 'normal',
                weight: weight === null ? 400 : weight,
                bold: weight !== null && weight >= 600,
                italic: style === 'italic',
                families: families.map(function (f) { return f.name; }),
                text: textWith(!!variant),
                textWith: textWith
            };
        }
        // The first family with a font file of the game's; else the whole
        // list, from which the font matcher takes the first it has.
        // The web font face of a family for a width, weight and style, as CSS
        // font matching picks it: the nearest width first (narrower ones
        // first up to normal, wider ones above), then the style (italic,
        // then oblique, then normal, or the other way round), then the
        // nearest weight, lighter or heavier first as the weight asked for
        // lies; the later of equals.
        function matchFace(faces, weight, italic, stretch) {
            var want = fontStretchPercents[stretch] || 100;
            function wideness(f) {
                var lo = f.stretch[0], hi = f.stretch[1];
                if (want >= lo && want <= hi) return 0;
                if (want <= 100) return hi < want ? want - hi : 1000 + lo - want;
                return lo > want ? lo - want : 1000 + want - hi;
            }
            var nearest = Math.min.apply(null, faces.map(wideness));
            faces = faces.filter(function (f) { return wideness(f) === nearest; });
            var order = italic ? ['italic', 'oblique', 'normal'] : ['normal', 'oblique', 'italic'], pool = [];
            for (var k = 0; k < order.length && !pool.length; k++)
                pool = faces.filter(function (f) { return f.style === order[k]; });
            function distance(f) {
                var lo = f.weight[0], hi = f.weight[1];
                if (weight >= lo && weight <= hi) return 0;
                if (weight >= 400 && weight <= 500) {
                    if (lo > weight && lo <= 500) return lo - weight;
                    return hi < weight ? 1000 + weight - hi : 2000 + lo - weight;
                }
                if (weight < 400) return hi < weight ? weight - hi : 1000 + lo - weight;
                return lo > weight ? lo - weight : 1000 + weight - hi;
            }
            var best = pool[0];
            for (var i = 1; i < pool.length; i++) if (distance(pool[i]) <= distance(best)) best = pool[i];
            return best;
        }
        function sendFontPath(ctx, families, weight, italic, stretch) {
            var path;
            for (var i = 0; i < families.length && path === undefined; i++) {
                var faces = native.fontFaces && native.fontFaces[families[i]];
                path = faces && faces.length ? matchFace(faces, weight, italic, stretch).path :
                    native.fontMapping[families[i]];
            }
            if (path === undefined) {
                path = families.join(', ');
                if (typeof native.fontWanted === 'function') native.fontWanted(families);
            }
            var record = recordOf(ctx);
            record.mappingVersion = native.fontMappingVersion;
            if (path !== record.fontPath) {
                record.fontPath = path;
                ctx.nativeSetFontPath(path);
            }
        }

        // A web font loaded since the font was set names its family's file
        // from the next draw or measure on. A context whose font was never
        // set (or was reset) names its default family, sans-serif, too: the
        // native side's own default is the platform's face.
        function refreshFont(ctx) {
            var record = records.get(ctx);
            var named = record && record.fontPath !== undefined;
            if (named && (!native.fontMappingVersion || record.mappingVersion === native.fontMappingVersion)) return;
            var f = parseFont(ctx.font);
            if (f) sendFontPath(ctx, f.families, f.weight, f.italic, ctx.fontStretch);
            recordOf(ctx).mappingVersion = native.fontMappingVersion;
        }
        var defaults = {
            fillStyle: '#000000', strokeStyle: '#000000', font: '10px sans-serif', globalAlpha: 1,
            globalCompositeOperation: 'source-over', lineCap: 'butt', lineWidth: 1, textAlign: 'start',
            textBaseline: 'alphabetic', lineJoin: 'miter', miterLimit: 10, shadowBlur: 0,
            shadowColor: 'rgba(0, 0, 0, 0)', shadowOffsetX: 0, shadowOffsetY: 0, lineDashOffset: 0,
            imageSmoothingEnabled: true, imageSmoothingQuality: 'low', direction: 'ltr', filter: 'none',
            letterSpacing: '0px', wordSpacing: '0px', fontKerning: 'auto', fontStretch: 'normal',
            fontVariantCaps: 'normal', textRendering: 'auto'
        };
        // Keywords the text settings take (others are ignored, as in
        // browsers).
        var textKeywords = {
            fontKerning: ['auto', 'normal', 'none'],
            fontStretch: Object.keys(fontStretchPercents),
            fontVariantCaps: ['normal', 'small-caps', 'all-small-caps', 'petite-caps', 'all-petite-caps', 'unicase',
                'titling-caps'],
            textRendering: ['auto', 'optimizeSpeed', 'optimizeLegibility', 'geometricPrecision']
        };
        // A CSS length as letterSpacing and wordSpacing take it, given back
        // in its shortest form; undefined when it is none.
        var spacingUnits = { px: 1, pt: 4 / 3, pc: 16, 'in': 96, cm: 96 / 2.54, mm: 96 / 25.4, q: 96 / 101.6,
            em: 0, rem: 0, ex: 0, ch: 0 };
        function spacingLength(text) {
            var m = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)([a-z]*)\s*$/i.exec(String(text));
            if (!m) return undefined;
            var value = parseFloat(m[1]), unit = m[2].toLowerCase();
            if (!unit && value === 0) unit = 'px';
            if (!Object.prototype.hasOwnProperty.call(spacingUnits, unit) || !isFinite(value)) return undefined;
            return String(value) + unit;
        }
        // The spacing in pixels: font-relative units against the font size.
        function spacingPixels(ctx, text) {
            var m = /^(-?[\d.e+-]+)([a-z]+)$/.exec(text);
            if (!m) return 0;
            var value = parseFloat(m[1]), unit = m[2], scale = spacingUnits[unit];
            if (scale) return value * scale;
            var f = parseFont(ctx.font), size = f ? f.size : 10;
            return value * (unit === 'ex' || unit === 'ch' ? size / 2 : unit === 'rem' ? 16 : size);
        }
        var capsNumbers = { normal: 0, 'small-caps': 1, 'all-small-caps': 2, 'petite-caps': 3, 'all-petite-caps': 4,
            unicase: 5, 'titling-caps': 6 };
        // The text settings go to the native context before a text is drawn
        // or measured, when they differ from what it has (font-relative
        // spacing follows the font). textRendering changes nothing Chromium
        // draws differently with the fonts here.
        function sendShaping(ctx) {
            var record = recordOf(ctx), state = record.state, key = '';
            if (state.letterSpacing !== undefined || state.wordSpacing !== undefined || state.fontKerning !== undefined ||
                state.fontVariantCaps !== undefined) {
                var values = [spacingPixels(ctx, ctx.letterSpacing), spacingPixels(ctx, ctx.wordSpacing),
                    ctx.fontKerning !== 'none', capsNumbers[ctx.fontVariantCaps] || 0];
                key = values.join();
                if (key === '0,0,true,0') key = '';
            }
            if ((record.shapingKey || '') === key) return;
            record.shapingKey = key;
            if (key) ctx.nativeSetTextShaping.apply(ctx, values);
            else ctx.nativeSetTextShaping(0, 0, true, 0);
        }
        // start and end follow the writing direction.
        function physicalAlign(align, direction) {
            if (align === 'start') return direction === 'rtl' ? 'right' : 'left';
            if (align === 'end') return direction === 'rtl' ? 'left' : 'right';
            return align;
        }
        // Each setter answers whether the value is taken (browsers ignore
        // values they cannot use and keep the previous one).
        function style(ctx, v, fill) {
            // Games set a colour per draw call: the common case goes first.
            if (typeof v === 'string') {
                var answer = colourStyle(v);
                if (answer === null) return false;
                if (fill) ctx.nativeSetFillStyle(answer.colour);
                else ctx.nativeSetStrokeStyle(answer.colour);
                return answer;
            }
            if (v instanceof CanvasGradient) {
                if (v.__users.indexOf(ctx) < 0) v.__users.push(ctx);
                if (fill) ctx.nativeSetFillStyle(v.__kind, gradientBytes(v));
                else ctx.nativeSetStrokeStyle(v.__kind, gradientBytes(v));
                return true;
            }
            // A pattern fills (fill and fillRect draw its tiles); strokes
            // and text keep their colour.
            if (fill && v instanceof CanvasPattern) return true;
            return false;
        }
        var setters = {
            fillStyle: function (ctx, v) { return style(ctx, v, true); },
            strokeStyle: function (ctx, v) { return style(ctx, v, false); },
            lineWidth: function (ctx, v) {
                if (Array.isArray(v)) v = v[0];
                v = Number(v);
                if (!(v > 0) || !isFinite(v)) return false;
                ctx.nativeSetLineWidth(v);
                return true;
            },
            // A number; one that is not finite is ignored.
            lineDashOffset: function (ctx, v) {
                v = Number(v);
                return isFinite(v) ? { value: v } : false;
            },
            lineCap: function (ctx, v) {
                if (v !== 'butt' && v !== 'round' && v !== 'square') return false;
                ctx.nativeSetLineCap(v === 'round' ? 1 : (v === 'square' ? 2 : 0));
                return true;
            },
            globalAlpha: function (ctx, v) {
                v = Number(v);
                if (!(v >= 0 && v <= 1)) return false;
                ctx.nativeSetGlobalAlpha(v);
                return true;
            },
            globalCompositeOperation: function (ctx, v) {
                if (!compositeModes[v]) return false;
                ctx.nativeSetComposite(compositeModes[v]);
                return true;
            },
            font: function (ctx, v) {
                var f = parseFont(v);
                if (!f) return false;
                ctx.nativeSetFontInfo(f.size, f.bold, f.italic);
                // The shorthand sets the width and the caps too, normal when
                // it names none.
                recordOf(ctx).state.fontStretch = f.stretch;
                recordOf(ctx).state.fontVariantCaps = f.variant;
                sendFontPath(ctx, f.families, f.weight, f.italic, f.stretch);
                return { value: f.text };
            },
            imageSmoothingEnabled: function (ctx, v) {
                v = !!v;
                if (ctx.nativeSetImageSmoothing) ctx.nativeSetImageSmoothing(v);
                return { value: v };
            },
            textAlign: function (ctx, v) {
                if (['left', 'right', 'center', 'start', 'end'].indexOf(v) < 0) return false;
                ctx.nativeSetTextAlign(physicalAlign(v, ctx.direction));
                return true;
            },
            direction: function (ctx, v) {
                if (v !== 'ltr' && v !== 'rtl' && v !== 'inherit') return false;
                ctx.nativeSetTextAlign(physicalAlign(ctx.textAlign, v));
                return true;
            },
            letterSpacing: function (ctx, v) {
                var length = spacingLength(v);
                return length === undefined ? false : { value: length };
            },
            wordSpacing: function (ctx, v) {
                var length = spacingLength(v);
                return length === undefined ? false : { value: length };
            },
            fontKerning: function (ctx, v) { return textKeywords.fontKerning.indexOf(v) >= 0; },
            fontStretch: function (ctx, v) {
                if (textKeywords.fontStretch.indexOf(v) < 0) return false;
                var f = parseFont(ctx.font);
                if (f) sendFontPath(ctx, f.families, f.weight, f.italic, v);
                return true;
            },
            fontVariantCaps: function (ctx, v) {
                if (textKeywords.fontVariantCaps.indexOf(v) < 0) return false;
                // The font names small-caps exactly while the caps are those,
                // as browsers give the font back.
                var f = parseFont(ctx.font);
                if (f) recordOf(ctx).state.font = f.textWith(v === 'small-caps');
                return true;
            },
            textRendering: function (ctx, v) { return textKeywords.textRendering.indexOf(v) >= 0; },
            textBaseline: function (ctx, v) {
                if (['alphabetic', 'top', 'hanging', 'middle', 'ideographic', 'bottom'].indexOf(v) < 0) return false;
                ctx.nativeSetTextBaseline(v);
                return true;
            }
        };
        Object.keys(defaults).forEach(function (name) {
            Object.defineProperty(proto, name, {
                configurable: true,
                get: function () {
                    var record = records.get(this);
                    var state = record && record.state;
                    return state && Object.prototype.hasOwnProperty.call(state, name) ? state[name] : defaults[name];
                },
                set: function (value) {
                    var record = recordOf(this);
                    var setter = setters[name];
                    // A setter refuses with false, or names the value as
                    // browsers give it back.
                    var answer = true;
                    try {
                        if (setter) answer = setter(this, value);
                    } catch (e) {
                        answer = false;
                        log(3, 'CanvasRenderingContext2D ' + name + ': ' + (e && e.message));
                    }
                    if (answer === false) return;
                    record.state[name] = answer && typeof answer === 'object' ? answer.value : value;
                }
            });
        });

        var nativeSave = proto.save;
        var nativeRestore = proto.restore;
        proto.save = function () {
            var record = recordOf(this);
            // The native context keeps as many saved states as its rasteriser.
            if (record.stack.length >= 31) return nativeSave.call(this);
            var copy = {};
            var state = record.state;
            for (var k in state) copy[k] = state[k];
            record.stack.push({ state: copy, font: record.fontPath, dash: record.dash });
            nativeSave.call(this);
        };
        proto.restore = function () {
            var record = recordOf(this);
            if (!record.stack.length) return;
            var saved = record.stack.pop();
            record.state = saved.state;
            record.dash = saved.dash;
            nativeRestore.call(this);
            if (saved.font !== undefined && saved.font !== record.fontPath) {
                record.fontPath = saved.font;
                this.nativeSetFontPath(saved.font);
            }
        };
        // The engine calls this when the canvas's width or height is set:
        // its settings start again from the defaults, as the native state.
        Object.defineProperty(proto, '__reset', {
            configurable: true,
            value: function () { records.delete(this); }
        });
        // setTransform(a, b, c, d, e, f), or with one DOMMatrix2DInit (a
        // DOMMatrix or any object with a..f or m11..m42, as Phaser's canvas
        // renderer hands its own matrices over). As in browsers, two to five
        // arguments are the one-argument form, and a matrix with a value
        // that is not finite is ignored.
        var nativeSetTransform = proto.setTransform;
        proto.setTransform = function (a, b, c, d, e, f) {
            if (arguments.length >= 6) return nativeSetTransform.call(this, a, b, c, d, e, f);
            var m = matrix2DInit(a, "Failed to execute 'setTransform' on 'CanvasRenderingContext2D'");
            if (!m.every(isFinite)) return;
            nativeSetTransform.call(this, m[0], m[1], m[2], m[3], m[4], m[5]);
        };
        proto.getTransform = function () { return new DOMMatrix(this.nativeGetTransform()); };
        proto.resetTransform = function () { nativeSetTransform.call(this, 1, 0, 0, 1, 0, 0); };
        function finiteNumbers(values) {
            values = values.map(Number);
            if (!values.every(isFinite)) throw new TypeError('The gradient needs finite numbers');
            return values;
        }
        proto.createLinearGradient = function (x0, y0, x1, y1) {
            return makeGradient(0, finiteNumbers([x0, y0, x1, y1]));
        };
        proto.createRadialGradient = function (x0, y0, r0, x1, y1, r1) {
            var values = finiteNumbers([x0, y0, r0, x1, y1, r1]);
            if (values[2] < 0 || values[5] < 0) throw domError('IndexSizeError', 'The radius provided is negative');
            return makeGradient(1, values);
        };
        proto.createConicGradient = function (startAngle, x, y) {
            if (arguments.length < 3) throw new TypeError("Failed to execute 'createConicGradient' on 'CanvasRenderingContext2D': 3 arguments required, but only " + arguments.length + ' present.');
            return makeGradient(2, [startAngle, x, y].map(Number));
        };
        // As a canvas resized to the size it has, and with no path.
        proto.reset = function () {
            this.beginPath();
            this.nativeReset();
        };
        proto.getContextAttributes = function () {
            var a = this.__attributes || {};
            return { alpha: a.alpha !== false, colorSpace: a.colorSpace === 'display-p3' ? 'display-p3' : 'srgb',
                colorType: 'unorm8', desynchronized: !!a.desynchronized, toneMapping: { mode: 'standard' },
                willReadFrequently: !!a.willReadFrequently };
        };
        // A list with a length that is negative or not finite is ignored; an
        // odd one is repeated to make it even, as in browsers.
        proto.setLineDash = function (segments) {
            var list = Array.isArray(segments) ? segments.map(Number) : [];
            if (!list.every(function (v) { return isFinite(v) && v >= 0; })) return;
            recordOf(this).dash = list.length % 2 ? list.concat(list) : list;
        };
        proto.getLineDash = function () { return (recordOf(this).dash || []).slice(); };

        function isCanvas(source) {
            if (!source || typeof source !== 'object') return false;
            if (native.HTMLCanvasElement && source instanceof native.HTMLCanvasElement) return true;
            return source.__context !== undefined && !source.nativeImage;
        }
        // An SVG <image> element: its picture is an SVG document, which the
        // engine does not draw, so it is never a picture that decodes.
        function isSvgImage(source) {
            return !!source && typeof source === 'object' && !source.nativeImage &&
                typeof source.tagName === 'string' && source.tagName.toLowerCase() === 'image';
        }
        // A canvas without pixels (a width or a height of 0) is no image to
        // draw or repeat: browsers refuse it rather than draw nothing.
        function checkUsable(source, what) {
            if (isCanvas(source) && (Number(source.width) === 0 || Number(source.height) === 0)) {
                throw domError('InvalidStateError', "Failed to execute '" + what +
                    "' on 'CanvasRenderingContext2D': The image argument is a canvas element with a width or height of 0.");
            }
        }
        // A pattern repeats a picture of the source as it is now (a canvas
        // is copied: pages draw the next pattern's picture into the same
        // canvas); an image that has not loaded gives none.
        var repetitions = { 'repeat': 1, 'repeat-x': 1, 'repeat-y': 1, 'no-repeat': 1 };
        proto.createPattern = function (source, repetition) {
            if (source && source.__canvasSource !== undefined) source = source.__canvasSource;
            checkUsable(source, 'createPattern');
            if (repetition === null || repetition === '' || repetition === undefined) repetition = 'repeat';
            repetition = String(repetition);
            if (!repetitions[repetition])
                throw domError('SyntaxError', "Failed to execute 'createPattern' on 'CanvasRenderingContext2D': " +
                    "The provided type ('" + repetition + "') is not one of 'repeat', 'no-repeat', 'repeat-x', or 'repeat-y'.");
            var width, height, picture = source;
            if (isCanvas(source)) {
                width = Number(source.width);
                height = Number(source.height);
                var document = global.document;
                if (document && typeof document.createElement === 'function') {
                    picture = document.createElement('canvas');
                    picture.width = width;
                    picture.height = height;
                    picture.getContext('2d').drawImage(source, 0, 0);
                }
            } else if (source && (source.nativeImage || (native.Image && source instanceof native.Image))) {
                if (source.complete === false) return null;
                width = Number(source.naturalWidth || source.width);
                height = Number(source.naturalHeight || source.height);
                if (!(width > 0 && height > 0)) return null;
                // Its header read when it loaded; a picture whose pixels do
                // not decode gives no pattern, as one that failed to load.
                var image = source.nativeImage || source;
                if (typeof image.decodes === 'function' && !image.decodes()) return null;
            } else if (isSvgImage(source)) {
                return null;
            } else {
                throw new TypeError('The image argument is no image or canvas');
            }
            var pattern = Object.create(CanvasPattern.prototype);
            Object.defineProperty(pattern, '__source', { value: picture });
            Object.defineProperty(pattern, '__size', { value: [width, height] });
            Object.defineProperty(pattern, '__repeat', {
                value: [repetition === 'repeat' || repetition === 'repeat-x', repetition === 'repeat' || repetition === 'repeat-y']
            });
            Object.defineProperty(pattern, '__matrix', { value: null, writable: true });
            return pattern;
        };
        var nativeClip = proto.clip;
        // The pattern under the fill style, or null.
        function fillPattern(ctx) {
            var record = records.get(ctx);
            var style = record === undefined ? undefined : record.state.fillStyle;
            return style instanceof CanvasPattern ? style : null;
        }
        // A page draws a great many tiles only through a tiny pattern scale:
        // past this many a fill draws none.
        var maxTiles = 16384;
        // Draws the pattern's tiles that meet the box [x0, x1) x [y0, y1) of
        // pattern space, each cut to the box when `cut`, under the context's
        // transform (which the caller has made the pattern's).
        function drawTiles(ctx, pattern, x0, y0, x1, y1, cut) {
            var w = pattern.__size[0], h = pattern.__size[1];
            if (!pattern.__repeat[0]) { x0 = Math.max(x0, 0); x1 = Math.min(x1, w); }
            if (!pattern.__repeat[1]) { y0 = Math.max(y0, 0); y1 = Math.min(y1, h); }
            if (!(x1 > x0 && y1 > y0)) return;
            var i0 = Math.floor(x0 / w), i1 = Math.ceil(x1 / w), j0 = Math.floor(y0 / h), j1 = Math.ceil(y1 / h);
            if (!((i1 - i0) * (j1 - j0) <= maxTiles)) {
                log(3, 'CanvasRenderingContext2D: a pattern fill of ' + (i1 - i0) * (j1 - j0) + ' tiles is not drawn');
                return;
            }
            for (var j = j0; j < j1; j++) {
                for (var i = i0; i < i1; i++) {
                    var tx = i * w, ty = j * h;
                    var left = cut ? Math.max(tx, x0) : tx, top = cut ? Math.max(ty, y0) : ty;
                    var right = cut ? Math.min(tx + w, x1) : tx + w, bottom = cut ? Math.min(ty + h, y1) : ty + h;
                    if (right > left && bottom > top)
                        ctx.drawImage(pattern.__source, left - tx, top - ty, right - left, bottom - top,
                            left, top, right - left, bottom - top);
                }
            }
        }
        // The box of pattern space that the canvas shows under the
        // transform `t` (user space) and then the pattern's matrix `m`.
        function visibleBox(ctx, t, m) {
            var full = new DOMMatrix(t);
            if (m) full.multiplySelf(new DOMMatrix(m));
            var inv = full.inverse();
            if (!isFinite(inv.a)) return null;
            var w = ctx.canvas ? Number(ctx.canvas.width) : 0, h = ctx.canvas ? Number(ctx.canvas.height) : 0;
            var xs = [], ys = [];
            [[0, 0], [w, 0], [0, h], [w, h]].forEach(function (p) {
                var q = inv.transformPoint({ x: p[0], y: p[1] });
                xs.push(q.x);
                ys.push(q.y);
            });
            return [Math.min.apply(null, xs), Math.min.apply(null, ys), Math.max.apply(null, xs), Math.max.apply(null, ys)];
        }
        // Under these operations a pixel the source leaves empty loses what
        // it had (the source is composited over the whole canvas), so a
        // pattern's tiles must reach the canvas as one source: drawn one by
        // one, each would empty what the others drew, and a shape that no
        // tile meets would leave the canvas as it was.
        var clearingModes = { 'copy': 1, 'source-in': 1, 'source-out': 1, 'destination-in': 1, 'destination-atop': 1 };
        // A transparent canvas of the context's size with its transform and
        // smoothing, kept with the context, where the tiles are put together;
        // null where the page has no document to make one.
        function patternLayer(ctx) {
            var document = global.document;
            var canvas = ctx.canvas;
            if (!canvas || !document || typeof document.createElement !== 'function') return null;
            var w = Number(canvas.width), h = Number(canvas.height);
            var record = recordOf(ctx);
            var layer = record.layer;
            if (!layer) layer = record.layer = document.createElement('canvas').getContext('2d');
            if (Number(layer.canvas.width) !== w || Number(layer.canvas.height) !== h) {
                layer.canvas.width = w;
                layer.canvas.height = h;
            } else {
                nativeSetTransform.call(layer, 1, 0, 0, 1, 0, 0);
                layer.clearRect(0, 0, w, h);
            }
            layer.imageSmoothingEnabled = ctx.imageSmoothingEnabled;
            var t = ctx.nativeGetTransform();
            nativeSetTransform.call(layer, t[0], t[1], t[2], t[3], t[4], t[5]);
            return layer;
        }
        // The layer drawn over the whole canvas under the context's
        // operation and global alpha: outside the tiles it is transparent,
        // which those operations turn into emptied pixels.
        function drawLayer(ctx, layer) {
            nativeSave.call(ctx);
            nativeSetTransform.call(ctx, 1, 0, 0, 1, 0, 0);
            taintCanvasWith(ctx.canvas, layer.canvas);
            ctx.nativeDrawCanvas(layer.canvas, 0, 0);
            nativeRestore.call(ctx);
        }
        // A pattern fill of the current path: the tiles the canvas shows,
        // clipped by the path by the fill's rule.
        function fillPathWithPattern(ctx, pattern, evenOdd) {
            var box = visibleBox(ctx, ctx.nativeGetTransform(), pattern.__matrix);
            if (!box) return;
            var layer = clearingModes[ctx.globalCompositeOperation] ? patternLayer(ctx) : null;
            if (layer) {
                if (pattern.__matrix) layer.transform.apply(layer, pattern.__matrix);
                drawTiles(layer, pattern, box[0], box[1], box[2], box[3], false);
                // Outside the path the canvas is emptied as a plain colour's
                // fill empties it; inside, the layer is composited.
                nativeSave.call(ctx);
                ctx.nativeSetGlobalAlpha(1);
                ctx.nativeSetComposite(compositeModes['destination-in']);
                ctx.nativeSetFillStyle(0x000000ff);
                nativeFill.call(ctx, evenOdd ? 1 : 0);
                nativeRestore.call(ctx);
                nativeSave.call(ctx);
                nativeClip.call(ctx, evenOdd ? 1 : 0);
                drawLayer(ctx, layer);
                nativeRestore.call(ctx);
                return;
            }
            nativeSave.call(ctx);
            nativeClip.call(ctx, evenOdd ? 1 : 0);
            if (pattern.__matrix) ctx.transform.apply(ctx, pattern.__matrix);
            drawTiles(ctx, pattern, box[0], box[1], box[2], box[3], false);
            nativeRestore.call(ctx);
        }
        // A pattern fill of a rectangle leaves the path alone: the tiles are
        // cut to the rectangle, which a pattern matrix that neither turns
        // nor skews keeps a rectangle of pattern space. Under one that does
        // the rectangle is filled as the path (which it then replaces).
        function fillRectWithPattern(ctx, pattern, x, y, w, h) {
            x = Number(x); y = Number(y); w = Number(w); h = Number(h);
            if (!isFinite(x + y + w + h) || !w || !h) return;
            var m = pattern.__matrix || [1, 0, 0, 1, 0, 0];
            if (m[1] !== 0 || m[2] !== 0 || !m[0] || !m[3]) {
                nativeSave.call(ctx);
                ctx.beginPath();
                ctx.rect(x, y, w, h);
                fillPathWithPattern(ctx, pattern);
                nativeRestore.call(ctx);
                return;
            }
            var ax = (x - m[4]) / m[0], bx = (x + w - m[4]) / m[0];
            var ay = (y - m[5]) / m[3], by = (y + h - m[5]) / m[3];
            // The tiles cut to the rectangle, as one source where the
            // operation needs it: the layer is transparent outside them.
            var layer = clearingModes[ctx.globalCompositeOperation] ? patternLayer(ctx) : null;
            if (layer) {
                layer.transform(m[0], 0, 0, m[3], m[4], m[5]);
                drawTiles(layer, pattern, Math.min(ax, bx), Math.min(ay, by), Math.max(ax, bx), Math.max(ay, by), true);
                drawLayer(ctx, layer);
                return;
            }
            nativeSave.call(ctx);
            ctx.transform(m[0], 0, 0, m[3], m[4], m[5]);
            drawTiles(ctx, pattern, Math.min(ax, bx), Math.min(ay, by), Math.max(ax, bx), Math.max(ay, by), true);
            nativeRestore.call(ctx);
        }
        // Games call this for every sprite: the numbers go to the native
        // call as they are, without an array made for them on each call.
        proto.drawImage = function (source, a, b, c, d, e, f, g, h) {
            var n = arguments.length;
            if (n !== 3 && n !== 5 && n !== 9) throw new TypeError('drawImage takes 3, 5 or 9 arguments');
            a = Number(a);
            b = Number(b);
            if (n > 3) {
                c = Number(c);
                d = Number(d);
            }
            if (n > 5) {
                e = Number(e);
                f = Number(f);
                g = Number(g);
                h = Number(h);
            }
            // An offscreen canvas or a bitmap draws as its canvas.
            if (source && source.__canvasSource !== undefined) source = source.__canvasSource;
            checkUsable(source, 'drawImage');
            taintCanvasWith(this.canvas, source);
            var image;
            if (isCanvas(source)) {
                if (n === 9) this.nativeDrawCanvas(source, a, b, c, d, e, f, g, h);
                else if (n === 5) this.nativeDrawCanvas(source, a, b, c, d);
                else this.nativeDrawCanvas(source, a, b);
                return;
            } else if (source && source.nativeImage) {
                // An element whose src was set draws nothing until its new
                // picture has loaded, as in browsers (it may still be fetched
                // before its native image starts loading).
                if (source.complete === false) return;
                image = source.nativeImage;
            } else if (source && native.Image && source instanceof native.Image) {
                image = source;
            } else if (isSvgImage(source)) {
                return;
            } else {
                throw new TypeError('The image argument is no image or canvas');
            }
            if (n === 9) this.nativeDrawImage(image, a, b, c, d, e, f, g, h);
            else if (n === 5) this.nativeDrawImage(image, a, b, c, d);
            else this.nativeDrawImage(image, a, b);
        };

        // The path's last position in user space: whether it has a point yet.
        function point(ctx, x, y) { recordOf(ctx).pt = [Number(x), Number(y)]; }
        var nativeMoveTo = proto.moveTo, nativeLineTo = proto.lineTo, nativeBeginPath = proto.beginPath;
        var nativeQuad = proto.quadraticCurveTo, nativeBezier = proto.bezierCurveTo, nativeRect = proto.rect;
        proto.beginPath = function () { recordOf(this).pt = null; nativeBeginPath.call(this); };
        proto.moveTo = function (x, y) { point(this, x, y); nativeMoveTo.call(this, x, y); };
        proto.lineTo = function (x, y) {
            if (!recordOf(this).pt) return this.moveTo(x, y);
            point(this, x, y);
            nativeLineTo.call(this, x, y);
        };
        proto.quadraticCurveTo = function (cx, cy, x, y) {
            if (!recordOf(this).pt) this.moveTo(cx, cy);
            point(this, x, y);
            nativeQuad.call(this, cx, cy, x, y);
        };
        proto.bezierCurveTo = function (ax, ay, bx, by, x, y) {
            if (!recordOf(this).pt) this.moveTo(ax, ay);
            point(this, x, y);
            nativeBezier.call(this, ax, ay, bx, by, x, y);
        };
        proto.rect = function (x, y, w, h) { point(this, x, y); nativeRect.call(this, x, y, w, h); };
        // A call with a number that is not finite does nothing, before its
        // radius is checked, as in browsers.
        proto.arc = function (x, y, r, start, end, anticlockwise) {
            r = Number(r);
            if (![x, y, r, start, end].map(Number).every(isFinite)) return;
            if (r < 0) throw negativeRadius('CanvasRenderingContext2D', 'arc', r);
            this.nativeArc(x, y, r, start, end, anticlockwise === undefined ? false : !!anticlockwise);
            point(this, Number(x) + r * Math.cos(end), Number(y) + r * Math.sin(end));
        };
        proto.arcTo = function (x1, y1, x2, y2, r) {
            x1 = Number(x1); y1 = Number(y1); x2 = Number(x2); y2 = Number(y2); r = Number(r);
            if (![x1, y1, x2, y2, r].every(isFinite)) return;
            if (r < 0) throw negativeRadius('CanvasRenderingContext2D', 'arcTo', r);
            if (!recordOf(this).pt) this.moveTo(x1, y1);
            // Drawn from the path's last point where it was placed, which the
            // native side knows whatever the transform has become since.
            this.nativeArcTo(x1, y1, x2, y2, r);
            point(this, x1, y1);
        };
        proto.ellipse = function (x, y, rx, ry, rotation, start, end, anticlockwise) {
            rx = Number(rx); ry = Number(ry);
            if (![x, y, rx, ry, rotation === undefined ? 0 : rotation, start, end].map(Number).every(isFinite)) return;
            if (rx < 0) throw negativeRadius('CanvasRenderingContext2D', 'ellipse', rx, 'major');
            if (ry < 0) throw negativeRadius('CanvasRenderingContext2D', 'ellipse', ry, 'minor');
            this.nativeEllipse(x, y, rx, ry, rotation || 0, start, end, !!anticlockwise);
            // The end point, turned with the ellipse.
            var ex = rx * Math.cos(end), ey = ry * Math.sin(end), turn = Number(rotation) || 0;
            point(this, Number(x) + ex * Math.cos(turn) - ey * Math.sin(turn),
                Number(y) + ex * Math.sin(turn) + ey * Math.cos(turn));
        };
        // fill([path,] rule): the rule names nonzero or evenodd winding.
        var nativeFill = proto.fill, nativeStroke = proto.stroke;
        function fillRule(rule, method) {
            if (rule !== undefined && rule !== 'nonzero' && rule !== 'evenodd')
                throw new TypeError("Failed to execute '" + method + "' on 'CanvasRenderingContext2D': The provided value '" +
                    rule + "' is not a valid enum value of type CanvasFillRule.");
            return rule === 'evenodd';
        }
        // With a Path2D the path's records stand in for the context's own
        // path (kept aside natively, its last point here) for the one call.
        function withPath(ctx, path, f) {
            var record = recordOf(ctx), pt = record.pt;
            ctx.nativeUsePath(pathRecordsOf(path));
            try {
                return f();
            } finally {
                ctx.nativeRestorePath();
                record.pt = pt;
            }
        }
        function fillCurrent(ctx, evenOdd) {
            var pattern = fillPattern(ctx);
            if (pattern) return fillPathWithPattern(ctx, pattern, evenOdd);
            nativeFill.call(ctx, evenOdd ? 1 : 0);
        }
        proto.fill = function (a, b) {
            var ctx = this;
            if (a instanceof Path2D) {
                var evenOddPath = fillRule(b, 'fill');
                return withPath(this, a, function () { fillCurrent(ctx, evenOddPath); });
            }
            if (a !== undefined && typeof a === 'object' && a !== null)
                throw new TypeError("Failed to execute 'fill' on 'CanvasRenderingContext2D': parameter 1 is not of type 'Path2D'.");
            fillCurrent(this, fillRule(a === undefined ? a : String(a), 'fill'));
        };
        // The line dash as the native side takes it: undefined for a solid
        // line (no lengths, or all of them zero).
        function dashOf(ctx) {
            var dash = recordOf(ctx).dash || [];
            return dash.some(function (v) { return v > 0; }) ? new Float64Array(dash) : undefined;
        }
        function strokeCurrent(ctx) {
            var dash = dashOf(ctx);
            if (dash) ctx.nativeStrokeDashed(Number(ctx.lineDashOffset), dash);
            else nativeStroke.call(ctx);
        }
        proto.stroke = function (path) {
            var ctx = this;
            if (path instanceof Path2D) return withPath(this, path, function () { strokeCurrent(ctx); });
            if (path !== undefined)
                throw new TypeError("Failed to execute 'stroke' on 'CanvasRenderingContext2D': parameter 1 is not of type 'Path2D'.");
            strokeCurrent(this);
        };
        proto.clip = function (a, b) {
            var ctx = this;
            if (a instanceof Path2D) {
                var rule = fillRule(b, 'clip') ? 1 : 0;
                return withPath(this, a, function () { nativeClip.call(ctx, rule); });
            }
            if (a !== undefined && typeof a === 'object' && a !== null)
                throw new TypeError("Failed to execute 'clip' on 'CanvasRenderingContext2D': parameter 1 is not of type 'Path2D'.");
            nativeClip.call(this, fillRule(a === undefined ? a : String(a), 'clip') ? 1 : 0);
        };
        // (path?, x, y, rule?): the point in canvas pixels, whatever the
        // transform.
        proto.isPointInPath = function (a, b, c, d) {
            var ctx = this;
            if (a instanceof Path2D) {
                if (arguments.length < 3) throw new TypeError("Failed to execute 'isPointInPath' on 'CanvasRenderingContext2D': 3 arguments required, but only " + arguments.length + ' present.');
                var evenOddPath = fillRule(d, 'isPointInPath'), px = Number(b), py = Number(c);
                if (!isFinite(px) || !isFinite(py)) return false;
                return withPath(this, a, function () { return ctx.nativeIsPointInPath(px, py, evenOddPath ? 1 : 0); });
            }
            if (arguments.length < 2) throw new TypeError("Failed to execute 'isPointInPath' on 'CanvasRenderingContext2D': 2 arguments required, but only " + arguments.length + ' present.');
            var evenOdd = fillRule(c, 'isPointInPath'), x = Number(a), y = Number(b);
            if (!isFinite(x) || !isFinite(y)) return false;
            return this.nativeIsPointInPath(x, y, evenOdd ? 1 : 0);
        };
        var joins = { round: 1, bevel: 3, miter: 4 };
        proto.isPointInStroke = function (a, b, c) {
            var ctx = this, path = null;
            if (a instanceof Path2D) {
                if (arguments.length < 3) throw new TypeError("Failed to execute 'isPointInStroke' on 'CanvasRenderingContext2D': 3 arguments required, but only " + arguments.length + ' present.');
                path = a; a = b; b = c;
            } else if (arguments.length < 2) {
                throw new TypeError("Failed to execute 'isPointInStroke' on 'CanvasRenderingContext2D': 2 arguments required, but only " + arguments.length + ' present.');
            }
            var x = Number(a), y = Number(b);
            if (!isFinite(x) || !isFinite(y)) return false;
            var join = joins[this.lineJoin] || 4, limit = Number(this.miterLimit);
            var dash = dashOf(this);
            var offset = Number(this.lineDashOffset);
            var test = function () { return ctx.nativeIsPointInStroke(x, y, join, limit, offset, dash); };
            return path ? withPath(this, path, test) : test();
        };
        proto.roundRect = function (x, y, w, h, radii) {
            if (arguments.length < 4) throw new TypeError("Failed to execute 'roundRect' on 'CanvasRenderingContext2D': 4 arguments required, but only " + arguments.length + ' present.');
            var out = roundRectRecords(x, y, w, h, radii, 'CanvasRenderingContext2D');
            if (!out) return;
            for (var i = 0; i < out.length;) {
                switch (out[i]) {
                case 0: this.moveTo(out[i + 1], out[i + 2]); i += 3; break;
                case 1: this.lineTo(out[i + 1], out[i + 2]); i += 3; break;
                case 6: this.ellipse(out[i + 1], out[i + 2], out[i + 3], out[i + 4], out[i + 5], out[i + 6], out[i + 7], !!out[i + 8]); i += 9; break;
                default: this.closePath(); i += 1; break;
                }
            }
        };
        var nativeFillRect = proto.fillRect;
        proto.fillRect = function (x, y, w, h) {
            var pattern = fillPattern(this);
            if (pattern) return fillRectWithPattern(this, pattern, x, y, w, h);
            nativeFillRect.call(this, x, y, w, h);
        };
        proto.strokeRect = function (x, y, w, h) {
            this.beginPath();
            this.rect(x, y, w, h);
            this.stroke();
        };
        function TextMetrics() { illegal(); }
        global.TextMetrics = TextMetrics;
        // The native numbers are measured from the pen's start on the
        // alphabetic baseline; the page's are from the point the text is
        // drawn at, as textAlign and textBaseline place it.
        proto.measureText = function (text) {
            refreshFont(this);
            sendShaping(this);
            var n = this.nativeMeasureText(String(text));
            // Browsers give the font's ascent and descent in whole pixels.
            var width = n[0], fontAscent = Math.round(n[5]), fontDescent = Math.round(n[6]);
            var emAscent = n[7], emDescent = n[8];
            var align = physicalAlign(this.textAlign, this.direction), baseline = this.textBaseline;
            var ax = align === 'center' ? width / 2 : align === 'right' ? width : 0;
            var shifts = { top: emAscent, hanging: fontAscent * 0.8, middle: (emAscent - emDescent) / 2,
                ideographic: -fontDescent, bottom: -emDescent };
            var b = shifts[baseline] || 0;
            var m = Object.create(TextMetrics.prototype);
            var values = {
                width: width,
                actualBoundingBoxLeft: n[1] + ax,
                actualBoundingBoxRight: n[2] - ax,
                actualBoundingBoxAscent: n[3] - b,
                actualBoundingBoxDescent: n[4] + b,
                fontBoundingBoxAscent: fontAscent - b,
                fontBoundingBoxDescent: fontDescent + b,
                emHeightAscent: emAscent - b,
                emHeightDescent: emDescent + b,
                hangingBaseline: fontAscent * 0.8 - b,
                alphabeticBaseline: -b,
                ideographicBaseline: -fontDescent - b
            };
            Object.keys(values).forEach(function (k) {
                Object.defineProperty(m, k, { value: values[k], enumerable: true });
            });
            return m;
        };
        // With a maximum width the text is squeezed to fit, as in browsers.
        function drawText(ctx, text, x, y, maxWidth, method) {
            text = String(text);
            refreshFont(ctx);
            sendShaping(ctx);
            if (maxWidth !== undefined) {
                maxWidth = Number(maxWidth);
                if (!(maxWidth > 0) || !isFinite(maxWidth)) return;
                var width = ctx.nativeGetTextWidth(text);
                if (width > maxWidth) {
                    nativeSave.call(ctx);
                    ctx.translate(x, y);
                    ctx.scale(maxWidth / width, 1);
                    method.call(ctx, text, 0, 0);
                    nativeRestore.call(ctx);
                    return;
                }
            }
            method.call(ctx, text, x, y);
        }
        var nativeFillText = proto.fillText, nativeStrokeText = proto.strokeText;
        proto.fillText = function (text, x, y, maxWidth) { drawText(this, text, x, y, maxWidth, nativeFillText); };
        proto.strokeText = function (text, x, y, maxWidth) { drawText(this, text, x, y, maxWidth, nativeStrokeText); };

        proto.createImageData = function (a, b) {
            if (a instanceof ImageData) return new ImageData(a.width, a.height);
            return new ImageData(Math.abs(a), Math.abs(b));
        };
        // Image data takes WebIDL's [EnforceRange] long: a value that is not
        // a finite number is a TypeError.
        function enforcedLong(v, method) {
            var n = Number(v);
            if (!isFinite(n)) throw new TypeError("Failed to execute '" + method + "' on 'CanvasRenderingContext2D': Value is not a finite number.");
            return Math.trunc(n);
        }
        proto.getImageData = function (sx, sy, sw, sh) {
            if (arguments.length < 4) throw new TypeError("Failed to execute 'getImageData' on 'CanvasRenderingContext2D': 4 arguments required, but only " + arguments.length + ' present.');
            sx = enforcedLong(sx, 'getImageData');
            sy = enforcedLong(sy, 'getImageData');
            sw = enforcedLong(sw, 'getImageData');
            sh = enforcedLong(sh, 'getImageData');
            if (!sw || !sh) throw new RangeError('The source width or height is 0');
            if (sw < 0) { sx += sw; sw = -sw; }
            if (sh < 0) { sy += sh; sh = -sh; }
            // No canvas is larger than the GL texture limit: a read beyond
            // it asks for memory, not pixels.
            checkImageSize(sw, sh, this.nativeGetMaxSize() || maxImageSide);
            requireOriginClean(this.canvas, 'getImageData');
            var out = new ImageData(sw, sh);
            this.nativeGetImageData(sx, sy, sw, sh, out.data);
            return out;
        };
        proto.putImageData = function (imageData, dx, dy, dirtyX, dirtyY, dirtyWidth, dirtyHeight) {
            if (!imageData || !imageData.data) throw new TypeError('putImageData takes an ImageData');
            dx = enforcedLong(dx, 'putImageData');
            dy = enforcedLong(dy, 'putImageData');
            if (arguments.length > 3) {
                dirtyX = enforcedLong(dirtyX, 'putImageData');
                dirtyY = enforcedLong(dirtyY, 'putImageData');
                dirtyWidth = enforcedLong(dirtyWidth, 'putImageData');
                dirtyHeight = enforcedLong(dirtyHeight, 'putImageData');
            }
            var w = imageData.width;
            var h = imageData.height;
            this.nativePutImageData(imageData.data, w, h, dx, dy,
                dirtyX === undefined ? 0 : dirtyX, dirtyY === undefined ? 0 : dirtyY,
                dirtyWidth === undefined ? w : dirtyWidth, dirtyHeight === undefined ? h : dirtyHeight);
        };
    })();

