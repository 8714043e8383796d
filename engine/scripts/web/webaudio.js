    // takes: Event, domError, dispatch, makeEventTarget, native, transferListOf, window
    // gives: AudioContext
    // Web Audio -------------------------------------------------------------------
    // The page's objects over the engine's audio graph (nimbo_native.WebAudioGraph):
    // checks and errors here, sound on the graph's own thread. A node is a
    // number on the graph; what the page lets go of is dropped there once
    // it is silent.
    var NativeGraph = native.WebAudioGraph;
    // The page's graph changes are handed over at its microtask checkpoint,
    // with the built-ins as they were before any page script ran.
    var settled = Promise.resolve();
    var promiseThen = Promise.prototype.then;
    var KIND = {
        source: 1, gain: 2, oscillator: 3, constant: 4, stereoPanner: 5, biquad: 6, delay: 7, analyser: 8,
        splitter: 9, merger: 10, waveShaper: 11, iir: 12, compressor: 13, convolver: 14, panner: 15, listener: 16,
        scriptProcessor: 17, mediaElement: 18, worklet: 19
    };
    var FLOAT_MAX = 3.4028234663852886e38;
    var released = typeof FinalizationRegistry === 'function'
        ? new FinalizationRegistry(function (held) { held.graph.drop(held.id); }) : null;
    function later(fn) { window.setTimeout(fn, 0); }
    function finite(value, what) {
        var n = Number(value);
        if (!isFinite(n)) throw new TypeError(what + ' is not a finite number');
        return n;
    }
    function defineGetters(proto, names) {
        Object.keys(names).forEach(function (name) {
            Object.defineProperty(proto, name, { get: names[name], configurable: true, enumerable: true });
        });
    }
    function inherit(Child, Parent) {
        Child.prototype = Object.create(Parent.prototype, {
            constructor: { value: Child, writable: true, configurable: true }
        });
        Object.setPrototypeOf(Child, Parent);
    }
    function checkContext(context) {
        if (!(context instanceof BaseAudioContext)) throw new TypeError('the first argument is not a BaseAudioContext');
    }
    function enumValue(value, allowed) { return allowed.indexOf(String(value)) >= 0 ? String(value) : null; }
    // An attribute of a fixed set of words: others are ignored, as
    // browsers ignore them; the node hears the new word by `send`, by
    // default as text under the attribute's name.
    function enumAttribute(proto, name, allowed, send) {
        Object.defineProperty(proto, name, {
            get: function () { return this['_' + name]; },
            set: function (v) {
                var value = enumValue(v, allowed);
                if (!value) return;
                this['_' + name] = value;
                if (send) send(this, value);
                else this._graph.setText(this._id, name, value);
            },
            configurable: true, enumerable: true
        });
    }

    // AudioBuffer -------------------------------------------------------------------
    function AudioBuffer(options) {
        if (!(this instanceof AudioBuffer)) throw new TypeError("Failed to construct 'AudioBuffer'");
        if (options === null || typeof options !== 'object') throw new TypeError('AudioBufferOptions is required');
        if (options.length === undefined) throw new TypeError("required member length is undefined");
        if (options.sampleRate === undefined) throw new TypeError("required member sampleRate is undefined");
        var channels = options.numberOfChannels === undefined ? 1 : Number(options.numberOfChannels) >>> 0;
        var length = Number(options.length) >>> 0;
        var rate = finite(options.sampleRate, 'sampleRate');
        if (channels < 1 || channels > 32) throw domError('NotSupportedError', 'numberOfChannels ' + channels + ' is outside [1, 32]');
        if (length < 1) throw domError('NotSupportedError', 'length must be at least 1');
        if (!(rate >= 3000 && rate <= 768000)) throw domError('NotSupportedError', 'sampleRate ' + rate + ' is outside [3000, 768000]');
        var data = [];
        for (var c = 0; c < channels; c++) data.push(new Float32Array(length));
        initBuffer(this, data, rate);
    }
    function initBuffer(buffer, data, rate) {
        Object.defineProperty(buffer, '_data', { value: data, writable: true });
        Object.defineProperty(buffer, '_rate', { value: rate, writable: true });
    }
    function bufferOf(data, rate) {
        var buffer = Object.create(AudioBuffer.prototype);
        initBuffer(buffer, data, rate);
        return buffer;
    }
    defineGetters(AudioBuffer.prototype, {
        sampleRate: function () { return this._rate; },
        length: function () { return this._data[0].length; },
        duration: function () { return this._data[0].length / this._rate; },
        numberOfChannels: function () { return this._data.length; }
    });
    AudioBuffer.prototype.getChannelData = function (channel) {
        var c = Number(channel) >>> 0;
        if (c >= this._data.length) throw domError('IndexSizeError', 'channel index ' + channel + ' is out of range');
        return this._data[c];
    };
    function copyArgs(buffer, array, channel, start) {
        if (!(array instanceof Float32Array)) throw new TypeError('the first argument is not a Float32Array');
        // A view on shared memory (a shared WebAssembly memory) is refused,
        // as the interface takes only unshared arrays.
        if (Object.prototype.toString.call(array.buffer) === '[object SharedArrayBuffer]')
            throw new TypeError('The provided ArrayBufferView value must not be shared.');
        var c = Number(channel) >>> 0;
        if (c >= buffer._data.length || Number(channel) < 0) throw domError('IndexSizeError', 'channel index ' + channel + ' is out of range');
        return { data: buffer._data[c], start: start === undefined ? 0 : Number(start) >>> 0 };
    }
    AudioBuffer.prototype.copyFromChannel = function (destination, channel, start) {
        var a = copyArgs(this, destination, channel, start);
        if (a.start < a.data.length) destination.set(a.data.subarray(a.start, a.start + destination.length));
    };
    AudioBuffer.prototype.copyToChannel = function (source, channel, start) {
        var a = copyArgs(this, source, channel, start);
        if (a.start < a.data.length) a.data.set(source.subarray(0, a.data.length - a.start), a.start);
    };

    // AudioParam -------------------------------------------------------------------
    function AudioParam() { throw new TypeError('Illegal constructor'); }
    function makeParam(node, index, def, min, max, rate, fixedRate) {
        var p = Object.create(AudioParam.prototype);
        p._node = node;
        p._index = index;
        p._default = def;
        p._min = min;
        p._max = max;
        p._value = def;
        p._setFrame = -1;
        p._rate = rate;
        p._fixedRate = !!fixedRate;
        p._events = [];
        return p;
    }
    function paramNow(p) { return p._node.context.currentTime; }
    defineGetters(AudioParam.prototype, {
        defaultValue: function () { return this._default; },
        minValue: function () { return this._min; },
        maxValue: function () { return this._max; }
    });
    Object.defineProperty(AudioParam.prototype, 'value', {
        // What the page set last, or, where automation runs and has rendered
        // since, its value at the last frame rendered (as Chromium answers).
        get: function () {
            var v = this._value;
            if (this._events.length) {
                var tap = this._node._graph.paramTap(this._node._id, this._index);
                if (tap && tap[1] > this._setFrame) v = tap[0];
            }
            return Math.min(Math.max(v, this._min), this._max);
        },
        set: function (v) {
            var n = Math.fround(finite(v, 'value'));
            this._value = n;
            var context = this._node.context;
            this._setFrame = Math.round(context.currentTime * context.sampleRate);
            var graph = this._node._graph;
            graph.setParam(this._node._id, this._index, n);
            if (this._events.length) this.setValueAtTime(n, paramNow(this));
        },
        configurable: true, enumerable: true
    });
    Object.defineProperty(AudioParam.prototype, 'automationRate', {
        get: function () { return this._rate; },
        set: function (v) {
            var rate = enumValue(v, ['a-rate', 'k-rate']);
            if (!rate) return;
            if (this._fixedRate && rate !== this._rate) throw domError('InvalidStateError', 'the automation rate of this parameter cannot change');
            this._rate = rate;
            this._node._graph.setParam(this._node._id, this._index, this._value, rate === 'a-rate');
        },
        configurable: true, enumerable: true
    });
    function addEvent(param, type, time, value, timeConstant, duration, curve) {
        // A new event may not fall inside a value curve, nor a curve over events.
        var end = type === 4 ? time + duration : time;
        for (var i = 0; i < param._events.length; i++) {
            var e = param._events[i];
            // A curve's end may meet the next event's time.
            if (e.type === 4 && time >= e.time && time < e.time + e.duration)
                throw domError('NotSupportedError', 'the event overlaps a value curve');
            if (type === 4 && e.time > time && e.time < end)
                throw domError('NotSupportedError', 'the value curve overlaps an event');
        }
        param._events.push({ type: type, time: time, duration: duration || 0 });
        param._node._graph.paramEvent(param._node._id, param._index, type, time, value, timeConstant || 0,
            duration || 0, paramNow(param), curve || null);
        return param;
    }
    function checkTime(time, what) {
        var t = finite(time, what || 'time');
        if (t < 0) throw new RangeError((what || 'time') + ' must not be negative');
        return t;
    }
    AudioParam.prototype.setValueAtTime = function (value, time) {
        var v = finite(value, 'value');
        return addEvent(this, 0, checkTime(time, 'startTime'), v);
    };
    AudioParam.prototype.linearRampToValueAtTime = function (value, time) {
        var v = finite(value, 'value');
        return addEvent(this, 1, checkTime(time, 'endTime'), v);
    };
    AudioParam.prototype.exponentialRampToValueAtTime = function (value, time) {
        var v = finite(value, 'value');
        if (Math.fround(v) === 0) throw new RangeError('the value must not be zero');
        return addEvent(this, 2, checkTime(time, 'endTime'), v);
    };
    AudioParam.prototype.setTargetAtTime = function (target, time, timeConstant) {
        var v = finite(target, 'target');
        var t = checkTime(time, 'startTime');
        var tc = finite(timeConstant, 'timeConstant');
        if (tc < 0) throw new RangeError('timeConstant must not be negative');
        return addEvent(this, 3, t, v, tc);
    };
    AudioParam.prototype.setValueCurveAtTime = function (values, time, duration) {
        var curve = Float32Array.from(values, function (x) { return finite(x, 'a curve value'); });
        var t = checkTime(time, 'startTime');
        var d = finite(duration, 'duration');
        if (!(d > 0)) throw new RangeError('duration must be positive');
        if (curve.length < 2) throw domError('InvalidStateError', 'the curve needs at least two values');
        return addEvent(this, 4, t, curve[0], 0, d, curve);
    };
    AudioParam.prototype.cancelScheduledValues = function (time) {
        var t = checkTime(time, 'cancelTime');
        // A value curve under way at the cancel time is cancelled with the
        // events after it.
        this._events = this._events.filter(function (e) {
            return e.time < t && !(e.type === 4 && e.time + e.duration > t);
        });
        this._node._graph.cancelParam(this._node._id, this._index, t, false);
        return this;
    };
    AudioParam.prototype.cancelAndHoldAtTime = function (time) {
        var t = checkTime(time, 'cancelTime');
        this._events = this._events.filter(function (e) { return e.time < t; });
        // A curve under way ends at the held value: later events may follow it.
        this._events.forEach(function (e) {
            if (e.type === 4 && e.time + e.duration > t) e.duration = t - e.time;
        });
        this._events.push({ type: 0, time: t, duration: 0 });
        this._node._graph.cancelParam(this._node._id, this._index, t, true);
        return this;
    };

    // AudioNode -------------------------------------------------------------------
    function AudioNode() { throw new TypeError('Illegal constructor'); }
    makeEventTarget(AudioNode.prototype);
    var MODES = ['max', 'clamped-max', 'explicit'];
    var INTERPRETATIONS = ['speakers', 'discrete'];
    function initNode(node, context, kind, inputs, outputs, channels) {
        checkContext(context);
        Object.defineProperty(node, '_context', { value: context });
        Object.defineProperty(node, '_graph', { value: context._graph });
        Object.defineProperty(node, '_id', { value: kind === 0 ? 0 : ++context._lastId });
        node._inputs = inputs;
        node._outputs = outputs;
        node._channelCount = channels.count;
        node._mode = channels.mode;
        node._interpretation = channels.interpretation;
        node._links = [];
        if (kind) {
            context._graph.createNode(node._id, kind, inputs, outputs);
            if (released) released.register(node, { graph: context._graph, id: node._id });
        }
        node._sendChannels();
    }
    // The page's channel options, checked as the node's own setters check them.
    function applyChannelOptions(node, options) {
        if (!options) return;
        if (options.channelCount !== undefined) node.channelCount = options.channelCount;
        if (options.channelCountMode !== undefined) {
            if (!enumValue(options.channelCountMode, MODES)) throw new TypeError('invalid channelCountMode');
            node.channelCountMode = options.channelCountMode;
        }
        if (options.channelInterpretation !== undefined) {
            if (!enumValue(options.channelInterpretation, INTERPRETATIONS)) throw new TypeError('invalid channelInterpretation');
            node.channelInterpretation = options.channelInterpretation;
        }
    }
    AudioNode.prototype._sendChannels = function () {
        if (this._id === 0 && !this._context._graph) return;
        this._graph.setChannels(this._id, this._channelCount, MODES.indexOf(this._mode),
            this._interpretation === 'speakers');
    };
    AudioNode.prototype._checkChannelCount = function (n) {
        if (n < 1 || n > 32) throw domError('NotSupportedError', 'channelCount ' + n + ' is outside [1, 32]');
    };
    AudioNode.prototype._checkMode = function () {};
    defineGetters(AudioNode.prototype, {
        context: function () { return this._context; },
        numberOfInputs: function () { return this._inputs; },
        numberOfOutputs: function () { return this._outputs; }
    });
    Object.defineProperty(AudioNode.prototype, 'channelCount', {
        get: function () { return this._channelCount; },
        set: function (v) {
            var n = Number(v) >>> 0;
            this._checkChannelCount(n);
            this._channelCount = n;
            this._sendChannels();
        },
        configurable: true, enumerable: true
    });
    Object.defineProperty(AudioNode.prototype, 'channelCountMode', {
        get: function () { return this._mode; },
        set: function (v) {
            var mode = enumValue(v, MODES);
            if (!mode) return;
            this._checkMode(mode);
            this._mode = mode;
            this._sendChannels();
        },
        configurable: true, enumerable: true
    });
    Object.defineProperty(AudioNode.prototype, 'channelInterpretation', {
        get: function () { return this._interpretation; },
        set: function (v) {
            var value = enumValue(v, INTERPRETATIONS);
            if (!value) return;
            this._checkInterpretation(value);
            this._interpretation = value;
            this._sendChannels();
        },
        configurable: true, enumerable: true
    });
    AudioNode.prototype._checkInterpretation = function () {};
    AudioNode.prototype.connect = function (destination, output, input) {
        var out = output === undefined ? 0 : Number(output) >>> 0;
        if (destination instanceof AudioParam) {
            if (destination._node._context !== this._context) throw domError('InvalidAccessError', 'the parameter belongs to another context');
            if (out >= this._outputs) throw domError('IndexSizeError', 'output ' + output + ' is out of range');
            this._links.push({ to: destination._node, output: out, input: -1, param: destination });
            this._graph.connect(this._id, out, destination._node._id, -1, destination._index);
            return undefined;
        }
        if (!(destination instanceof AudioNode)) throw new TypeError('the destination is not an AudioNode or AudioParam');
        if (destination._context !== this._context) throw domError('InvalidAccessError', 'the destination belongs to another context');
        var inp = input === undefined ? 0 : Number(input) >>> 0;
        if (out >= this._outputs) throw domError('IndexSizeError', 'output ' + output + ' is out of range');
        if (inp >= destination._inputs) throw domError('IndexSizeError', 'input ' + input + ' is out of range');
        this._links.push({ to: destination, output: out, input: inp, param: null });
        this._graph.connect(this._id, out, destination._id, inp);
        return destination;
    };
    AudioNode.prototype.disconnect = function (target, output, input) {
        var links = this._links, self = this;
        function drop(match) {
            var kept = links.filter(function (l) { return !match(l); });
            var gone = links.length - kept.length;
            self._links = links = kept;
            return gone;
        }
        if (target === undefined) {
            drop(function () { return true; });
            this._graph.disconnect(this._id, -1, -1, -1, -1);
            return;
        }
        if (typeof target === 'number') {
            var o = target >>> 0;
            if (o >= this._outputs || target < 0) throw domError('IndexSizeError', 'output ' + target + ' is out of range');
            drop(function (l) { return l.output === o; });
            this._graph.disconnect(this._id, o, -1, -1, -1);
            return;
        }
        var isParam = target instanceof AudioParam;
        if (!isParam && !(target instanceof AudioNode)) throw new TypeError('not an AudioNode or AudioParam');
        var out = output === undefined ? -1 : Number(output) >>> 0;
        if (output !== undefined && out >= this._outputs) throw domError('IndexSizeError', 'output ' + output + ' is out of range');
        var inp = input === undefined ? -1 : Number(input) >>> 0;
        if (input !== undefined && !isParam && inp >= target._inputs) throw domError('IndexSizeError', 'input ' + input + ' is out of range');
        var gone = drop(function (l) {
            if (isParam ? l.param !== target : (l.to !== target || l.param)) return false;
            return (out < 0 || l.output === out) && (inp < 0 || l.input === inp);
        });
        if (!gone) throw domError('InvalidAccessError', 'the node is not connected to the given destination');
        if (isParam)
            this._graph.disconnect(this._id, out, target._node._id, -1, target._index);
        else
            this._graph.disconnect(this._id, out, target._id, inp, -1);
    };
    function nodeClass(name, make) {
        var C = function (context, options) {
            if (!(this instanceof C)) throw new TypeError("Failed to construct '" + name + "': use 'new'");
            // A dictionary: null and undefined are both the empty one.
            if (options !== undefined && options !== null && typeof options !== 'object')
                throw new TypeError('the options are not an object');
            make.call(this, context, options || {});
        };
        Object.defineProperty(C, 'name', { value: name });
        return C;
    }
    function optionOr(options, name, def) {
        return options[name] === undefined ? def : options[name];
    }

    // The destination.
    function AudioDestinationNode() { throw new TypeError('Illegal constructor'); }
    inherit(AudioDestinationNode, AudioNode);
    defineGetters(AudioDestinationNode.prototype, {
        maxChannelCount: function () { return this._maxChannels; }
    });
    AudioDestinationNode.prototype._checkChannelCount = function (n) {
        if (n < 1 || n > this._maxChannels)
            throw domError(this._offline ? 'InvalidStateError' : n < 1 ? 'NotSupportedError' : 'IndexSizeError',
                'channelCount ' + n + ' is not allowed');
        if (this._offline && n !== this._channelCount) throw domError('InvalidStateError', 'the channel count of an offline destination is fixed');
    };

    // Scheduled sources.
    function AudioScheduledSourceNode() { throw new TypeError('Illegal constructor'); }
    inherit(AudioScheduledSourceNode, AudioNode);
    AudioScheduledSourceNode.prototype.start = function (when) {
        if (this._started) throw domError('InvalidStateError', 'start was called before');
        var t = when === undefined ? 0 : checkTime(when, 'when');
        this._started = true;
        this._beforeStart.apply(this, arguments);
        this._context._playing[this._id] = this;
        this._graph.setNumber(this._id, 'start', t);
    };
    AudioScheduledSourceNode.prototype._beforeStart = function () {};
    AudioScheduledSourceNode.prototype.stop = function (when) {
        if (!this._started) throw domError('InvalidStateError', 'stop before start');
        var t = when === undefined ? 0 : checkTime(when, 'when');
        this._graph.setNumber(this._id, 'stop', t);
    };

    var AudioBufferSourceNode = nodeClass('AudioBufferSourceNode', function (context, options) {
        initNode(this, context, KIND.source, 0, 1, { count: 2, mode: 'max', interpretation: 'speakers' });
        this.playbackRate = makeParam(this, 0, 1, -3.4028234663852886e38, 3.4028234663852886e38, 'k-rate', true);
        this.detune = makeParam(this, 1, 0, -3.4028234663852886e38, 3.4028234663852886e38, 'k-rate', true);
        this._buffer = null;
        this._loop = false;
        this._loopStart = 0;
        this._loopEnd = 0;
        if (options.playbackRate !== undefined) this.playbackRate.value = options.playbackRate;
        if (options.detune !== undefined) this.detune.value = options.detune;
        if (options.loop !== undefined) this.loop = options.loop;
        if (options.loopStart !== undefined) this.loopStart = options.loopStart;
        if (options.loopEnd !== undefined) this.loopEnd = options.loopEnd;
        if (options.buffer !== undefined) this.buffer = options.buffer;
    });
    inherit(AudioBufferSourceNode, AudioScheduledSourceNode);
    Object.defineProperty(AudioBufferSourceNode.prototype, 'buffer', {
        get: function () { return this._buffer; },
        set: function (b) {
            if (b !== null && !(b instanceof AudioBuffer)) throw new TypeError('not an AudioBuffer');
            // Once a buffer was given, no other may be (null in between
            // does not undo it).
            if (b && this._bufferGiven) throw domError('InvalidStateError', 'the buffer was set before');
            if (b) this._bufferGiven = true;
            this._buffer = b;
            if (b && this._started) this._sendBuffer();
        },
        configurable: true, enumerable: true
    });
    AudioBufferSourceNode.prototype._sendBuffer = function () {
        var b = this._buffer;
        this._graph.setBuffer(this._id, b ? b._data : null, b ? b._rate : 0);
    };
    [['loop', function (v) { return !!v; }], ['loopStart', Number], ['loopEnd', Number]].forEach(function (pair) {
        var name = pair[0], convert = pair[1];
        Object.defineProperty(AudioBufferSourceNode.prototype, name, {
            get: function () { return this['_' + name]; },
            set: function (v) {
                var value = convert(v);
                if (name !== 'loop') finite(value, name);
                this['_' + name] = value;
                this._graph.setNumber(this._id, name, Number(value));
            },
            configurable: true, enumerable: true
        });
    });
    AudioBufferSourceNode.prototype._beforeStart = function (when, offset, duration) {
        if (offset !== undefined && checkTime(offset, 'offset') >= 0) this._graph.setNumber(this._id, 'offset', Number(offset));
        if (duration !== undefined && checkTime(duration, 'duration') >= 0) this._graph.setNumber(this._id, 'duration', Number(duration));
        if (this._buffer) this._sendBuffer();
    };
    AudioBufferSourceNode.prototype.start = function (when, offset, duration) {
        if (offset !== undefined) checkTime(offset, 'offset');
        if (duration !== undefined) checkTime(duration, 'duration');
        return AudioScheduledSourceNode.prototype.start.apply(this, arguments);
    };

    var OSC_TYPES = ['sine', 'square', 'sawtooth', 'triangle', 'custom'];
    var OscillatorNode = nodeClass('OscillatorNode', function (context, options) {
        initNode(this, context, KIND.oscillator, 0, 1, { count: 2, mode: 'max', interpretation: 'speakers' });
        applyChannelOptions(this, options);
        var nyquist = context.sampleRate / 2;
        this.frequency = makeParam(this, 0, 440, -nyquist, nyquist, 'a-rate');
        this.detune = makeParam(this, 1, 0, -153600, 153600, 'a-rate');
        this._type = 'sine';
        var type = optionOr(options, 'type', 'sine');
        if (!enumValue(type, OSC_TYPES)) throw new TypeError('invalid oscillator type');
        // A member of type PeriodicWave: null is not one.
        if (options.periodicWave === null) throw new TypeError("Failed to construct 'OscillatorNode': member periodicWave is not of type PeriodicWave.");
        if (type === 'custom' && !options.periodicWave) throw domError('InvalidStateError', "a custom oscillator needs a periodicWave");
        if (options.frequency !== undefined) this.frequency.value = options.frequency;
        if (options.detune !== undefined) this.detune.value = options.detune;
        if (options.periodicWave) this.setPeriodicWave(options.periodicWave);
        else this.type = type;
    });
    inherit(OscillatorNode, AudioScheduledSourceNode);
    Object.defineProperty(OscillatorNode.prototype, 'type', {
        get: function () { return this._type; },
        set: function (v) {
            var type = enumValue(v, OSC_TYPES);
            if (!type) return;
            if (type === 'custom') throw domError('InvalidStateError', "the type 'custom' is set by setPeriodicWave");
            this._type = type;
            this._graph.setText(this._id, 'type', type);
        },
        configurable: true, enumerable: true
    });
    OscillatorNode.prototype.setPeriodicWave = function (wave) {
        if (!(wave instanceof PeriodicWave)) throw new TypeError('not a PeriodicWave');
        this._type = 'custom';
        this._graph.setWave(this._id, wave._real, wave._imag, !wave._disable);
    };

    function PeriodicWave(context, options) {
        if (!(this instanceof PeriodicWave)) throw new TypeError("Failed to construct 'PeriodicWave'");
        checkContext(context);
        options = options || {};
        var real = options.real, imag = options.imag;
        if (real !== undefined && imag !== undefined && real.length !== imag.length)
            throw domError('IndexSizeError', 'real and imag differ in length');
        var n = real !== undefined ? real.length : imag !== undefined ? imag.length : 2;
        if (n < 2) throw domError('IndexSizeError', 'at least two terms are needed');
        this._real = new Float32Array(n);
        this._imag = new Float32Array(n);
        if (real !== undefined) this._real.set(real);
        if (imag !== undefined) this._imag.set(imag);
        else if (real === undefined) this._imag[1] = 1;
        this._disable = !!options.disableNormalization;
    }

    var ConstantSourceNode = nodeClass('ConstantSourceNode', function (context, options) {
        initNode(this, context, KIND.constant, 0, 1, { count: 2, mode: 'max', interpretation: 'speakers' });
        this.offset = makeParam(this, 0, 1, -3.4028234663852886e38, 3.4028234663852886e38, 'a-rate');
        if (options.offset !== undefined) this.offset.value = options.offset;
    });
    inherit(ConstantSourceNode, AudioScheduledSourceNode);

    var GainNode = nodeClass('GainNode', function (context, options) {
        initNode(this, context, KIND.gain, 1, 1, { count: 2, mode: 'max', interpretation: 'speakers' });
        this.gain = makeParam(this, 0, 1, -3.4028234663852886e38, 3.4028234663852886e38, 'a-rate');
        applyChannelOptions(this, options);
        if (options.gain !== undefined) this.gain.value = options.gain;
    });
    inherit(GainNode, AudioNode);

    var StereoPannerNode = nodeClass('StereoPannerNode', function (context, options) {
        initNode(this, context, KIND.stereoPanner, 1, 1, { count: 2, mode: 'clamped-max', interpretation: 'speakers' });
        this.pan = makeParam(this, 0, 0, -1, 1, 'a-rate');
        applyChannelOptions(this, options);
        if (options.pan !== undefined) this.pan.value = options.pan;
    });
    inherit(StereoPannerNode, AudioNode);
    StereoPannerNode.prototype._checkChannelCount = function (n) {
        if (n < 1 || n > 2) throw domError('NotSupportedError', 'channelCount ' + n + ' is outside [1, 2]');
    };
    StereoPannerNode.prototype._checkMode = function (mode) {
        if (mode === 'max') throw domError('NotSupportedError', "channelCountMode 'max' is not allowed");
    };

    // A filter's response H(z) = sum b[k] z^-k / sum a[k] z^-k on the unit
    // circle, at each frequency in Hz; NaN outside [0, Nyquist].
    function frequencyResponse(nyquist, b, a, frequencies, magnitudes, phases) {
        if (!(frequencies instanceof Float32Array) || !(magnitudes instanceof Float32Array) || !(phases instanceof Float32Array))
            throw new TypeError('the arguments must be Float32Arrays');
        if (magnitudes.length !== frequencies.length || phases.length !== frequencies.length)
            throw domError('InvalidAccessError', 'the arrays differ in length');
        for (var i = 0; i < frequencies.length; i++) {
            var f = frequencies[i] / nyquist;
            if (!(f >= 0 && f <= 1)) {
                magnitudes[i] = NaN;
                phases[i] = NaN;
                continue;
            }
            var w = Math.PI * f, nr = 0, ni = 0, dr = 0, di = 0;
            for (var k = 0; k < b.length; k++) { nr += b[k] * Math.cos(k * w); ni -= b[k] * Math.sin(k * w); }
            for (k = 0; k < a.length; k++) { dr += a[k] * Math.cos(k * w); di -= a[k] * Math.sin(k * w); }
            var d = dr * dr + di * di;
            var hr = (nr * dr + ni * di) / d, hi = (ni * dr - nr * di) / d;
            magnitudes[i] = Math.sqrt(hr * hr + hi * hi);
            phases[i] = Math.atan2(hi, hr);
        }
    }

    var BIQUAD_TYPES = ['lowpass', 'highpass', 'bandpass', 'lowshelf', 'highshelf', 'peaking', 'notch', 'allpass'];
    var BiquadFilterNode = nodeClass('BiquadFilterNode', function (context, options) {
        initNode(this, context, KIND.biquad, 1, 1, { count: 2, mode: 'max', interpretation: 'speakers' });
        var nyquist = context.sampleRate / 2;
        this.frequency = makeParam(this, 0, 350, 0, nyquist, 'a-rate');
        this.detune = makeParam(this, 1, 0, -153600, 153600, 'a-rate');
        this.Q = makeParam(this, 2, 1, -3.4028234663852886e38, 3.4028234663852886e38, 'a-rate');
        this.gain = makeParam(this, 3, 0, -3.4028234663852886e38, 1541.273681640625, 'a-rate');
        this._type = 'lowpass';
        applyChannelOptions(this, options);
        if (options.type !== undefined) {
            if (!enumValue(options.type, BIQUAD_TYPES)) throw new TypeError('invalid filter type');
            this.type = options.type;
        }
        ['frequency', 'detune', 'Q', 'gain'].forEach(function (name) {
            if (options[name] !== undefined) this[name].value = options[name];
        }, this);
    });
    inherit(BiquadFilterNode, AudioNode);
    enumAttribute(BiquadFilterNode.prototype, 'type', BIQUAD_TYPES, function (node, type) {
        node._graph.setNumber(node._id, 'type', BIQUAD_TYPES.indexOf(type));
    });
    BiquadFilterNode.prototype.getFrequencyResponse = function (frequencies, magnitudes, phases) {
        var rate = this._context.sampleRate;
        var k = this._graph.biquadCoefficients(BIQUAD_TYPES.indexOf(this._type), rate, this.frequency.value,
            this.Q.value, this.gain.value, this.detune.value);
        frequencyResponse(rate / 2, [k[0], k[1], k[2]], [1, k[3], k[4]], frequencies, magnitudes, phases);
    };

    var DelayNode = nodeClass('DelayNode', function (context, options) {
        var max = optionOr(options, 'maxDelayTime', 1);
        finite(max, 'maxDelayTime');
        if (!(max > 0 && max < 180)) throw domError('NotSupportedError', 'maxDelayTime ' + max + ' is outside (0, 180)');
        initNode(this, context, KIND.delay, 1, 1, { count: 2, mode: 'max', interpretation: 'speakers' });
        this.delayTime = makeParam(this, 0, 0, 0, max, 'a-rate');
        this._graph.setNumber(this._id, 'maxDelayTime', max);
        applyChannelOptions(this, options);
        if (options.delayTime !== undefined) this.delayTime.value = options.delayTime;
    });
    inherit(DelayNode, AudioNode);

    var AnalyserNode = nodeClass('AnalyserNode', function (context, options) {
        initNode(this, context, KIND.analyser, 1, 1, { count: 2, mode: 'max', interpretation: 'speakers' });
        this._fftSize = 2048;
        this._min = -100;
        this._max = -30;
        this._smoothing = 0.8;
        this._smoothed = null;
        applyChannelOptions(this, options);
        if (options.fftSize !== undefined) this.fftSize = options.fftSize;
        var min = optionOr(options, 'minDecibels', -100), max = optionOr(options, 'maxDecibels', -30);
        if (!(Number(min) < Number(max))) throw domError('IndexSizeError', 'minDecibels must be below maxDecibels');
        this._min = Number(min);
        this._max = Number(max);
        if (options.smoothingTimeConstant !== undefined) this.smoothingTimeConstant = options.smoothingTimeConstant;
    });
    inherit(AnalyserNode, AudioNode);
    Object.defineProperty(AnalyserNode.prototype, 'fftSize', {
        get: function () { return this._fftSize; },
        set: function (v) {
            var n = Number(v) >>> 0;
            if (n < 32 || n > 32768 || (n & (n - 1))) throw domError('IndexSizeError', 'fftSize ' + v + ' is not a power of two in [32, 32768]');
            this._fftSize = n;
            this._smoothed = null;
        },
        configurable: true, enumerable: true
    });
    defineGetters(AnalyserNode.prototype, { frequencyBinCount: function () { return this._fftSize / 2; } });
    Object.defineProperty(AnalyserNode.prototype, 'minDecibels', {
        get: function () { return this._min; },
        set: function (v) {
            var n = finite(v, 'minDecibels');
            if (n >= this._max) throw domError('IndexSizeError', 'minDecibels must be below maxDecibels');
            this._min = n;
        },
        configurable: true, enumerable: true
    });
    Object.defineProperty(AnalyserNode.prototype, 'maxDecibels', {
        get: function () { return this._max; },
        set: function (v) {
            var n = finite(v, 'maxDecibels');
            if (n <= this._min) throw domError('IndexSizeError', 'maxDecibels must be above minDecibels');
            this._max = n;
        },
        configurable: true, enumerable: true
    });
    Object.defineProperty(AnalyserNode.prototype, 'smoothingTimeConstant', {
        get: function () { return this._smoothing; },
        set: function (v) {
            var n = finite(v, 'smoothingTimeConstant');
            if (n < 0 || n > 1) throw domError('IndexSizeError', 'smoothingTimeConstant is outside [0, 1]');
            this._smoothing = n;
        },
        configurable: true, enumerable: true
    });
    AnalyserNode.prototype._window = function () {
        var w = new Float32Array(this._fftSize);
        this._graph.analyserWindow(this._id, w);
        return w;
    };
    AnalyserNode.prototype._spectrum = function () {
        // Computed once per rendering quantum, as a browser does.
        var frame = Math.floor(this._context.currentTime * this._context.sampleRate / 128);
        if (this._spectrumFrame === frame && this._smoothed && this._smoothed.length === this._fftSize / 2) return this._smoothed;
        this._spectrumFrame = frame;
        var magnitudes = new Float32Array(this._fftSize / 2);
        this._graph.spectrum(this._window(), magnitudes);
        if (!this._smoothed || this._smoothed.length !== magnitudes.length) this._smoothed = new Float32Array(magnitudes.length);
        var k = this._smoothing, s = this._smoothed;
        for (var i = 0; i < s.length; i++) {
            var v = k * s[i] + (1 - k) * magnitudes[i];
            s[i] = isFinite(v) ? v : 0;
        }
        return s;
    };
    AnalyserNode.prototype.getFloatFrequencyData = function (array) {
        if (!(array instanceof Float32Array)) throw new TypeError('not a Float32Array');
        var s = this._spectrum();
        for (var i = 0; i < array.length && i < s.length; i++) array[i] = 20 * Math.log10(s[i]);
    };
    AnalyserNode.prototype.getByteFrequencyData = function (array) {
        if (!(array instanceof Uint8Array)) throw new TypeError('not a Uint8Array');
        var s = this._spectrum(), range = this._max - this._min;
        for (var i = 0; i < array.length && i < s.length; i++) {
            var db = 20 * Math.log10(s[i]);
            array[i] = Math.max(0, Math.min(255, Math.floor(255 / range * (db - this._min))));
        }
    };
    AnalyserNode.prototype.getFloatTimeDomainData = function (array) {
        if (!(array instanceof Float32Array)) throw new TypeError('not a Float32Array');
        var w = this._window();
        array.set(w.subarray(0, Math.min(array.length, w.length)));
    };
    AnalyserNode.prototype.getByteTimeDomainData = function (array) {
        if (!(array instanceof Uint8Array)) throw new TypeError('not a Uint8Array');
        var w = this._window();
        for (var i = 0; i < array.length && i < w.length; i++)
            array[i] = Math.max(0, Math.min(255, Math.floor(128 * (w[i] + 1))));
    };

    var ChannelSplitterNode = nodeClass('ChannelSplitterNode', function (context, options) {
        var n = Number(optionOr(options, 'numberOfOutputs', 6)) >>> 0;
        if (n < 1 || n > 32) throw domError('IndexSizeError', 'numberOfOutputs ' + n + ' is outside [1, 32]');
        initNode(this, context, KIND.splitter, 1, n, { count: n, mode: 'explicit', interpretation: 'discrete' });
        applyChannelOptions(this, options);
    });
    inherit(ChannelSplitterNode, AudioNode);
    ChannelSplitterNode.prototype._checkChannelCount = function (n) {
        if (n !== this._outputs) throw domError('InvalidStateError', 'the channel count of a splitter is fixed');
    };
    ChannelSplitterNode.prototype._checkMode = function (mode) {
        if (mode !== 'explicit') throw domError('InvalidStateError', 'the channel count mode of a splitter is fixed');
    };
    ChannelSplitterNode.prototype._checkInterpretation = function (value) {
        if (value !== 'discrete') throw domError('InvalidStateError', 'the channel interpretation of a splitter is fixed');
    };

    var ChannelMergerNode = nodeClass('ChannelMergerNode', function (context, options) {
        var n = Number(optionOr(options, 'numberOfInputs', 6)) >>> 0;
        if (n < 1 || n > 32) throw domError('IndexSizeError', 'numberOfInputs ' + n + ' is outside [1, 32]');
        initNode(this, context, KIND.merger, n, 1, { count: 1, mode: 'explicit', interpretation: 'speakers' });
        applyChannelOptions(this, options);
    });
    inherit(ChannelMergerNode, AudioNode);
    ChannelMergerNode.prototype._checkChannelCount = function (n) {
        if (n !== 1) throw domError('InvalidStateError', 'the channel count of a merger is fixed');
    };
    ChannelMergerNode.prototype._checkMode = function (mode) {
        if (mode !== 'explicit') throw domError('InvalidStateError', 'the channel count mode of a merger is fixed');
    };


    // A float argument as the interfaces take it: finite once rounded.
    function floatArg(value, what) {
        var n = Math.fround(Number(value));
        if (!isFinite(n)) throw new TypeError(what + ' is not a finite float');
        return n;
    }
    // Nodes that take one or two channels and never 'max' (panner,
    // compressor, convolver).
    function upToStereo(C) {
        C.prototype._checkChannelCount = function (n) {
            if (n < 1 || n > 2) throw domError('NotSupportedError', 'channelCount ' + n + ' is outside [1, 2]');
        };
        C.prototype._checkMode = function (mode) {
            if (mode === 'max') throw domError('NotSupportedError', "channelCountMode 'max' is not allowed");
        };
    }

    var OVERSAMPLE = ['none', '2x', '4x'];
    var WaveShaperNode = nodeClass('WaveShaperNode', function (context, options) {
        initNode(this, context, KIND.waveShaper, 1, 1, { count: 2, mode: 'max', interpretation: 'speakers' });
        this._curve = null;
        this._oversample = 'none';
        applyChannelOptions(this, options);
        if (options.curve !== undefined && options.curve !== null) this.curve = Float32Array.from(options.curve);
        if (options.oversample !== undefined) {
            if (!enumValue(options.oversample, OVERSAMPLE)) throw new TypeError('invalid oversample');
            this.oversample = options.oversample;
        }
    });
    inherit(WaveShaperNode, AudioNode);
    Object.defineProperty(WaveShaperNode.prototype, 'curve', {
        get: function () { return this._curve; },
        set: function (v) {
            if (v !== null && !(v instanceof Float32Array)) throw new TypeError('the curve is not a Float32Array');
            if (v && v.length < 2) throw domError('InvalidStateError', 'the curve needs at least two values');
            // A copy: later writes to the page's array do not reach the sound.
            this._curve = v ? new Float32Array(v) : null;
            this._graph.setBuffer(this._id, v ? [new Float32Array(v)] : null, this._context.sampleRate);
        },
        configurable: true, enumerable: true
    });
    enumAttribute(WaveShaperNode.prototype, 'oversample', OVERSAMPLE);

    var IIRFilterNode = nodeClass('IIRFilterNode', function (context, options) {
        if (options.feedforward === undefined || options.feedback === undefined)
            throw new TypeError('feedforward and feedback are required');
        function coefficients(list, what) {
            var a = Array.from(list, function (x) { return finite(x, what + ' coefficient'); });
            if (a.length < 1 || a.length > 20) throw domError('NotSupportedError', what + ' must have 1 to 20 coefficients');
            return a;
        }
        var ff = coefficients(options.feedforward, 'feedforward');
        var fb = coefficients(options.feedback, 'feedback');
        if (ff.every(function (x) { return x === 0; })) throw domError('InvalidStateError', 'the feedforward coefficients are all zero');
        if (fb[0] === 0) throw domError('InvalidStateError', 'the first feedback coefficient is zero');
        initNode(this, context, KIND.iir, 1, 1, { count: 2, mode: 'max', interpretation: 'speakers' });
        applyChannelOptions(this, options);
        this._ff = ff;
        this._fb = fb;
        this._graph.setCoefficients(this._id, ff, fb);
    });
    inherit(IIRFilterNode, AudioNode);
    IIRFilterNode.prototype.getFrequencyResponse = function (frequencies, magnitudes, phases) {
        frequencyResponse(this._context.sampleRate / 2, this._ff, this._fb, frequencies, magnitudes, phases);
    };

    var DynamicsCompressorNode = nodeClass('DynamicsCompressorNode', function (context, options) {
        initNode(this, context, KIND.compressor, 1, 1, { count: 2, mode: 'clamped-max', interpretation: 'speakers' });
        this.threshold = makeParam(this, 0, -24, -100, 0, 'k-rate', true);
        this.knee = makeParam(this, 1, 30, 0, 40, 'k-rate', true);
        this.ratio = makeParam(this, 2, 12, 1, 20, 'k-rate', true);
        this.attack = makeParam(this, 3, Math.fround(0.003), 0, 1, 'k-rate', true);
        this.release = makeParam(this, 4, 0.25, 0, 1, 'k-rate', true);
        applyChannelOptions(this, options);
        ['threshold', 'knee', 'ratio', 'attack', 'release'].forEach(function (name) {
            if (options[name] !== undefined) this[name].value = options[name];
        }, this);
    });
    inherit(DynamicsCompressorNode, AudioNode);
    upToStereo(DynamicsCompressorNode);
    defineGetters(DynamicsCompressorNode.prototype, {
        reduction: function () { return this._graph.meter(this._id); }
    });

    var ConvolverNode = nodeClass('ConvolverNode', function (context, options) {
        initNode(this, context, KIND.convolver, 1, 1, { count: 2, mode: 'clamped-max', interpretation: 'speakers' });
        this._buffer = null;
        this._normalize = !options.disableNormalization;
        applyChannelOptions(this, options);
        if (options.buffer !== undefined) this.buffer = options.buffer;
    });
    inherit(ConvolverNode, AudioNode);
    upToStereo(ConvolverNode);
    Object.defineProperty(ConvolverNode.prototype, 'buffer', {
        get: function () { return this._buffer; },
        set: function (b) {
            if (b !== null && !(b instanceof AudioBuffer)) throw new TypeError('not an AudioBuffer');
            if (b) {
                var n = b.numberOfChannels;
                if (n !== 1 && n !== 2 && n !== 4) throw domError('NotSupportedError', 'the response must have 1, 2 or 4 channels, not ' + n);
                if (b.sampleRate !== this._context.sampleRate) throw domError('NotSupportedError', 'the response rate differs from the context rate');
            }
            this._buffer = b;
            this._graph.setResponse(this._id, b ? b._data : null, b ? b._rate : 0, this._normalize);
        },
        configurable: true, enumerable: true
    });
    Object.defineProperty(ConvolverNode.prototype, 'normalize', {
        get: function () { return this._normalize; },
        set: function (v) { this._normalize = !!v; },
        configurable: true, enumerable: true
    });

    // Three parameters from `first` on, set as a setter of the position sets them.
    function setThree(node, names, x, y, z) {
        var v = [floatArg(x, 'x'), floatArg(y, 'y'), floatArg(z, 'z')];
        for (var i = 0; i < 3; i++) node[names[i]].value = v[i];
    }
    var POSITION = ['positionX', 'positionY', 'positionZ'];
    var PANNING = ['equalpower', 'HRTF'];
    var DISTANCE = ['linear', 'inverse', 'exponential'];
    var PannerNode = nodeClass('PannerNode', function (context, options) {
        initNode(this, context, KIND.panner, 1, 1, { count: 2, mode: 'clamped-max', interpretation: 'speakers' });
        var self = this;
        POSITION.concat(['orientationX', 'orientationY', 'orientationZ']).forEach(function (name, i) {
            self[name] = makeParam(self, i, i === 3 ? 1 : 0, -FLOAT_MAX, FLOAT_MAX, 'a-rate');
        });
        this._panningModel = 'equalpower';
        this._distanceModel = 'inverse';
        this._refDistance = 1;
        this._maxDistance = 10000;
        this._rolloffFactor = 1;
        this._coneInnerAngle = 360;
        this._coneOuterAngle = 360;
        this._coneOuterGain = 0;
        applyChannelOptions(this, options);
        ['panningModel', 'distanceModel'].forEach(function (name) {
            if (options[name] === undefined) return;
            if (!enumValue(options[name], name === 'panningModel' ? PANNING : DISTANCE)) throw new TypeError('invalid ' + name);
            this[name] = options[name];
        }, this);
        POSITION.concat(['orientationX', 'orientationY', 'orientationZ'], ['refDistance', 'maxDistance',
            'rolloffFactor', 'coneInnerAngle', 'coneOuterAngle', 'coneOuterGain']).forEach(function (name) {
            if (options[name] === undefined) return;
            if (this[name] instanceof AudioParam) this[name].value = options[name];
            else this[name] = options[name];
        }, this);
    });
    inherit(PannerNode, AudioNode);
    upToStereo(PannerNode);
    enumAttribute(PannerNode.prototype, 'panningModel', PANNING);
    enumAttribute(PannerNode.prototype, 'distanceModel', DISTANCE);
    // (name, the check that throws, or null)
    [['refDistance', function (n) { if (n < 0) throw new RangeError('refDistance must not be negative'); }],
     ['maxDistance', function (n) { if (!(n > 0)) throw new RangeError('maxDistance must be positive'); }],
     ['rolloffFactor', function (n) { if (n < 0) throw new RangeError('rolloffFactor must not be negative'); }],
     ['coneInnerAngle', null], ['coneOuterAngle', null],
     ['coneOuterGain', function (n) { if (n < 0 || n > 1) throw domError('InvalidStateError', 'coneOuterGain is outside [0, 1]'); }]
    ].forEach(function (pair) {
        var name = pair[0], check = pair[1];
        Object.defineProperty(PannerNode.prototype, name, {
            get: function () { return this['_' + name]; },
            set: function (v) {
                var n = finite(v, name);
                if (check) check(n);
                this['_' + name] = n;
                this._graph.setNumber(this._id, name, n);
            },
            configurable: true, enumerable: true
        });
    });
    PannerNode.prototype.setPosition = function (x, y, z) { setThree(this, POSITION, x, y, z); };
    PannerNode.prototype.setOrientation = function (x, y, z) {
        setThree(this, ['orientationX', 'orientationY', 'orientationZ'], x, y, z);
    };

    // The script processor: the page's handler answers each input block
    // with the output block the graph plays two blocks later.
    function AudioProcessingEvent(type, init) {
        var event = new Event(type, init);
        Object.setPrototypeOf(event, AudioProcessingEvent.prototype);
        event.playbackTime = init ? init.playbackTime : 0;
        event.inputBuffer = init ? init.inputBuffer : null;
        event.outputBuffer = init ? init.outputBuffer : null;
        return event;
    }
    AudioProcessingEvent.prototype = Object.create(Event.prototype);
    AudioProcessingEvent.prototype.constructor = AudioProcessingEvent;
    var PROCESSOR_SIZES = [256, 512, 1024, 2048, 4096, 8192, 16384];
    function ScriptProcessorNode() { throw new TypeError('Illegal constructor'); }
    inherit(ScriptProcessorNode, AudioNode);
    function makeScriptProcessor(context, size, inputs, outputs) {
        if (PROCESSOR_SIZES.indexOf(size) < 0) throw domError('IndexSizeError', 'bufferSize ' + size + ' is not a power of two in [256, 16384]');
        if (inputs === 0 && outputs === 0) throw domError('IndexSizeError', 'the node needs input or output channels');
        if (inputs > 32) throw domError('IndexSizeError', 'numberOfInputChannels ' + inputs + ' is above 32');
        if (outputs > 32) throw domError('IndexSizeError', 'numberOfOutputChannels ' + outputs + ' is above 32');
        var node = Object.create(ScriptProcessorNode.prototype);
        initNode(node, context, KIND.scriptProcessor, 1, 1,
            { count: Math.max(inputs, 1), mode: 'explicit', interpretation: 'speakers' });
        node._bufferSize = size;
        node._outputChannels = Math.max(outputs, 1);
        node._graph.setNumber(node._id, 'bufferSize', size);
        node._graph.setNumber(node._id, 'outputChannels', node._outputChannels);
        context._processors[node._id] = node;
        return node;
    }
    defineGetters(ScriptProcessorNode.prototype, { bufferSize: function () { return this._bufferSize; } });
    ScriptProcessorNode.prototype._checkChannelCount = function (n) {
        if (n !== this._channelCount) throw domError('NotSupportedError', 'the channel count of a script processor is fixed');
    };
    ScriptProcessorNode.prototype._checkMode = function (mode) {
        if (mode !== 'explicit') throw domError('NotSupportedError', 'the channel count mode of a script processor is fixed');
    };
    ScriptProcessorNode.prototype._process = function (input, time) {
        var rate = this._context.sampleRate, size = this._bufferSize, out = [];
        for (var c = 0; c < this._outputChannels; c++) out.push(new Float32Array(size));
        dispatch(this, new AudioProcessingEvent('audioprocess', {
            playbackTime: time, inputBuffer: bufferOf(input, rate), outputBuffer: bufferOf(out, rate)
        }), true);
        return out;
    };

    // The context's listener: parameters on the graph's own listener.
    function AudioListener() { throw new TypeError('Illegal constructor'); }
    function makeListener(context) {
        var listener = Object.create(AudioListener.prototype);
        var holder = { _id: -1, _graph: context._graph, _context: context, context: context };
        var names = POSITION.concat(['forwardX', 'forwardY', 'forwardZ', 'upX', 'upY', 'upZ']);
        var defaults = [0, 0, 0, 0, 0, -1, 0, 1, 0];
        names.forEach(function (name, i) {
            Object.defineProperty(listener, name, {
                value: makeParam(holder, i, defaults[i], -FLOAT_MAX, FLOAT_MAX, 'a-rate'), enumerable: true
            });
        });
        return listener;
    }
    AudioListener.prototype.setPosition = function (x, y, z) { setThree(this, POSITION, x, y, z); };
    AudioListener.prototype.setOrientation = function (x, y, z, ux, uy, uz) {
        var up = [floatArg(ux, 'xUp'), floatArg(uy, 'yUp'), floatArg(uz, 'zUp')];
        setThree(this, ['forwardX', 'forwardY', 'forwardZ'], x, y, z);
        setThree(this, ['upX', 'upY', 'upZ'], up[0], up[1], up[2]);
    };

    // Contexts -------------------------------------------------------------------
    function BaseAudioContext() { throw new TypeError('Illegal constructor'); }
    makeEventTarget(BaseAudioContext.prototype);
    function initContext(context, rate, channels, frames) {
        if (!NativeGraph) throw domError('NotSupportedError', 'audio is not available');
        var graph = new NativeGraph(rate, channels, frames);
        Object.defineProperty(context, '_graph', { value: graph });
        context._lastId = 0;
        context._state = 'suspended';
        context._playing = {};
        context._processors = {};
        context._worklets = {};
        context._registered = {};
        var destination = Object.create(AudioDestinationNode.prototype);
        destination._maxChannels = frames ? channels : 32;
        destination._offline = !!frames;
        // An input and no output, as in Chromium: nothing connects from it.
        initNode(destination, context, 0, 1, 0, { count: channels, mode: 'explicit', interpretation: 'speakers' });
        Object.defineProperty(context, '_destination', { value: destination });
        context._listener = makeListener(context);
        graph.setCallbacks({
            onEnded: function (id) {
                var node = context._playing[id];
                if (!node) return;
                delete context._playing[id];
                dispatch(node, new Event('ended'), true);
            },
            onRendered: function (channels) { context._rendered(channels); },
            onProcess: function (id, input, time) {
                var node = context._processors[id];
                if (!node) return null;
                try {
                    return node._process(input, time);
                } catch (e) {
                    later(function () { throw e; });
                    return null;
                }
            },
            onSuspended: function (frame) { context._suspended(frame); },
            onMessage: function (id, text) {
                var node = context._worklets[id];
                if (node) node._port._receive(graph.readMessage(text));
            },
            onHeld: function () { promiseThen.call(settled, function () { graph.commit(); }); },
            onProcessorError: function (id) {
                var node = context._worklets[id];
                if (node) dispatch(node, new window.ErrorEvent('processorerror'), true);
            }
        });
    }
    function setState(context, state) {
        if (context._state === state) return;
        context._state = state;
        dispatch(context, new Event('statechange'), true);
    }
    defineGetters(BaseAudioContext.prototype, {
        sampleRate: function () { return this._graph.sampleRate; },
        currentTime: function () { return this._graph.currentTime; },
        destination: function () { return this._destination; },
        state: function () { return this._state; },
        listener: function () { return this._listener; }
    });
    var factories = {
        createBufferSource: AudioBufferSourceNode, createGain: GainNode, createConstantSource: ConstantSourceNode,
        createStereoPanner: StereoPannerNode, createBiquadFilter: BiquadFilterNode, createAnalyser: AnalyserNode,
        createWaveShaper: WaveShaperNode, createDynamicsCompressor: DynamicsCompressorNode,
        createConvolver: ConvolverNode, createPanner: PannerNode
    };
    Object.keys(factories).forEach(function (name) {
        var C = factories[name];
        BaseAudioContext.prototype[name] = function () { return new C(this); };
    });
    BaseAudioContext.prototype.createIIRFilter = function (feedforward, feedback) {
        return new IIRFilterNode(this, { feedforward: feedforward, feedback: feedback });
    };
    BaseAudioContext.prototype.createScriptProcessor = function (size, inputs, outputs) {
        var n = size === undefined || Number(size) === 0 ? 1024 : Number(size) >>> 0;
        return makeScriptProcessor(this, n, inputs === undefined ? 2 : Number(inputs) >>> 0,
            outputs === undefined ? 2 : Number(outputs) >>> 0);
    };
    BaseAudioContext.prototype.createOscillator = function () { return new OscillatorNode(this); };
    BaseAudioContext.prototype.createDelay = function (max) {
        return new DelayNode(this, { maxDelayTime: max === undefined ? 1 : max });
    };
    BaseAudioContext.prototype.createChannelSplitter = function (n) {
        return new ChannelSplitterNode(this, { numberOfOutputs: n === undefined ? 6 : n });
    };
    BaseAudioContext.prototype.createChannelMerger = function (n) {
        return new ChannelMergerNode(this, { numberOfInputs: n === undefined ? 6 : n });
    };
    BaseAudioContext.prototype.createBuffer = function (channels, length, rate) {
        return new AudioBuffer({ numberOfChannels: channels, length: length, sampleRate: rate });
    };
    BaseAudioContext.prototype.createPeriodicWave = function (real, imag, constraints) {
        return new PeriodicWave(this, {
            real: real, imag: imag, disableNormalization: !!(constraints && constraints.disableNormalization)
        });
    };
    BaseAudioContext.prototype.decodeAudioData = function (data, success, failure) {
        var context = this;
        return new Promise(function (resolve, reject) {
            if (!(data instanceof ArrayBuffer)) {
                var notBuffer = new TypeError('the argument is not an ArrayBuffer');
                if (typeof failure === 'function') later(function () { failure(notBuffer); });
                reject(notBuffer);
                return;
            }
            context._graph.decode(data, context.sampleRate, function (channels) {
                if (!channels || !channels.length || !channels[0].length) {
                    var error = domError('EncodingError', 'Unable to decode audio data');
                    if (typeof failure === 'function') failure(error);
                    reject(error);
                    return;
                }
                var buffer = bufferOf(channels, context.sampleRate);
                if (typeof success === 'function') success(buffer);
                resolve(buffer);
            });
        });
    };

    function AudioContext(options) {
        if (!(this instanceof AudioContext)) throw new TypeError("Failed to construct 'AudioContext'");
        if (options !== undefined && options !== null && typeof options !== 'object')
            throw new TypeError("Failed to construct 'AudioContext': The provided value is not of type 'AudioContextOptions'.");
        options = options || {};
        var hint = options.latencyHint;
        if (hint !== undefined && typeof hint !== 'number' && ['balanced', 'interactive', 'playback'].indexOf(String(hint)) < 0)
            throw new TypeError("Failed to construct 'AudioContext': The provided value '" + String(hint) +
                "' is not a valid enum value of type AudioContextLatencyCategory.");
        var rate = 0;
        if (options.sampleRate !== undefined) {
            rate = finite(options.sampleRate, 'sampleRate');
            if (!(rate >= 3000 && rate <= 768000)) throw domError('NotSupportedError', 'sampleRate ' + rate + ' is outside [3000, 768000]');
        }
        initContext(this, rate, 2, 0);
        var self = this;
        this._wanted = true;
        // A game may play at once (as Chromium where autoplay is allowed):
        // running from the constructor on, the statechange event after. The
        // clock starts once the constructing task is over, as a browser's
        // output takes a moment to open, so that the graph the page builds
        // in the same task starts whole at time 0.
        this._state = 'running';
        later(function () {
            if (self._state !== 'running') return;
            if (self._wanted) self._graph.resume();
            dispatch(self, new Event('statechange'), true);
        });
    }
    inherit(AudioContext, BaseAudioContext);
    defineGetters(AudioContext.prototype, {
        baseLatency: function () { return this._graph.baseLatency; },
        outputLatency: function () { return this._state === 'running' ? this._graph.baseLatency : 0; }
    });
    AudioContext.prototype.getOutputTimestamp = function () {
        var now = window.performance ? window.performance.now() : Date.now();
        return { contextTime: this.currentTime, performanceTime: this._state === 'running' ? now : 0 };
    };
    // resume() and suspend(): the renderer told at once, the state and its
    // event once the output has followed.
    function runningTo(running) {
        return function () {
            var self = this;
            return new Promise(function (resolve, reject) {
                if (self._state === 'closed') {
                    reject(domError('InvalidStateError', 'the context is closed'));
                    return;
                }
                // Already there, and nothing asked otherwise since.
                if (self._wanted === running && self._state === (running ? 'running' : 'suspended')) {
                    resolve();
                    return;
                }
                self._wanted = running;
                if (running) self._graph.resume();
                else self._graph.suspend();
                // The state and the promise first, the event from a task of
                // its own, as Chromium posts it: the page's reactions to the
                // promise run before its statechange handler.
                later(function () {
                    var state = running ? 'running' : 'suspended';
                    var changed = self._state !== 'closed' && self._state !== state;
                    if (changed) self._state = state;
                    resolve();
                    if (changed) later(function () { dispatch(self, new Event('statechange'), true); });
                });
            });
        };
    }
    AudioContext.prototype.resume = runningTo(true);
    AudioContext.prototype.suspend = runningTo(false);
    AudioContext.prototype.close = function () {
        var self = this;
        return new Promise(function (resolve, reject) {
            if (self._state === 'closed' || self._closing) {
                reject(domError('InvalidStateError', 'the context is closed'));
                return;
            }
            self._closing = true;
            self._graph.close();
            later(function () {
                setState(self, 'closed');
                resolve();
            });
        });
    };
    // The page's audio element through the graph: from the node's making on,
    // the element's sound is heard only here (as in Chromium), and the
    // element, which still rules play, pause, position, volume, loop and
    // speed, tells the node each change (its _routeTo).
    var MediaElementAudioSourceNode = nodeClass('MediaElementAudioSourceNode', function (context, options) {
        if (!(context instanceof AudioContext))
            throw new TypeError("Failed to construct 'MediaElementAudioSourceNode': parameter 1 is not of type 'AudioContext'.");
        var element = options.mediaElement;
        if (element === undefined)
            throw new TypeError("Failed to construct 'MediaElementAudioSourceNode': Failed to read the 'mediaElement' property from 'MediaElementAudioSourceOptions': Required member is undefined.");
        if (!window.HTMLAudioElement || !(element instanceof window.HTMLAudioElement))
            throw new TypeError("Failed to construct 'MediaElementAudioSourceNode': member mediaElement is not of type 'HTMLMediaElement'.");
        if (element._sink)
            throw domError('InvalidStateError', "Failed to execute 'createMediaElementSource' on 'AudioContext': HTMLMediaElement already connected previously to a different MediaElementSourceNode.");
        initNode(this, context, KIND.mediaElement, 0, 1, { count: 2, mode: 'max', interpretation: 'speakers' });
        Object.defineProperty(this, '_element', { value: element });
        element._routeTo(this);
    });
    inherit(MediaElementAudioSourceNode, AudioNode);
    defineGetters(MediaElementAudioSourceNode.prototype, { mediaElement: function () { return this._element; } });
    // What the element tells: 'file' (the path of the sound it loaded),
    // 'play', 'pause' and 'seek' (at a position in seconds), 'volume', 'loop',
    // 'rate' and 'keepPitch'.
    // The element hears back once the node holds the sound of a file.
    MediaElementAudioSourceNode.prototype._hear = function (what, value) {
        if (what !== 'file') {
            this._graph.setNumber(this._id, what, Number(value));
            return;
        }
        var element = this._element;
        this._graph.mediaFile(this._id, value, function () { element._sinkLoaded(value); });
    };
    // AudioWorklet ------------------------------------------------------------
    // The page's side of the worklet: modules fetched here and evaluated in
    // the worklet's own script context, the processors they register known
    // by name with their parameter descriptors; a node's processor lives on
    // the rendering side, its port carries JSON-clonable messages both ways.
    function Worklet() { throw new TypeError('Illegal constructor'); }
    function AudioWorklet() { throw new TypeError('Illegal constructor'); }
    inherit(AudioWorklet, Worklet);
    // A module is fetched and evaluated once per context, however often it
    // is added: its address (or its blob, which the page's object URLs
    // are) answers with the first addition's promise.
    AudioWorklet.prototype.addModule = function (url) {
        var context = this._context;
        var modules = context._modules || (context._modules = new Map());
        var blob = window.Blob && url instanceof window.Blob ? url : null;
        var key = blob || new window.URL(String(url), window.location.href).href;
        if (modules.has(key)) return modules.get(key);
        var source = blob ? blob.text().then(function (text) { return { text: text, url: 'blob:' }; })
            : window.fetch(key).then(function (response) {
                if (!response.ok) throw domError('AbortError', 'the module could not be fetched');
                return response.text().then(function (text) { return { text: text, url: response.url || key }; });
            }, function () {
                throw domError('AbortError', 'the module could not be fetched');
            });
        var added = source.then(function (module) {
            var result = context._graph.workletModule(module.text, module.url);
            if (typeof result === 'string') throw domError('AbortError', result);
            result.forEach(function (entry) { context._registered[entry[0]] = JSON.parse(entry[1]); });
        });
        modules.set(key, added);
        return added;
    };
    Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', {
        get: function () {
            if (!this._audioWorklet) {
                var worklet = Object.create(AudioWorklet.prototype);
                Object.defineProperty(worklet, '_context', { value: this });
                this._audioWorklet = worklet;
            }
            return this._audioWorklet;
        },
        configurable: true, enumerable: true
    });
    // What a node's processor error is told with (the page's global too,
    // where nothing else gave one).
    function ErrorEvent(type, init) {
        Event.call(this, type, init);
        init = init || {};
        this.message = init.message === undefined ? '' : String(init.message);
        this.filename = init.filename === undefined ? '' : String(init.filename);
        this.lineno = init.lineno >>> 0;
        this.colno = init.colno >>> 0;
        this.error = init.error === undefined ? null : init.error;
    }
    ErrorEvent.prototype = Object.create(Event.prototype);
    ErrorEvent.prototype.constructor = ErrorEvent;
    if (typeof window.ErrorEvent !== 'function') window.ErrorEvent = ErrorEvent;
    // The node's end of its processor's port.
    function WorkletPort(node) {
        this._node = node;
        this._closed = false;
        this.onmessage = null;
    }
    makeEventTarget(WorkletPort.prototype);
    WorkletPort.prototype.postMessage = function (message, transfer) {
        if (transfer !== undefined && transfer !== null && !Array.isArray(transfer) && typeof transfer === 'object')
            transfer = transfer.transfer;
        var list = transferListOf(transfer === null ? undefined : transfer, "postMessage' on 'MessagePort");
        list.forEach(function (t, i) {
            if (Object.prototype.toString.call(t) !== '[object ArrayBuffer]')
                throw domError('DataCloneError', "Failed to execute 'postMessage' on 'MessagePort': Value at index " + i +
                    ' does not have a transferable type.');
        });
        if (this._closed) return;
        var failure = this._node._graph.workletMessage(this._node._id, message);
        if (failure !== undefined)
            throw domError('DataCloneError', "Failed to execute 'postMessage' on 'MessagePort': " + failure);
        list.forEach(function (t) { if (typeof t.transfer === 'function') t.transfer(); });
    };
    WorkletPort.prototype.start = function () {};
    WorkletPort.prototype.close = function () { this._closed = true; };
    WorkletPort.prototype._receive = function (data) {
        if (this._closed) return;
        var MessageEventClass = window.MessageEvent || Event;
        var event = new MessageEventClass('message', { data: data });
        if (!('data' in event)) event.data = data;
        dispatch(this, event, true);
    };
    // The node's parameters by name, as a read-only map.
    function AudioParamMap() { throw new TypeError('Illegal constructor'); }
    function paramMap(entries) {
        var map = Object.create(AudioParamMap.prototype);
        Object.defineProperty(map, '_map', { value: new Map(entries) });
        return map;
    }
    ['get', 'has', 'forEach', 'keys', 'values', 'entries'].forEach(function (name) {
        AudioParamMap.prototype[name] = function () { return this._map[name].apply(this._map, arguments); };
    });
    Object.defineProperty(AudioParamMap.prototype, 'size', { get: function () { return this._map.size; }, configurable: true });
    AudioParamMap.prototype[Symbol.iterator] = function () { return this._map.entries(); };
    // new AudioWorkletNode(context, name, options)
    function AudioWorkletNode(context, name, options) {
        if (!(this instanceof AudioWorkletNode)) throw new TypeError("Failed to construct 'AudioWorkletNode': use 'new'");
        if (arguments.length < 2) throw new TypeError("Failed to construct 'AudioWorkletNode': 2 arguments required");
        if (options !== undefined && options !== null && typeof options !== 'object')
            throw new TypeError('the options are not an object');
        makeWorkletNode(this, context, String(name), options || {});
    }
    inherit(AudioWorkletNode, AudioNode);
    function makeWorkletNode(self, context, name, options) {
        checkContext(context);
        name = String(name);
        var descriptors = context._registered[name];
        if (!descriptors)
            throw domError('InvalidStateError', "AudioWorkletNode cannot be created: The node name '" + name + "' is not defined in AudioWorkletGlobalScope.");
        var inputs = options.numberOfInputs === undefined ? 1 : Number(options.numberOfInputs) >>> 0;
        var outputs = options.numberOfOutputs === undefined ? 1 : Number(options.numberOfOutputs) >>> 0;
        if (inputs === 0 && outputs === 0) throw domError('NotSupportedError', 'the node needs an input or an output');
        var counts = [];
        if (options.outputChannelCount !== undefined) {
            counts = Array.from(options.outputChannelCount, function (n) { return Number(n) >>> 0; });
            counts.forEach(function (n) {
                if (n < 1 || n > 32) throw domError('NotSupportedError', 'an output channel count is outside [1, 32]');
            });
            if (counts.length !== outputs) throw domError('IndexSizeError', 'outputChannelCount does not match numberOfOutputs');
        }
        initNode(self, context, KIND.worklet, inputs, outputs, { count: 2, mode: 'max', interpretation: 'speakers' });
        applyChannelOptions(self, options);
        var data = options.parameterData || {}, params = [];
        self._paramList = descriptors.map(function (d, i) {
            var p = makeParam(self, i, Math.fround(d.defaultValue), Math.fround(d.minValue), Math.fround(d.maxValue),
                d.automationRate);
            params.push([d.name, d.defaultValue, d.minValue, d.maxValue, d.automationRate === 'a-rate']);
            return [d.name, p];
        });
        Object.defineProperty(self, 'parameters', { value: paramMap(self._paramList), enumerable: true });
        Object.defineProperty(self, 'port', { value: new WorkletPort(self), enumerable: true });
        Object.defineProperty(self, '_port', { value: self.port });
        // The processor is given what the page gave, as Chromium gives it.
        var processorOptions = { numberOfInputs: inputs, numberOfOutputs: outputs };
        if (options.parameterData !== undefined) processorOptions.parameterData = data;
        if (options.processorOptions !== undefined) processorOptions.processorOptions = options.processorOptions;
        if (options.outputChannelCount !== undefined) processorOptions.outputChannelCount = counts;
        context._worklets[self._id] = self;
        var failure = self._graph.workletNode(self._id, name, processorOptions, counts, params);
        if (failure !== undefined)
            throw domError('DataCloneError', "Failed to construct 'AudioWorkletNode': " + failure);
        self._paramList.forEach(function (pair) {
            if (data[pair[0]] !== undefined) pair[1].value = data[pair[0]];
        });
    }

    AudioContext.prototype.createMediaElementSource = function (element) {
        return new MediaElementAudioSourceNode(this, { mediaElement: element });
    };

    function OfflineAudioCompletionEvent(type, init) {
        var event = new Event(type, init);
        Object.setPrototypeOf(event, OfflineAudioCompletionEvent.prototype);
        event.renderedBuffer = init && init.renderedBuffer;
        return event;
    }
    OfflineAudioCompletionEvent.prototype = Object.create(Event.prototype);
    OfflineAudioCompletionEvent.prototype.constructor = OfflineAudioCompletionEvent;

    function OfflineAudioContext(channels, length, rate) {
        if (!(this instanceof OfflineAudioContext)) throw new TypeError("Failed to construct 'OfflineAudioContext'");
        var options = channels;
        if (typeof channels !== 'object' || channels === null) {
            if (arguments.length < 3) throw new TypeError('3 arguments required');
            options = { numberOfChannels: channels, length: length, sampleRate: rate };
        } else if (options.length === undefined || options.sampleRate === undefined) {
            throw new TypeError('length and sampleRate are required');
        }
        var n = options.numberOfChannels === undefined ? 1 : Number(options.numberOfChannels) >>> 0;
        var frames = Number(options.length) >>> 0;
        var r = finite(options.sampleRate, 'sampleRate');
        if (n < 1 || n > 32) throw domError('NotSupportedError', 'numberOfChannels ' + n + ' is outside [1, 32]');
        if (frames < 1) throw domError('NotSupportedError', 'length must be at least 1');
        if (!(r >= 3000 && r <= 768000)) throw domError('NotSupportedError', 'sampleRate ' + r + ' is outside [3000, 768000]');
        initContext(this, r, n, frames);
        this._length = frames;
        this._rendering = null;
    }
    inherit(OfflineAudioContext, BaseAudioContext);
    defineGetters(OfflineAudioContext.prototype, { length: function () { return this._length; } });
    OfflineAudioContext.prototype.startRendering = function () {
        var self = this;
        if (this._rendering) return Promise.reject(domError('InvalidStateError', 'rendering was started before'));
        this._rendering = new Promise(function (resolve) { self._resolveRendering = resolve; });
        this._graph.startRendering();
        setState(this, 'running');
        return this._rendering;
    };
    OfflineAudioContext.prototype._rendered = function (channels) {
        var buffer = bufferOf(channels, this.sampleRate);
        this._resolveRendering(buffer);
        var self = this;
        later(function () {
            setState(self, 'closed');
            dispatch(self, new OfflineAudioCompletionEvent('complete', { renderedBuffer: buffer }), true);
        });
    };
    OfflineAudioContext.prototype.resume = function () {
        if (!this._rendering) return Promise.reject(domError('InvalidStateError', 'rendering has not started'));
        if (this._state === 'closed') return Promise.reject(domError('InvalidStateError', 'the rendering has ended'));
        var self = this;
        return new Promise(function (resolve) {
            if (self._state === 'suspended') {
                setState(self, 'running');
                self._graph.resume();
            }
            resolve();
        });
    };
    // Rendering stops at `time` until resume().
    OfflineAudioContext.prototype.suspend = function (time) {
        var t = finite(time, 'suspendTime');
        // Rounded up to a quantum's start, as Chromium rounds it.
        var frame = Math.ceil(t * this.sampleRate / 128 - 1e-9) * 128;
        if (t < 0) return Promise.reject(new RangeError('negative suspend time'));
        if (frame >= this._length) return Promise.reject(domError('InvalidStateError', 'the suspend time is past the end'));
        if (this._rendering && frame < Math.round(this.currentTime * this.sampleRate))
            return Promise.reject(domError('InvalidStateError', 'the suspend time has passed'));
        var waits = this._suspends || (this._suspends = {});
        if (waits[frame]) return Promise.reject(domError('InvalidStateError', 'a suspend is already scheduled then'));
        var self = this;
        return new Promise(function (resolve) {
            waits[frame] = resolve;
            self._graph.suspendAt(frame);
        });
    };
    OfflineAudioContext.prototype._suspended = function (frame) {
        var resolve = this._suspends && this._suspends[frame];
        if (!resolve) return;
        delete this._suspends[frame];
        setState(this, 'suspended');
        resolve();
    };

    var exported = {
        AudioContext: AudioContext, OfflineAudioContext: OfflineAudioContext, BaseAudioContext: BaseAudioContext,
        AudioBuffer: AudioBuffer, AudioParam: AudioParam, AudioNode: AudioNode,
        AudioDestinationNode: AudioDestinationNode, AudioScheduledSourceNode: AudioScheduledSourceNode,
        AudioBufferSourceNode: AudioBufferSourceNode, OscillatorNode: OscillatorNode, PeriodicWave: PeriodicWave,
        ConstantSourceNode: ConstantSourceNode, GainNode: GainNode, StereoPannerNode: StereoPannerNode,
        BiquadFilterNode: BiquadFilterNode, DelayNode: DelayNode, AnalyserNode: AnalyserNode,
        ChannelSplitterNode: ChannelSplitterNode, ChannelMergerNode: ChannelMergerNode,
        WaveShaperNode: WaveShaperNode, IIRFilterNode: IIRFilterNode, DynamicsCompressorNode: DynamicsCompressorNode,
        ConvolverNode: ConvolverNode, PannerNode: PannerNode, ScriptProcessorNode: ScriptProcessorNode,
        MediaElementAudioSourceNode: MediaElementAudioSourceNode,
        AudioWorklet: AudioWorklet, Worklet: Worklet, AudioWorkletNode: AudioWorkletNode, AudioParamMap: AudioParamMap,
        AudioProcessingEvent: AudioProcessingEvent,
        AudioListener: AudioListener, OfflineAudioCompletionEvent: OfflineAudioCompletionEvent
    };
    if (NativeGraph) {
        Object.keys(exported).forEach(function (name) {
            Object.defineProperty(window, name, { value: exported[name], writable: true, configurable: true });
        });
    }
