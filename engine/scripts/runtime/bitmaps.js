    // takes: domError, global
    // gives: dataUrlBlob, makeBitmap
    // A canvas's data URL as a Blob of the URL's type; null for one without
    // a picture ("data:,").
    function dataUrlBlob(url) {
        url = String(url);
        var comma = url.indexOf(','), type = /^data:([^;,]*)/.exec(url);
        var text = comma >= 0 ? global.atob(url.substring(comma + 1)) : '';
        if (!text.length) return null;
        var bytes = new Uint8Array(text.length);
        for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        return new global.Blob([bytes], { type: type ? type[1] : 'image/png' });
    }
    // ------------------------------------------------------------------
    // OffscreenCanvas, ImageBitmap and createImageBitmap. An offscreen
    // canvas draws on a canvas element of its own that is in no document;
    // a bitmap holds its picture on another. Both stand for their element
    // wherever a canvas is a source (drawImage, createPattern, texImage2D),
    // through the __canvasSource property those read.
    // ------------------------------------------------------------------
    // A new ImageBitmap holding the picture on `canvas`; WebGL takes its
    // pixels premultiplied unless it was made with premultiplyAlpha 'none'
    // (then from the canvas's __unpremultiplied pixels where it has them).
    var makeBitmap;
    (function installBitmaps() {
        function illegal() { throw new TypeError('Illegal constructor'); }
        function newCanvas(width, height) {
            var document = global.document;
            if (!document || typeof document.createElement !== 'function') throw new TypeError('No canvas can be made here');
            var canvas = document.createElement('canvas');
            canvas.width = width;
            canvas.height = height;
            return canvas;
        }
        function hide(object, name, value) {
            Object.defineProperty(object, name, { value: value, writable: true, configurable: true });
        }
        function side(v) {
            v = Number(v);
            return isFinite(v) && v > 0 ? Math.min(Math.floor(v), 0x7fffffff) : 0;
        }
        function canvasBlob(canvas, what, options) {
            return new Promise(function (resolve, reject) {
                if (!(Number(canvas.width) > 0 && Number(canvas.height) > 0))
                    return reject(domError('IndexSizeError', "Failed to execute '" + what + "': The canvas has no pixels."));
                var type = options && options.type !== undefined ? String(options.type) : 'image/png';
                var blob = dataUrlBlob(canvas.toDataURL(type, options ? options.quality : undefined));
                if (!blob) return reject(domError('EncodingError', "Failed to execute '" + what + "': Encoding of the picture failed."));
                resolve(blob);
            });
        }

        function OffscreenCanvas(width, height) {
            if (!(this instanceof OffscreenCanvas))
                throw new TypeError("Failed to construct 'OffscreenCanvas': Please use the 'new' operator, this DOM object constructor cannot be called as a function.");
            if (arguments.length < 2)
                throw new TypeError("Failed to construct 'OffscreenCanvas': 2 arguments required, but only " + arguments.length + ' present.');
            hide(this, '__canvasSource', newCanvas(side(width), side(height)));
            hide(this, '__contextType', null);
        }
        ['width', 'height'].forEach(function (name) {
            Object.defineProperty(OffscreenCanvas.prototype, name, {
                configurable: true, enumerable: true,
                get: function () { return Number(this.__canvasSource[name]); },
                set: function (v) { this.__canvasSource[name] = side(v); }
            });
        });
        OffscreenCanvas.prototype.getContext = function (type, attributes) {
            type = String(type);
            if (['2d', 'webgl', 'webgl2', 'bitmaprenderer'].indexOf(type) < 0)
                throw new TypeError("Failed to execute 'getContext' on 'OffscreenCanvas': The provided value '" + type +
                    "' is not a valid enum value of type OffscreenRenderingContextType.");
            if (this.__contextType !== null && this.__contextType !== type) return null;
            var context = this.__canvasSource.getContext(type, attributes);
            if (!context) return null;
            this.__contextType = type;
            try { Object.defineProperty(context, 'canvas', { value: this, configurable: true, writable: true }); } catch (e) { /* kept */ }
            return context;
        };
        // The picture becomes a bitmap; the canvas goes on blank.
        OffscreenCanvas.prototype.transferToImageBitmap = function () {
            var canvas = this.__canvasSource;
            if (this.__contextType === null)
                throw domError('InvalidStateError', "Failed to execute 'transferToImageBitmap' on 'OffscreenCanvas': Cannot transfer an ImageBitmap from an OffscreenCanvas with no context");
            var bitmap = makeBitmap(copyOf(canvas, 0, 0, canvas.width, canvas.height, canvas.width, canvas.height, {}));
            if (this.__contextType === '2d') {
                var c = canvas.getContext('2d');
                c.save();
                c.setTransform(1, 0, 0, 1, 0, 0);
                c.clearRect(0, 0, canvas.width, canvas.height);
                c.restore();
            }
            return bitmap;
        };
        OffscreenCanvas.prototype.convertToBlob = function (options) {
            return canvasBlob(this.__canvasSource, 'convertToBlob', options);
        };
        global.OffscreenCanvas = OffscreenCanvas;
        function OffscreenCanvasRenderingContext2D() { illegal(); }
        Object.defineProperty(OffscreenCanvasRenderingContext2D, Symbol.hasInstance, {
            value: function (v) {
                return !!v && typeof v === 'object' && v.canvas instanceof OffscreenCanvas &&
                    typeof v.fillRect === 'function';
            }
        });
        global.OffscreenCanvasRenderingContext2D = OffscreenCanvasRenderingContext2D;

        function ImageBitmap() { illegal(); }
        makeBitmap = function (canvas, unpremultiplied) {
            var bitmap = Object.create(ImageBitmap.prototype);
            hide(bitmap, '__picture', canvas);
            hide(bitmap, '__premultiplied', !unpremultiplied);
            return bitmap;
        };
        ['width', 'height'].forEach(function (name) {
            Object.defineProperty(ImageBitmap.prototype, name, {
                configurable: true, enumerable: true,
                get: function () { return this.__picture ? Number(this.__picture[name]) : 0; }
            });
        });
        // A closed bitmap is no source: browsers refuse it.
        Object.defineProperty(ImageBitmap.prototype, '__canvasSource', {
            configurable: true,
            get: function () {
                if (!this.__picture) throw domError('InvalidStateError', 'The image source is detached.');
                return this.__picture;
            }
        });
        ImageBitmap.prototype.close = function () { this.__picture = null; };
        global.ImageBitmap = ImageBitmap;

        // The rectangle of unpremultiplied RGBA `pixels` at its own size,
        // turned upside down when asked, for a bitmap that keeps its colours
        // unpremultiplied: the canvas holding its picture keeps them
        // premultiplied, which loses the colour of what is fully transparent
        // (WebGL reads it back). Null when there are no such pixels or the
        // picture is resized.
        function unpremultipliedCopy(pixels, r, width, height, options) {
            if (!pixels || options.premultiplyAlpha !== 'none' || width !== r[2] || height !== r[3]) return null;
            var W = pixels.width, H = pixels.height, src = pixels.data;
            var out = new Uint8ClampedArray(width * height * 4);
            var flip = options.imageOrientation === 'flipY';
            for (var y = 0; y < height; y++) {
                var sy = r[1] + (flip ? height - 1 - y : y);
                if (sy < 0 || sy >= H) continue;
                // The part of the row inside the source; the rest stays clear.
                var x0 = Math.max(r[0], 0), x1 = Math.min(r[0] + width, W);
                if (x1 > x0) out.set(src.subarray((sy * W + x0) * 4, (sy * W + x1) * 4), (y * width + x0 - r[0]) * 4);
            }
            return { width: width, height: height, data: out };
        }
        // The source's rectangle on a new canvas of the output size, turned
        // upside down when asked.
        function copyOf(source, sx, sy, sw, sh, width, height, options) {
            var canvas = newCanvas(width, height), c = canvas.getContext('2d');
            c.imageSmoothingEnabled = options.resizeQuality !== 'pixelated';
            if (options.imageOrientation === 'flipY') {
                c.translate(0, height);
                c.scale(1, -1);
            }
            c.drawImage(source, sx, sy, sw, sh, 0, 0, width, height);
            return canvas;
        }
        var enums = {
            imageOrientation: ['from-image', 'flipY', 'none'], premultiplyAlpha: ['none', 'premultiply', 'default'],
            colorSpaceConversion: ['none', 'default'], resizeQuality: ['pixelated', 'low', 'medium', 'high']
        };
        function failed(message) {
            return "Failed to execute 'createImageBitmap' on 'Window': " + message;
        }
        // A drawable source (a canvas element for pixels and bitmaps) and its
        // size, once it can be drawn.
        function drawable(source) {
            return new Promise(function (resolve, reject) {
                var ImageData = global.ImageData, Blob = global.Blob, HTMLImageElement = global.HTMLImageElement;
                if (source instanceof ImageBitmap) {
                    if (!source.__picture) return reject(domError('InvalidStateError', failed('The image source is detached.')));
                    return resolve({ source: source.__picture, width: source.width, height: source.height,
                        pixels: source.__picture.__unpremultiplied || null });
                }
                if (source instanceof OffscreenCanvas || (global.HTMLCanvasElement && source instanceof global.HTMLCanvasElement)) {
                    var canvas = source instanceof OffscreenCanvas ? source.__canvasSource : source;
                    if (!(Number(canvas.width) > 0 && Number(canvas.height) > 0))
                        return reject(domError('InvalidStateError', failed('The image argument is a canvas element with a width or height of 0.')));
                    return resolve({ source: canvas, width: Number(canvas.width), height: Number(canvas.height) });
                }
                if (ImageData && source instanceof ImageData) {
                    var holder = newCanvas(source.width, source.height);
                    holder.getContext('2d').putImageData(source, 0, 0);
                    return resolve({ source: holder, width: source.width, height: source.height, pixels: source });
                }
                var undecodable = function () {
                    return domError('InvalidStateError', failed('The source image could not be decoded.'));
                };
                // A picture whose header was read but whose pixels do not
                // decode (a file cut short) is no source.
                var decodes = function (image) {
                    var own = image.nativeImage || image;
                    return typeof own.decodes !== 'function' || own.decodes();
                };
                var isImage = source && typeof source === 'object' && (source.nativeImage || (HTMLImageElement && source instanceof HTMLImageElement));
                if (isImage) {
                    var w = Number(source.naturalWidth || source.width), h = Number(source.naturalHeight || source.height);
                    if (source.complete === false || !(w > 0 && h > 0) || !decodes(source)) return reject(undecodable());
                    return resolve({ source: source, width: w, height: h });
                }
                // A Blob decodes as a picture does, away from the main thread;
                // an SVG one is refused, as Chromium's bitmap decoder reads
                // no SVG (an image element showing it is a source).
                if (Blob && source instanceof Blob) {
                    var image = new global.Image();
                    image.onload = function () {
                        var own = image.nativeImage;
                        if (!decodes(image) || (own && typeof own.isVector === 'function' && own.isVector()))
                            return reject(undecodable());
                        resolve({ source: image, width: image.naturalWidth, height: image.naturalHeight });
                    };
                    image.onerror = function () { reject(undecodable()); };
                    image.src = source;
                    return;
                }
                reject(new TypeError(failed("The provided value is not of type '(Blob or HTMLCanvasElement or HTMLImageElement or ImageBitmap or ImageData or OffscreenCanvas)'.")));
            });
        }
        var createImageBitmap = function (image, a, b, c, d, e) {
            var n = arguments.length;
            if (n < 1) return Promise.reject(new TypeError(failed('1 argument required, but only 0 present.')));
            var rect = null, options = {};
            if (n >= 5) {
                rect = [a, b, c, d].map(function (v) { return Math.trunc(Number(v)) || 0; });
                options = e || {};
                if (!rect[2]) return Promise.reject(new RangeError(failed('The crop rect width is 0.')));
                if (!rect[3]) return Promise.reject(new RangeError(failed('The crop rect height is 0.')));
                if (rect[2] < 0) { rect[0] += rect[2]; rect[2] = -rect[2]; }
                if (rect[3] < 0) { rect[1] += rect[3]; rect[3] = -rect[3]; }
            } else if (n === 2 || n === 3 || n === 4) {
                if (n > 2) return Promise.reject(new TypeError(failed('Overload resolution failed.')));
                options = a || {};
            }
            for (var name in enums) {
                if (options[name] !== undefined && enums[name].indexOf(String(options[name])) < 0)
                    return Promise.reject(new TypeError(failed("The provided value '" + options[name] +
                        "' is not a valid enum value of type " + name + '.')));
            }
            var rw = options.resizeWidth, rh = options.resizeHeight;
            if ((rw !== undefined && !(Number(rw) > 0)) || (rh !== undefined && !(Number(rh) > 0)))
                return Promise.reject(domError('InvalidStateError', failed('The resize width or height is 0.')));
            return drawable(image).then(function (d) {
                var r = rect || [0, 0, d.width, d.height];
                var width = r[2], height = r[3];
                if (rw !== undefined && rh !== undefined) { width = side(rw); height = side(rh); }
                else if (rw !== undefined) { width = side(rw); height = Math.ceil(r[3] * width / r[2]); }
                else if (rh !== undefined) { height = side(rh); width = Math.ceil(r[2] * height / r[3]); }
                var picture = copyOf(d.source, r[0], r[1], r[2], r[3], width, height, options);
                // The picture is never drawn on again, so its pixels stay
                // what it shows; they go wherever the picture goes (copies
                // and transfers to and from workers).
                var pixels = unpremultipliedCopy(d.pixels, r, width, height, options);
                if (pixels) hide(picture, '__unpremultiplied', pixels);
                return makeBitmap(picture, options.premultiplyAlpha === 'none');
            });
        };
        // Libraries that find createImageBitmap decode in workers (PixiJS's
        // texture loader makes a Worker as soon as it sees it, and fails
        // without one): the page has it where workers are (the web-game
        // script offers both); the engine's own name for it is always there.
        var framework = global.nimbo = global.nimbo || {};
        framework.createImageBitmap = createImageBitmap;
        if (typeof global.Worker === 'function') global.createImageBitmap = createImageBitmap;
    })();
