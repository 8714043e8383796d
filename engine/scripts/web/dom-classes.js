    // takes: domError, makeEventTarget, makeStyle, native, slice, styleAttributeWritten, syncStyleAttribute, window
    // gives: ElementProto, keepAttributes, listOf, liveList, staticNodeList
    // DOM classes of the engine ------------------------------------------
    var domClassNames = ['Node', 'Text', 'HTMLElement', 'HTMLAnchorElement', 'HTMLCanvasElement', 'HTMLVideoElement',
        'HTMLInputElement', 'HTMLTextAreaElement', 'HTMLScriptElement'];
    domClassNames.forEach(function (name) {
        if (native[name]) window[name] = native[name];
    });
    var NodeProto = native.Node ? native.Node.prototype : {};
    var ElementProto = native.HTMLElement ? native.HTMLElement.prototype : {};
    makeEventTarget(NodeProto);
    // An event at a node goes on to its parent, and from the page's root
    // element to the document; a node out of the page takes it no further.
    Object.defineProperty(NodeProto, '__eventParent', {
        configurable: true, writable: true,
        value: function () {
            var parent = this.parentNode;
            var doc = window.document;
            if (parent && parent.nodeType !== 9) return parent;
            return doc && this.nodeType === 1 && this.tagName === 'HTML' && doc.documentElement === this ? doc : null;
        }
    });
    // NodeList and HTMLCollection: classes a page cannot construct, whose
    // lists keep their items beside them (`items` maps a list to them) and
    // answer `length` and `item` from them; `methods` are the class's own
    // further methods. Each has Chromium's own messages.
    function listClass(name, methods) {
        var items = new WeakMap();
        var cls = ({ [name]: function () {
            throw new TypeError("Failed to construct '" + name + "': Illegal constructor");
        } })[name];
        function itemsOf(list) {
            var found = items.get(list);
            if (!found) throw new TypeError('Illegal invocation');
            return found;
        }
        function needsArgument(method, args) {
            if (args.length < 1) {
                throw new TypeError("Failed to execute '" + method + "' on '" + name +
                    "': 1 argument required, but only 0 present.");
            }
        }
        Object.defineProperty(cls.prototype, 'length', {
            get: function () { return itemsOf(this).length; }, enumerable: true, configurable: true
        });
        cls.prototype.item = function (index) {
            var found = itemsOf(this);
            needsArgument('item', arguments);
            var at = Number(index) >>> 0;
            return at < found.length ? found.at(at) : null;
        };
        Object.keys(methods).forEach(function (method) {
            cls.prototype[method] = methods[method](itemsOf, needsArgument);
        });
        cls.prototype[Symbol.iterator] = Array.prototype.values;
        Object.defineProperty(cls.prototype, Symbol.toStringTag, { value: name, configurable: true });
        ['item'].concat(Object.keys(methods)).forEach(function (method) {
            Object.defineProperty(cls.prototype, method, { enumerable: true });
        });
        Object.defineProperty(cls.prototype, Symbol.iterator, { enumerable: false });
        Object.defineProperty(window, name, { value: cls, writable: true, configurable: true });
        return { cls: cls, items: items };
    }
    var arrayMethod = function (method) { return function () { return Array.prototype[method]; }; };
    var nodeListClass = listClass('NodeList', {
        forEach: arrayMethod('forEach'), entries: arrayMethod('entries'),
        keys: arrayMethod('keys'), values: arrayMethod('values')
    });
    var NodeList = nodeListClass.cls, nodeListItems = nodeListClass.items;
    // A static NodeList, as querySelectorAll answers: the nodes at their
    // indices (read-only), length, item and the iteration methods of an
    // array-like list, not an Array. A page cannot make one itself. The
    // list answers its indices itself rather than holding a property per
    // node, so that a query of many elements costs no more than its search:
    // a node is made the page's object (its style, an img as an Image) when
    // script first reads it, as a browser makes its wrappers.

    // The index a property key names on an array-like list, or -1.
    function indexKey(key) {
        if (typeof key !== 'string') return -1;
        var n = key >>> 0;
        return String(n) === key && n !== 4294967295 ? n : -1;
    }
    // The nodes of one list: an array, or what the engine found (read from
    // it by index); each handed to `adopt` once, when first read.
    function ListItems(nodes, adopt) {
        this.found = Array.isArray(nodes) ? null : nodes;
        this.nodes = this.found ? [] : nodes;
        this.length = this.found ? this.found.size() : nodes.length;
        this.adopted = null;
        this.adopt = adopt;
    }
    ListItems.prototype.at = function (i) {
        if (!this.adopted) this.adopted = new Uint8Array(this.length);
        if (!this.adopted[i]) {
            this.nodes[i] = this.adopt(this.found ? this.found.item(i) : this.nodes[i]);
            this.adopted[i] = 1;
        }
        return this.nodes[i];
    };
    var nodeListTraps = {
        get: function (target, key, receiver) {
            var i = indexKey(key);
            if (i >= 0) return i < this.items.length ? this.items.at(i) : undefined;
            return Reflect.get(target, key, receiver);
        },
        has: function (target, key) {
            var i = indexKey(key);
            return i >= 0 ? i < this.items.length : Reflect.has(target, key);
        },
        getOwnPropertyDescriptor: function (target, key) {
            var i = indexKey(key);
            if (i < 0) return Reflect.getOwnPropertyDescriptor(target, key);
            if (i >= this.items.length) return undefined;
            return { value: this.items.at(i), writable: false, enumerable: true, configurable: true };
        },
        ownKeys: function (target) {
            var keys = [];
            for (var i = 0; i < this.items.length; i++) keys.push(String(i));
            return keys.concat(Reflect.ownKeys(target));
        },
        set: function (target, key, value, receiver) {
            return indexKey(key) < 0 && Reflect.set(target, key, value, receiver);
        },
        defineProperty: function (target, key, descriptor) {
            return indexKey(key) < 0 && Reflect.defineProperty(target, key, descriptor);
        },
        deleteProperty: function (target, key) {
            var i = indexKey(key);
            return i < 0 ? Reflect.deleteProperty(target, key) : i >= this.items.length;
        },
        preventExtensions: function () { return false; }
    };
    // `nodes` (an array the list takes over, or what the engine's query
    // found) as a static NodeList; `adopt` turns a node into what script
    // gets for it. A list of any length answers its indices through its
    // traps, as Chromium's does: an index of a node is read-only yet
    // reported configurable, and deleting it fails (a property of an
    // ordinary object can be one or the other, not both).
    // What every empty list holds: a query that finds nothing makes one
    // object, an ordinary one (it has no index to keep).
    var noItems = new ListItems([], null);
    function staticNodeList(nodes, adopt) {
        var list;
        if (!nodes || nodes.length === 0) {
            list = Object.create(NodeList.prototype);
            nodeListItems.set(list, noItems);
            return list;
        }
        var traps = Object.create(nodeListTraps);
        traps.items = new ListItems(nodes, adopt || function (node) { return node; });
        list = new Proxy(Object.create(NodeList.prototype), traps);
        nodeListItems.set(list, traps.items);
        return list;
    }

    // Live lists (an HTMLCollection of getElementsByTagName,
    // getElementsByClassName and children, a node's childNodes): `query`
    // asked again only when the engine's count of the edits that can
    // change a list (children added, moved or taken away, class, id and name
    // written, markup written) moved since, which the page reads in place,
    // so that a game reading a list in every frame pays for no search while
    // the tree stands.
    var listVersion;
    function listVersionCell() {
        if (listVersion === undefined) {
            var p = native.DomParser;
            listVersion = p && typeof p.listVersion === 'function' ? p.listVersion() || null : null;
        }
        return listVersion;
    }
    function LiveItems(query, adopt) {
        this.query = query;
        this.adopt = adopt;
        this.seen = -1;
        this.current = null;
    }
    LiveItems.prototype.fresh = function () {
        var cell = listVersionCell();
        var version = cell ? cell[0] : -1;
        if (this.current === null || version !== this.seen || version < 0) {
            this.current = new ListItems(this.query() || [], this.adopt);
            this.seen = version;
        }
        return this.current;
    };
    Object.defineProperty(LiveItems.prototype, 'length', { get: function () { return this.fresh().length; } });
    LiveItems.prototype.at = function (i) { return this.fresh().at(i); };
    // The first element whose id, or (an HTML element's) name, is `name`.
    LiveItems.prototype.named = function (name) {
        if (name === '') return null;
        var items = this.fresh();
        for (var i = 0; i < items.length; i++) {
            var element = items.at(i);
            if (element && typeof element.getAttribute === 'function' &&
                (element.getAttribute('id') === name || element.getAttribute('name') === name)) return element;
        }
        return null;
    };
    var collectionClass = listClass('HTMLCollection', {
        namedItem: function (itemsOf, needsArgument) {
            return function (name) {
                var items = itemsOf(this);
                needsArgument('namedItem', arguments);
                return items.named(String(name));
            };
        }
    });
    var HTMLCollection = collectionClass.cls, collectionItems = collectionClass.items;
    // A collection answers an element's id or name as a property too.
    var collectionTraps = Object.create(nodeListTraps);
    collectionTraps.get = function (target, key, receiver) {
        var i = indexKey(key);
        if (i >= 0) return i < this.items.length ? this.items.at(i) : undefined;
        if (typeof key === 'string' && !(key in target)) {
            var named = this.items.named(key);
            if (named) return named;
        }
        return Reflect.get(target, key, receiver);
    };
    // A live HTMLCollection (`collection`) or NodeList of what `query`
    // answers (an array, or what the engine's query found), each node given
    // to `adopt` when first read.
    function liveList(query, adopt, collection) {
        var items = new LiveItems(query, adopt || function (node) { return node; });
        var traps = Object.create(collection ? collectionTraps : nodeListTraps);
        traps.items = items;
        var list = new Proxy(Object.create(collection ? HTMLCollection.prototype : NodeList.prototype), traps);
        (collection ? collectionItems : nodeListItems).set(list, items);
        return list;
    }
    // One list per node and kind, as browsers keep them: the same object at
    // every read.
    var nodeLists = new WeakMap();
    function listOf(node, key, make) {
        if (node === null || (typeof node !== 'object' && typeof node !== 'function')) return make();
        var lists = nodeLists.get(node);
        if (!lists) {
            lists = new Map();
            nodeLists.set(node, lists);
        }
        var list = lists.get(key);
        if (!list) {
            list = make();
            lists.set(key, list);
        }
        return list;
    }

    // The style attribute and the inline style are one: the attribute is
    // brought up to date before it is read, and the style follows it when
    // written.
    ['getAttribute', 'setAttribute', 'removeAttribute'].forEach(function (name) {
        var own = ElementProto[name];
        if (typeof own === 'function') {
            Object.defineProperty(ElementProto, '__native' + name.charAt(0).toUpperCase() + name.slice(1), { value: own });
        }
    });
    function isStyleName(name) { return String(name).toLowerCase() === 'style'; }
    if (ElementProto.__nativeGetAttribute) {
        ElementProto.getAttribute = function (name) {
            if (isStyleName(name)) syncStyleAttribute(this);
            return ElementProto.__nativeGetAttribute.apply(this, arguments);
        };
    }
    if (ElementProto.__nativeSetAttribute) {
        ElementProto.setAttribute = function (name, value) {
            ElementProto.__nativeSetAttribute.apply(this, arguments);
            if (isStyleName(name)) styleAttributeWritten(this, ElementProto.__nativeGetAttribute.call(this, 'style'));
        };
    }
    if (ElementProto.__nativeRemoveAttribute) {
        ElementProto.removeAttribute = function (name) {
            ElementProto.__nativeRemoveAttribute.apply(this, arguments);
            if (isStyleName(name)) styleAttributeWritten(this, null);
        };
    }
    NodeProto.hasAttribute = function (name) {
        return typeof this.getAttribute === 'function' && this.getAttribute(name) !== null;
    };
    ElementProto.scrollIntoView = function () {};
    ElementProto.scrollIntoViewIfNeeded = function () {};

    // What frameworks expect of every node and element, whichever way script
    // reached it (a query, createElement, childNodes, parentNode).
    function defineGetter(proto, name, get, set) {
        if (Object.prototype.hasOwnProperty.call(proto, name)) return;
        Object.defineProperty(proto, name, { configurable: true, get: get, set: set });
    }
    // The node's children now, as an array (the engine's own reads).
    function childArray(node) {
        return node.__childNodes || [];
    }
    function elementChildren(node) {
        return childArray(node).filter(function (c) { return c.nodeType === 1; });
    }
    defineGetter(NodeProto, 'childNodes', function () {
        var node = this;
        return listOf(node, 'childNodes', function () {
            return liveList(function () { return childArray(node); });
        });
    });
    defineGetter(NodeProto, 'ownerDocument', function () { return window.document; });
    defineGetter(NodeProto, 'parentElement', function () {
        var parent = this.parentNode;
        return parent && parent.nodeType === 1 ? parent : null;
    });
    defineGetter(NodeProto, 'firstChild', function () { return childArray(this)[0] || null; });
    defineGetter(NodeProto, 'lastChild', function () {
        var list = childArray(this);
        return list[list.length - 1] || null;
    });
    function sibling(node, step) {
        var parent = node.parentNode;
        var list = parent ? childArray(parent) : [];
        var i = list.indexOf(node);
        return i >= 0 ? list[i + step] || null : null;
    }
    defineGetter(NodeProto, 'nextSibling', function () { return sibling(this, 1); });
    defineGetter(NodeProto, 'previousSibling', function () { return sibling(this, -1); });
    defineGetter(NodeProto, 'textContent', function () {
        var text = this.nodeValue;
        if (text !== null && text !== undefined) return text;
        return childArray(this).map(function (c) { return c.textContent || ''; }).join('');
    }, function (value) { Object.defineProperty(this, 'textContent', { value: value, writable: true, configurable: true }); });
    NodeProto.hasChildNodes = function () { return childArray(this).length > 0; };
    // A copy of an element or text as script sees them: an element's
    // attributes (so a canvas comes with its width and height, not its
    // picture) and, when deep, copies of its children.
    NodeProto.cloneNode = function (deep) {
        var doc = window.document;
        var copy;
        if (this.nodeType === 3) return doc.createTextNode(this.nodeValue || '');
        if (this.nodeType !== 1) return null;
        copy = doc.createElement(this.localName);
        if (!copy) return null;
        syncStyleAttribute(this);
        (this.attributes || []).forEach(function (a) { copy.setAttribute(a.nodeName, a.nodeValue); });
        // A canvas's size set through its properties is its attributes' value
        // in browsers.
        if (this.tagName === 'CANVAS') {
            copy.width = this.width;
            copy.height = this.height;
        }
        if (deep) {
            childArray(this).forEach(function (child) {
                var made = typeof child.cloneNode === 'function' ? child.cloneNode(true) : null;
                if (made) copy.appendChild(made);
            });
        }
        return copy;
    };
    NodeProto.replaceChild = function (newChild, oldChild) {
        if (!oldChild || oldChild.parentNode !== this) {
            throw domError('NotFoundError', "Failed to execute 'replaceChild' on 'Node': " +
                'The node to be replaced is not a child of this node.');
        }
        if (newChild === oldChild) return oldChild;
        this.insertBefore(newChild, oldChild);
        if (!newChild || newChild.parentNode !== this) {
            throw domError('HierarchyRequestError', "Failed to execute 'replaceChild' on 'Node': " +
                'The new child element cannot be inserted here.');
        }
        this.removeChild(oldChild);
        return oldChild;
    };
    NodeProto.remove = function () {
        var parent = this.parentNode;
        if (parent && typeof parent.removeChild === 'function') parent.removeChild(this);
    };
    defineGetter(ElementProto, 'children', function () {
        var node = this;
        return listOf(node, 'children', function () {
            return liveList(function () { return elementChildren(node); }, null, true);
        });
    });
    defineGetter(ElementProto, 'firstElementChild', function () { return elementChildren(this)[0] || null; });
    defineGetter(ElementProto, 'childElementCount', function () { return elementChildren(this).length; });
    defineGetter(ElementProto, 'localName', function () { return String(this.tagName || '').toLowerCase(); });
    // Reflected attributes.
    [['id', 'id'], ['className', 'class']].forEach(function (pair) {
        defineGetter(ElementProto, pair[0], function () {
            var v = this.getAttribute(pair[1]);
            return v === null || v === undefined ? '' : v;
        }, function (value) { this.setAttribute(pair[1], String(value)); });
    });
    // The class attribute as a token list.
    function ClassList(element) { Object.defineProperty(this, '__element', { value: element }); }
    ClassList.prototype.__tokens = function () {
        return this.__element.className.split(/\s+/).filter(function (t) { return t.length > 0; });
    };
    ClassList.prototype.__write = function (tokens) { this.__element.className = tokens.join(' '); };
    ClassList.prototype.contains = function (token) { return this.__tokens().indexOf(String(token)) >= 0; };
    ClassList.prototype.add = function () {
        var tokens = this.__tokens();
        for (var i = 0; i < arguments.length; i++) {
            if (tokens.indexOf(String(arguments[i])) < 0) tokens.push(String(arguments[i]));
        }
        this.__write(tokens);
    };
    ClassList.prototype.remove = function () {
        var drop = slice.call(arguments).map(String);
        this.__write(this.__tokens().filter(function (t) { return drop.indexOf(t) < 0; }));
    };
    ClassList.prototype.toggle = function (token, force) {
        var on = force === undefined ? !this.contains(token) : !!force;
        if (on) this.add(token);
        else this.remove(token);
        return on;
    };
    ClassList.prototype.item = function (i) { return this.__tokens()[i] || null; };
    Object.defineProperty(ClassList.prototype, 'length', { get: function () { return this.__tokens().length; } });
    ClassList.prototype.toString = function () { return this.__element.className; };
    defineGetter(ElementProto, 'classList', function () { return new ClassList(this); });
    // Every element has its style object, made on first use.
    defineGetter(ElementProto, 'style', function () {
        var style = makeStyle(this);
        Object.defineProperty(this, 'style', { value: style, writable: true, configurable: true });
        return style;
    }, function (value) {
        Object.defineProperty(this, 'style', { value: value, writable: true, configurable: true });
    });
    ['offsetWidth', 'clientWidth', 'scrollWidth'].forEach(function (name) {
        defineGetter(ElementProto, name, function () { return this.getBoundingClientRect().width; });
    });
    ['offsetHeight', 'clientHeight', 'scrollHeight'].forEach(function (name) {
        defineGetter(ElementProto, name, function () { return this.getBoundingClientRect().height; });
    });
    ['offsetLeft', 'offsetTop', 'scrollLeft', 'scrollTop'].forEach(function (name) {
        defineGetter(ElementProto, name, function () { return 0; });
    });
    ['focus', 'blur', 'click'].forEach(function (name) {
        if (typeof ElementProto[name] !== 'function') ElementProto[name] = function () {};
    });

    // The element's data-* attributes as properties, both ways: data-foo-bar
    // is dataset.fooBar; a name with a dash before a small letter is refused
    // as browsers refuse it.
    function datasetAttribute(name) {
        if (/-[a-z]/.test(name)) return null;
        return 'data-' + name.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); });
    }
    function datasetName(attribute) {
        return attribute.slice(5).replace(/-([a-z])/g, function (all, letter) { return letter.toUpperCase(); });
    }
    var DOMStringMapProto = Object.create(Object.prototype);
    Object.defineProperty(DOMStringMapProto, Symbol.toStringTag, { value: 'DOMStringMap', configurable: true });
    function makeDataset(element) {
        function attributeOf(name) {
            if (typeof name !== 'string') return null;
            var attribute = datasetAttribute(name);
            return attribute !== null && element.hasAttribute(attribute) ? attribute : null;
        }
        function write(name, value) {
            if (typeof name !== 'string') return false;
            var attribute = datasetAttribute(name);
            if (attribute === null) {
                throw domError('SyntaxError', "Failed to set a named property '" + name + "' on 'DOMStringMap': '" +
                    name + "' is not a valid property name.");
            }
            element.setAttribute(attribute, String(value));
            return true;
        }
        return new Proxy(Object.create(DOMStringMapProto), {
            get: function (target, name, receiver) {
                var attribute = attributeOf(name);
                return attribute !== null ? element.getAttribute(attribute) : Reflect.get(target, name, receiver);
            },
            set: function (target, name, value, receiver) {
                return typeof name === 'string' ? write(name, value) : Reflect.set(target, name, value, receiver);
            },
            defineProperty: function (target, name, descriptor) {
                return typeof name === 'string' ? write(name, descriptor.value) : Reflect.defineProperty(target, name, descriptor);
            },
            has: function (target, name) { return attributeOf(name) !== null || name in target; },
            deleteProperty: function (target, name) {
                var attribute = attributeOf(name);
                if (attribute !== null) element.removeAttribute(attribute);
                return true;
            },
            ownKeys: function () {
                return (element.attributes || []).map(function (a) { return a.nodeName; }).filter(function (n) {
                    return n.slice(0, 5) === 'data-' && !/[A-Z]/.test(n);
                }).map(datasetName);
            },
            getOwnPropertyDescriptor: function (target, name) {
                var attribute = attributeOf(name);
                if (attribute === null) return undefined;
                return { value: element.getAttribute(attribute), writable: true, enumerable: true, configurable: true };
            }
        });
    }
    defineGetter(ElementProto, 'dataset', function () {
        var dataset = makeDataset(this);
        Object.defineProperty(this, 'dataset', { value: dataset, configurable: true });
        return dataset;
    });

    // Elements the script makes itself (images, sounds) keep their attributes
    // in a list of their own, in the page elements' shape, so that dataset
    // works on them as on the page's elements. `reflected(name)` gives the
    // { get, set } of a name that is a property of the element (an image's
    // src), or null: such a name reads the property, and setting it sets the
    // property too. It is called with the lower-cased name and the name as
    // given.
    function keepAttributes(proto, reflected) {
        function list(element) {
            if (!Object.prototype.hasOwnProperty.call(element, '__attributeList')) {
                Object.defineProperty(element, '__attributeList', { value: [], configurable: true });
            }
            return element.__attributeList;
        }
        function find(element, name) {
            var l = list(element);
            for (var i = 0; i < l.length; i++) if (l[i].nodeName === name) return i;
            return -1;
        }
        proto.setAttribute = function (given, value) {
            var name = String(given).toLowerCase();
            var i = find(this, name);
            if (i >= 0) list(this)[i].nodeValue = String(value);
            else list(this).push({ nodeName: name, nodeValue: String(value) });
            var property = reflected(name, String(given));
            if (property && property.set) property.set.call(this, value);
        };
        proto.getAttribute = function (given) {
            var name = String(given).toLowerCase();
            var property = reflected(name, String(given));
            if (property && property.get) return property.get.call(this);
            var i = find(this, name);
            return i >= 0 ? list(this)[i].nodeValue : null;
        };
        proto.hasAttribute = function (name) { return this.getAttribute(name) !== null; };
        proto.removeAttribute = function (name) {
            var i = find(this, String(name).toLowerCase());
            if (i >= 0) list(this).splice(i, 1);
        };
        Object.defineProperty(proto, 'attributes', {
            configurable: true,
            get: function () {
                return list(this).map(function (a) { return { nodeName: a.nodeName, nodeValue: a.nodeValue }; });
            }
        });
        Object.defineProperty(proto, 'dataset', {
            configurable: true,
            get: function () {
                var dataset = makeDataset(this);
                Object.defineProperty(this, 'dataset', { value: dataset, configurable: true });
                return dataset;
            }
        });
    }
