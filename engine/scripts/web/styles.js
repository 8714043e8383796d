    // takes: parseColorString, reportLater, window
    // gives: toInt, Style, defineScreenSide, withStyle, pageObject, withStyles, cssNumber, laidOutPixels, makeStyle, styleAttributeWritten, syncStyleAttribute
    // Style objects -------------------------------------------------------
    function toInt(value) {
        var n = parseInt(value, 10);
        return isNaN(n) ? 0 : n;
    }
    function Style(element) {
        Object.defineProperty(this, '__element', { value: element });
        Object.defineProperty(this, '__values', { value: {} });
        // The lengths as written, for reading back ("50%", "100vw").
        Object.defineProperty(this, '__texts', { value: {} });
        // Whether the declarations are being read from the style attribute,
        // and whether they changed since the attribute was last written.
        Object.defineProperty(this.__values, 'loading', { value: false, writable: true });
        Object.defineProperty(this.__values, 'attributeStale', { value: false, writable: true });
        this.__values.transformScaleX = 1;
        this.__values.transformScaleY = 1;
        this.__values.translateX = 0;
        this.__values.translateY = 0;
    }
    // A size or place that is not set reads '' (never set, removed, or
    // written empty or null), as in browsers, and counts as not set wherever
    // the style is read: it is not 0.
    function isUnsetText(value) {
        return value === null || (typeof value === 'string' && value.trim() === '');
    }
    // A number as a style sheet writes it back: six significant digits, in
    // exponent form below 1e-4 and from 1e6 up ("4e+07", "3.35544e+07").
    function cssNumber(n) {
        if (n === 0 || !isFinite(n)) return '0';
        var exponent = Math.floor(Math.log10(Math.abs(Number(n.toPrecision(6)))));
        if (exponent < -4 || exponent >= 6) {
            var parts = n.toExponential(5).split('e');
            var mantissa = parts[0].indexOf('.') >= 0 ? parts[0].replace(/\.?0+$/, '') : parts[0];
            var power = Number(parts[1]);
            return mantissa + 'e' + (power < 0 ? '-' : '+') + (Math.abs(power) < 10 ? '0' : '') + Math.abs(power);
        }
        return String(Number(n.toPrecision(6)));
    }
    // The limits of lengths as Chromium lays them out (1/64 points in 32
    // bits), the same as the engine's layout of the screen canvas keeps:
    // a length in an absolute unit, or one laid out against the window.
    var MAX_FLOAT = 3.4028234663852886e38;
    function clampLength(v) { return Math.max(-33554430, Math.min(33554428, v)); }
    function clampLaidOut(v) { return Math.max(-33554432, Math.min(33554432, v)); }
    // A length in pixels as laid out: in the limits, in 64ths of a point.
    function laidOutPixels(v) { return Math.trunc(clampLength(v) * 64) / 64; }
    // A length as written and in pixels: pixels (or a bare number) and
    // lengths relative to the window are read, in pixels of the window's
    // size now; "auto" is no length but a declaration; a unit not read here
    // is its number's whole part in pixels, as it always was. `name` gives
    // the axis a percentage is of (margins' and paddings' are the width's).
    // Numbers take exponents ("1e3px"), and one beyond single precision is
    // the largest float, as in a browser.
    var LENGTH = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(px|%|vw|vh|vmin|vmax)?\s*$/i;
    function lengthOf(value, name) {
        if (isUnsetText(value) || value === undefined) return { text: undefined, n: undefined };
        var text = String(value).trim();
        if (/^auto$/i.test(text)) return { text: 'auto', n: undefined };
        var m = LENGTH.exec(text);
        if (!m) {
            var whole = toInt(text);
            return { text: whole + 'px', n: whole };
        }
        var unit = m[2] ? m[2].toLowerCase() : 'px';
        var number = Math.max(-MAX_FLOAT, Math.min(MAX_FLOAT, parseFloat(m[1])));
        if (unit === 'px') return { text: cssNumber(number) + 'px', n: Math.trunc(clampLength(number)) };
        var w = window.innerWidth, h = window.innerHeight;
        var base = {
            '%': /^(height|top|bottom)$/.test(name) ? h : w,
            vw: w, vh: h, vmin: Math.min(w, h), vmax: Math.max(w, h)
        }[unit];
        var px = number * base / 100;
        return { text: cssNumber(number) + unit, n: Math.round(unit === '%' ? clampLaidOut(px) : clampLength(px)) };
    }
    function isPixelText(text) { return typeof text === 'string' && /px$/.test(text); }
    ['width', 'height', 'left', 'top', 'right', 'bottom', 'paddingLeft', 'paddingBottom'].forEach(function (name) {
        var hook = { width: 'onWidthChanged', height: 'onHeightChanged', left: 'onLeftChanged', top: 'onTopChanged' }[name];
        var getter = { width: 'getStyleWidth', height: 'getStyleHeight' }[name];
        Object.defineProperty(Style.prototype, name, {
            configurable: true,
            enumerable: true,
            get: function () {
                var el = this.__element;
                if (getter && el && typeof el[getter] === 'function') {
                    var size = el[getter]();
                    return size === undefined || size === null || size === '' ? '' : size + 'px';
                }
                var text = this.__texts[name];
                return text === undefined ? '' : text;
            },
            set: function (value) {
                var length = lengthOf(value, name);
                var n = length.n;
                var old = this.__values[name];
                this.__values[name] = n;
                this.__texts[name] = length.text;
                noteDeclaration(this, name, length.text !== undefined);
                var el = this.__element;
                if (hook && n !== old && el && typeof el[hook] === 'function') el[hook](n);
            }
        });
    });
    Object.defineProperty(Style.prototype, 'transform', {
        configurable: true,
        enumerable: true,
        get: function () { return this.__values.transform || ''; },
        set: function (value) {
            var text = String(value);
            var v = this.__values;
            v.transform = text;
            noteDeclaration(this, 'transform', !isUnsetText(text));
            var numbers = (text.match(/-?\d*\.?\d+(?:e[+-]?\d+)?/gi) || []).map(Number);
            if (text.indexOf('matrix') === 0 && numbers.length >= 6) {
                v.transformScaleX = numbers[0];
                v.transformScaleY = numbers[3];
                v.translateX = numbers[4];
                v.translateY = numbers[5];
            } else if (text.indexOf('scale') === 0 && numbers.length >= 1) {
                v.transformScaleX = numbers[0];
                v.transformScaleY = numbers.length > 1 ? numbers[1] : numbers[0];
            }
            var el = this.__element;
            if (el && typeof el.onTransformChanged === 'function') el.onTransformChanged(text);
        }
    });
    Object.defineProperty(Style.prototype, 'color', {
        configurable: true,
        enumerable: true,
        get: function () { return this.__values.color || ''; },
        set: function (value) {
            var unsetNow = isUnsetText(value);
            this.__values.color = unsetNow ? '' : String(value);
            this.__values.colorValue = unsetNow ? undefined : parseColorString(value);
            noteDeclaration(this, 'color', !unsetNow);
        }
    });
    Object.defineProperty(Style.prototype, 'verticalAlign', {
        configurable: true,
        enumerable: true,
        get: function () { return this.__values.verticalAlign || 'top'; },
        set: function (value) {
            this.__values.verticalAlign = String(value);
            this.__values.verticalAlignType = value === 'middle' ? 2 : (value === 'bottom' ? 1 : 0);
            noteDeclaration(this, 'verticalAlign', !isUnsetText(this.__values.verticalAlign));
        }
    });
    // The declaration methods name properties as style sheets do
    // ("background-color", "-webkit-transform") and reach the same values as
    // the camel-cased properties; custom properties ("--x") keep their name
    // and are only reachable through these methods.
    function styleKey(name) {
        name = String(name);
        if (name.slice(0, 2) === '--') return null;
        name = name.toLowerCase();
        if (name === 'float') return 'cssFloat';
        if (name.slice(0, 8) === '-webkit-') name = name.slice(1);
        return name.replace(/-([a-z])/g, function (all, letter) { return letter.toUpperCase(); });
    }
    // A property's name in a style sheet: "backgroundColor" is
    // "background-color", "webkitUserSelect" "-webkit-user-select".
    function sheetName(key) {
        if (key.slice(0, 2) === '--') return key;
        if (key === 'cssFloat') return 'float';
        var dashed = key.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); });
        return /^(webkit|moz|ms|o)-/.test(dashed) ? '-' + dashed : dashed;
    }
    function customValues(style) {
        if (!style.__values.custom) Object.defineProperty(style.__values, 'custom', { value: {} });
        return style.__values.custom;
    }
    // The declarations marked !important.
    function priorities(style) {
        if (!style.__values.priorities) Object.defineProperty(style.__values, 'priorities', { value: {} });
        return style.__values.priorities;
    }
    function declaredValue(style, key) {
        var value = key.slice(0, 2) === '--' ? customValues(style)[key] : style[key];
        return (typeof value === 'string' || typeof value === 'number') && String(value) !== '' ? String(value) : null;
    }
    // The order the declarations were made in, as cssText lists them: one
    // set again keeps its place, one taken away and set again comes last.
    // Properties that script assigned without an accessor seeing it keep
    // the order the style object took them in: those there when an
    // accessor is written (or cssText read) were set before.
    function declarationOrder(style) {
        var v = style.__values;
        if (!v.order) Object.defineProperty(v, 'order', { value: [] });
        var order = v.order;
        var keys = Object.keys(style);
        for (var i = 0; i < keys.length; i++) {
            if (order.indexOf(keys[i]) < 0 && declaredValue(style, keys[i]) !== null) order.push(keys[i]);
        }
        return order;
    }
    function noteDeclaration(style, key, declared) {
        if (!style.__values) return;
        // The element's style attribute is written from the declarations
        // when it is next read.
        if (!style.__values.loading) style.__values.attributeStale = true;
        if (style.__onChange) style.__onChange();
        var order = declarationOrder(style);
        var i = order.indexOf(key);
        if (declared && i < 0) order.push(key);
        else if (!declared && i >= 0) order.splice(i, 1);
    }
    // Takes a property away: it reads '' (and a plain one set again comes
    // last among the style object's own properties, as among the
    // declarations).
    function unset(style, key) {
        if (key.slice(0, 2) === '--') {
            delete customValues(style)[key];
        } else if (key in style && typeof style[key] !== 'function') {
            var own = Object.getOwnPropertyDescriptor(style, key);
            if (own && 'value' in own && own.configurable) delete style[key];
            style[key] = '';
        }
        delete priorities(style)[key];
        noteDeclaration(style, key, false);
    }
    Style.prototype.getPropertyValue = function (name) {
        var key = styleKey(name);
        var value = key === null ? customValues(this)[String(name)] : this[key];
        return value === undefined || value === null || typeof value === 'function' ? '' : String(value);
    };
    Style.prototype.setProperty = function (name, value, priority) {
        if (value === null || value === undefined || String(value) === '') {
            this.removeProperty(name);
            return;
        }
        var key = styleKey(name);
        if (key === null) {
            key = String(name);
            customValues(this)[key] = String(value);
        } else if (typeof this[key] !== 'function') {
            this[key] = String(value);
        } else {
            return;
        }
        if (/^important$/i.test(priority)) priorities(this)[key] = true;
        else delete priorities(this)[key];
        noteDeclaration(this, key, true);
    };
    Style.prototype.getPropertyPriority = function (name) {
        var key = styleKey(name);
        return priorities(this)[key === null ? String(name) : key] ? 'important' : '';
    };
    Style.prototype.removeProperty = function (name) {
        var old = this.getPropertyValue(name);
        var key = styleKey(name);
        unset(this, key === null ? String(name) : key);
        return old;
    };
    // The declarations as text ("width: 10px; color: red;"), and written: the
    // style's declarations become those of the text, each set as
    // setProperty sets it.
    function declarationsOf(text) {
        var out = [], depth = 0, quote = null, start = 0;
        for (var i = 0; i < text.length; i++) {
            var c = text.charAt(i);
            if (quote) {
                if (c === '\\') i++;
                else if (c === quote) quote = null;
            } else if (c === '"' || c === "'") {
                quote = c;
            } else if (c === '(') {
                depth++;
            } else if (c === ')') {
                depth = Math.max(0, depth - 1);
            } else if (c === ';' && depth === 0) {
                out.push(text.slice(start, i));
                start = i + 1;
            }
        }
        out.push(text.slice(start));
        return out;
    }
    Object.defineProperty(Style.prototype, 'cssText', {
        configurable: true,
        enumerable: true,
        get: function () {
            var style = this;
            var out = [];
            declarationOrder(this).forEach(function (key) {
                var value = declaredValue(style, key);
                if (value !== null) out.push(sheetName(key) + ': ' + value + (priorities(style)[key] ? ' !important;' : ';'));
            });
            return out.join(' ');
        },
        set: function (text) {
            var style = this;
            declarationOrder(this).slice().forEach(function (key) { unset(style, key); });
            declarationsOf(text === null || text === undefined ? '' : String(text)).forEach(function (declaration) {
                var colon = declaration.indexOf(':');
                if (colon < 0) return;
                var name = declaration.slice(0, colon).trim();
                var value = declaration.slice(colon + 1).trim();
                var important = /!\s*important$/i.exec(value);
                if (important) value = value.slice(0, important.index).trim();
                if (name && value) style.setProperty(name, value, important ? 'important' : '');
            });
        }
    });
    // A style size as laid out: the one written, else the element's own (a
    // canvas's, an image's), else none.
    function styleSize(style, name) {
        var n = style.__values[name];
        if (n !== undefined) return n;
        var own = style.__element && style.__element[name];
        return typeof own === 'number' && own > 0 ? own : 0;
    }
    // The element's scale and position in the window: its own, then its
    // parent's.
    Style.prototype.getWindowRect = function () {
        var v = this.__values;
        var el = this.__element;
        var scaleX = v.transformScaleX;
        var scaleY = v.transformScaleY;
        var width = styleSize(this, 'width');
        var height = styleSize(this, 'height');
        var parent = el && el.parentNode;
        var parentRect = parent && parent.style && typeof parent.style.getWindowRect === 'function'
            ? parent.style.getWindowRect() : { x: 0, y: 0, scaleX: 1, scaleY: 1, width: window.innerWidth, height: window.innerHeight };
        var x = v.left !== undefined ? v.left : (v.right !== undefined ? parentRect.width - width * scaleX - v.right : 0);
        var y = v.top !== undefined ? v.top : (v.bottom !== undefined ? parentRect.height - height * scaleY - v.bottom : 0);
        return {
            x: parentRect.x + (x + v.translateX) * parentRect.scaleX,
            y: parentRect.y + (y + v.translateY) * parentRect.scaleY,
            scaleX: scaleX * parentRect.scaleX,
            scaleY: scaleY * parentRect.scaleY,
            width: width,
            height: height
        };
    };

    // A declaration of the screen canvas's style that the engine lays out:
    // `write` (text) gives it the text as written ('' when not set), and the
    // engine places the shown canvas by it, again when the window is
    // resized. It reads back as written; a size in pixels reads the size
    // the engine lays out (`read`), which a transform may have scaled.
    function defineScreenSide(style, name, read, write, enumerable) {
        Object.defineProperty(style, name, {
            configurable: true,
            enumerable: enumerable !== false,
            get: function () {
                var text = style.__texts[name];
                if (text === undefined) return '';
                var laidOut = read && isPixelText(text) ? read() : undefined;
                return laidOut === undefined ? text : laidOut + 'px';
            },
            set: function (value) {
                var length = name === 'position' ? { text: isUnsetText(value) ? undefined : String(value).trim() } : lengthOf(value, name);
                style.__values[name] = length.n;
                style.__texts[name] = length.text;
                noteDeclaration(style, name, length.text !== undefined);
                write(length.text === undefined ? '' : length.text);
            }
        });
    }

    // The inline style of an element: the declarations of its style
    // attribute, and the two kept in step both ways from then on (the
    // attribute is written from the declarations when it is read).
    function ownAttribute(element, name) {
        var get = element.__nativeGetAttribute;
        return typeof get === 'function' ? get.call(element, name) : null;
    }
    function loadDeclarations(style, text) {
        var v = style.__values;
        v.loading = true;
        try {
            style.cssText = text === null || text === undefined ? '' : text;
        } finally {
            v.loading = false;
            v.attributeStale = false;
        }
    }
    function makeStyle(element) {
        var style = new Style(element);
        var text = element && element.nodeType === 1 ? ownAttribute(element, 'style') : null;
        if (text) loadDeclarations(style, text);
        return style;
    }
    function inlineStyle(element) {
        var style = element && Object.prototype.hasOwnProperty.call(element, 'style') ? element.style : null;
        return style instanceof Style ? style : null;
    }
    // The page wrote the attribute (null: removed): the declarations are
    // its own.
    function styleAttributeWritten(element, text) {
        var style = inlineStyle(element);
        if (style) loadDeclarations(style, text);
    }
    // Before the attribute is read: the declarations written since.
    function syncStyleAttribute(element) {
        var style = inlineStyle(element);
        if (!style || !style.__values.attributeStale) return;
        style.__values.attributeStale = false;
        var set = element.__nativeSetAttribute;
        if (typeof set === 'function') set.call(element, 'style', style.cssText);
    }
    function withStyle(element) {
        if (element && typeof element === 'object' && !Object.prototype.hasOwnProperty.call(element, 'style')) {
            try {
                Object.defineProperty(element, 'style', { value: makeStyle(element), writable: true, configurable: true });
            } catch (e) { /* not extensible */ }
        }
        return element;
    }
    // An img element of the page's markup is handed out as the same kind of
    // object as new Image() (one per element), loading its src.
    var markupImages = typeof WeakMap === 'function' ? new WeakMap() : null;
    function pageObject(element) {
        if (!element || typeof element !== 'object') return element;
        // Handed out before as itself (an img element never is): a query of
        // many elements reads no tag again.
        if (Object.prototype.hasOwnProperty.call(element, 'style')) return element;
        if (markupImages && element.nodeType === 1 && element.tagName === 'IMG') {
            var image = markupImages.get(element);
            if (!image) {
                image = new window.HTMLImageElement();
                markupImages.set(element, image);
                image.id = element.id;
                image.className = element.className;
                (element.attributes || []).forEach(function (a) {
                    if (a.nodeName.slice(0, 5) === 'data-') image.setAttribute(a.nodeName, a.nodeValue);
                });
                ['width', 'height'].forEach(function (name) {
                    var size = parseInt(element.getAttribute(name), 10);
                    if (!isNaN(size) && size >= 0) image[name] = size;
                });
                var onload = element.getAttribute('onload');
                if (onload) {
                    try { image.onload = new Function('event', onload); } catch (e) { reportLater(e); }
                }
                var src = element.getAttribute('src');
                if (src) image.src = src;
            }
            return image;
        }
        return withStyle(element);
    }
    function withStyles(list) {
        if (!list) return [];
        for (var i = 0; i < list.length; i++) list[i] = pageObject(list[i]);
        list.item = function (index) { return this[index] === undefined ? null : this[index]; };
        return list;
    }

