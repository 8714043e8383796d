    // takes: parseColorString, reportLater, window
    // gives: toInt, Style, withStyle, pageObject, withStyles
    // Style objects -------------------------------------------------------
    function toInt(value) {
        var n = parseInt(value, 10);
        return isNaN(n) ? 0 : n;
    }
    function Style(element) {
        Object.defineProperty(this, '__element', { value: element });
        Object.defineProperty(this, '__values', { value: {} });
        this.__values.transformScaleX = 1;
        this.__values.transformScaleY = 1;
        this.__values.translateX = 0;
        this.__values.translateY = 0;
    }
    ['width', 'height', 'left', 'top', 'right', 'bottom', 'paddingLeft', 'paddingBottom'].forEach(function (name) {
        var hook = { width: 'onWidthChanged', height: 'onHeightChanged', left: 'onLeftChanged', top: 'onTopChanged' }[name];
        var getter = { width: 'getStyleWidth', height: 'getStyleHeight' }[name];
        Object.defineProperty(Style.prototype, name, {
            configurable: true,
            enumerable: true,
            get: function () {
                var el = this.__element;
                if (getter && el && typeof el[getter] === 'function') return el[getter]() + 'px';
                return (this.__values[name] || 0) + 'px';
            },
            set: function (value) {
                var n = toInt(value);
                var old = this.__values[name] || 0;
                this.__values[name] = n;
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
            var numbers = (text.match(/-?\d*\.?\d+(?:e-?\d+)?/g) || []).map(Number);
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
            this.__values.color = String(value);
            this.__values.colorValue = parseColorString(value);
        }
    });
    Object.defineProperty(Style.prototype, 'verticalAlign', {
        configurable: true,
        enumerable: true,
        get: function () { return this.__values.verticalAlign || 'top'; },
        set: function (value) {
            this.__values.verticalAlign = String(value);
            this.__values.verticalAlignType = value === 'middle' ? 2 : (value === 'bottom' ? 1 : 0);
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
        if (name.slice(0, 8) === '-webkit-') name = name.slice(1);
        return name.replace(/-([a-z])/g, function (all, letter) { return letter.toUpperCase(); });
    }
    function customValues(style) {
        if (!style.__values.custom) Object.defineProperty(style.__values, 'custom', { value: {} });
        return style.__values.custom;
    }
    Style.prototype.getPropertyValue = function (name) {
        var key = styleKey(name);
        var value = key === null ? customValues(this)[String(name)] : this[key];
        return value === undefined || value === null || typeof value === 'function' ? '' : String(value);
    };
    Style.prototype.setProperty = function (name, value) {
        if (value === null || value === undefined || String(value) === '') {
            this.removeProperty(name);
            return;
        }
        var key = styleKey(name);
        if (key === null) customValues(this)[String(name)] = String(value);
        else if (typeof this[key] !== 'function') this[key] = String(value);
    };
    Style.prototype.removeProperty = function (name) {
        var old = this.getPropertyValue(name);
        var key = styleKey(name);
        if (key === null) {
            delete customValues(this)[String(name)];
            return old;
        }
        // Written empty, as assigning '' to the property does.
        if (key in this && typeof this[key] !== 'function') this[key] = '';
        return old;
    };
    // The element's scale and position in the window: its own, then its
    // parent's.
    Style.prototype.getWindowRect = function () {
        var v = this.__values;
        var el = this.__element;
        var scaleX = v.transformScaleX;
        var scaleY = v.transformScaleY;
        var width = toInt(this.width);
        var height = toInt(this.height);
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

    function withStyle(element) {
        if (element && typeof element === 'object' && !Object.prototype.hasOwnProperty.call(element, 'style')) {
            try {
                Object.defineProperty(element, 'style', { value: new Style(element), writable: true, configurable: true });
            } catch (e) { /* not extensible */ }
        }
        return element;
    }
    // An img element of the page's markup is handed out as the same kind of
    // object as new Image() (one per element), loading its src.
    var markupImages = typeof WeakMap === 'function' ? new WeakMap() : null;
    function pageObject(element) {
        if (!element || typeof element !== 'object') return element;
        if (markupImages && element.nodeType === 1 && element.tagName === 'IMG') {
            var image = markupImages.get(element);
            if (!image) {
                image = new window.HTMLImageElement();
                markupImages.set(element, image);
                image.id = element.id;
                image.className = element.className;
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

