/*
 * Runs script processors inside a JavaScriptCore context and turns their sample arrays into graph
 * output. A scope creates the context, runs the bootstrap script in it, then evaluates modules,
 * whose registrations come back through a native callback. A node asks the script to construct a
 * registered processor, and from then on passes it messages and quanta; the node's id is the key
 * on both sides. Calls out of the script find their scope through the global object's private
 * pointer. Before a node calls into the script to construct, deliver or process, it points the
 * scope's `reporting` at its graph, since posted messages go there. Modules must therefore be
 * evaluated before a node is bound to a name they register.
 */
#include "engine/services/webaudio/AudioWorklet.h"

#include "engine/services/webaudio/MessageClone.h"

#include "engine/runtime/script/JSUtil.h"

#include <JavaScriptCore/JavaScript.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace nimbo::webaudio {

namespace {

// The worklet's global scope as its modules see it: registerProcessor,
// AudioWorkletProcessor with its port, sampleRate, currentFrame and
// currentTime. The native side calls the double-underscored functions.
const char* kScopeScript = R"JS(
(function (global) {
    var processors = Object.create(null), instances = Object.create(null), pending = null, frame = 0;
    function error(name, message) {
        var e = new Error(message);
        e.name = name;
        return e;
    }
    function Port(id) { this._id = id; this._listeners = []; this.onmessage = null; }
    // A structured clone of the message goes; the buffers of the transfer
    // list (nothing else can be moved) are detached once it has been copied.
    Port.prototype.postMessage = function (message, transfer) {
        if (transfer !== undefined && transfer !== null && !Array.isArray(transfer) && typeof transfer === 'object')
            transfer = transfer.transfer;
        var list = transfer === undefined || transfer === null ? [] : Array.from(transfer);
        list.forEach(function (t, i) {
            if (Object.prototype.toString.call(t) !== '[object ArrayBuffer]')
                throw error('DataCloneError', 'Value at index ' + i + ' does not have a transferable type.');
        });
        var failure = __post(this._id, message);
        if (failure !== undefined) throw error('DataCloneError', failure);
        list.forEach(function (t) { if (typeof t.transfer === 'function') t.transfer(); });
    };
    Port.prototype.addEventListener = function (type, fn) {
        if (type === 'message' && typeof fn === 'function') this._listeners.push(fn);
    };
    Port.prototype.removeEventListener = function (type, fn) {
        this._listeners = this._listeners.filter(function (f) { return f !== fn; });
    };
    Port.prototype.start = function () {};
    Port.prototype.close = function () { this._closed = true; };
    // Made only while the engine makes a node's processor, once: a second
    // construction (super() after new, or new twice) throws.
    function AudioWorkletProcessor() {
        if (!pending || pending.made) throw new TypeError('Illegal constructor');
        this.port = pending.port;
        pending.made = true;
    }
    function registerProcessor(name, ctor) {
        name = String(name);
        if (name === '') throw error('NotSupportedError', 'the processor name is empty');
        if (processors[name]) throw error('NotSupportedError', "a processor named '" + name + "' is already registered");
        if (typeof ctor !== 'function') throw new TypeError('the processor is not a constructor');
        if (typeof ctor.prototype !== 'object' || ctor.prototype === null) throw new TypeError('the processor has no prototype object');
        // A sequence: anything iterable, else a TypeError.
        var given = ctor.parameterDescriptors, list = [];
        if (given !== undefined) {
            if (given === null || (typeof given !== 'object' && typeof given !== 'function') ||
                typeof given[Symbol.iterator] !== 'function')
                throw new TypeError('parameterDescriptors is not iterable');
            list = Array.from(given);
        }
        var seen = Object.create(null), descriptors = [];
        list.forEach(function (d) {
            var n = String(d.name);
            if (seen[n]) throw error('NotSupportedError', "the parameter '" + n + "' is described twice");
            seen[n] = true;
            var max = d.maxValue === undefined ? 3.4028234663852886e38 : Number(d.maxValue);
            var min = d.minValue === undefined ? -3.4028234663852886e38 : Number(d.minValue);
            var def = d.defaultValue === undefined ? 0 : Number(d.defaultValue);
            if (!(def >= min && def <= max)) throw error('InvalidStateError', "the default of '" + n + "' is outside its range");
            var rate = d.automationRate === undefined ? 'a-rate' : String(d.automationRate);
            if (rate !== 'a-rate' && rate !== 'k-rate') throw new TypeError('invalid automationRate');
            descriptors.push({ name: n, defaultValue: def, minValue: min, maxValue: max, automationRate: rate });
        });
        processors[name] = ctor;
        __registered(name, JSON.stringify(descriptors));
    }
    global.AudioWorkletProcessor = AudioWorkletProcessor;
    global.registerProcessor = registerProcessor;
    Object.defineProperty(global, 'currentFrame', { get: function () { return frame; }, configurable: true });
    Object.defineProperty(global, 'currentTime', { get: function () { return frame / global.sampleRate; }, configurable: true });
    global.__construct = function (id, name, options) {
        var ctor = processors[name];
        if (!ctor) return false;
        pending = { port: new Port(id), made: false };
        try {
            // A constructor may answer another processor (one made for an
            // earlier node): it keeps its own port.
            var processor = new ctor(options);
            if (!(processor instanceof AudioWorkletProcessor)) return false;
            instances[id] = { processor: processor, port: processor.port };
            return true;
        } catch (e) {
            return false;
        } finally {
            pending = null;
        }
    };
    global.__deliver = function (id, data, now) {
        var instance = instances[id];
        frame = now;
        if (!instance || instance.port._closed) return;
        var event = { type: 'message', data: data, target: instance.port };
        if (typeof instance.port.onmessage === 'function') instance.port.onmessage(event);
        instance.port._listeners.slice().forEach(function (fn) { fn.call(instance.port, event); });
    };
    // (id, inputs, outputs, parameters, frame): whether the processor wants
    // to go on; throws what process threw.
    global.__process = function (id, inputs, outputs, parameters, now) {
        var instance = instances[id];
        if (!instance) return false;
        frame = now;
        inputs.forEach(Object.freeze);
        outputs.forEach(Object.freeze);
        Object.freeze(inputs);
        Object.freeze(outputs);
        return !!instance.processor.process(inputs, outputs, parameters);
    };
    global.__drop = function (id) { delete instances[id]; };
})(this);
)JS";

std::string stringOf(JSContextRef ctx, JSValueRef value) {
    return JSUtil::toStdString(ctx, value);
}

JSValueRef stringValue(JSContextRef ctx, const std::string& text) {
    return JSUtil::makeString(ctx, text).value;
}

// Looks the function up afresh at each call. The result is null when the property is missing or
// holds something other than an object, so callers test it before calling.
JSObjectRef globalFunction(JSContextRef ctx, const char* name) {
    JSStringRef s = JSStringCreateWithUTF8CString(name);
    JSValueRef v = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), s, nullptr);
    JSStringRelease(s);
    return v && JSValueIsObject(ctx, v) ? JSValueToObject(ctx, v, nullptr) : nullptr;
}

// Not enumerable, so a module that loops over its global's properties does not come across the
// names set here.
void setGlobal(JSContextRef ctx, const char* name, JSValueRef value) {
    JSStringRef s = JSStringCreateWithUTF8CString(name);
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), s, value, kJSPropertyAttributeDontEnum, nullptr);
    JSStringRelease(s);
}

} // namespace

// Every worklet scope is a context of one group kept for the life of the
// process. Ending a group ends its virtual machine, whose teardown releases
// its own shared pointers through the standard library's out-of-line release;
// this program's definition of that function is the one the script engine
// reaches, and the sanitized build's copy stops on the engine's types.
JSContextGroupRef workletGroup() {
    // Created on first use; a function-local static is initialised once even if two threads get
    // here together. It is never released, as the comment above requires.
    static const JSContextGroupRef group = JSContextGroupCreate();
    return group;
}

// Owns one script context. Nodes share ownership of the scope, so the context is still there when
// the last of them drops its processor. It cannot be copied or moved, because the global object
// holds the raw address of this very instance.
class WorkletScope {
public:
    explicit WorkletScope(float sampleRate) {
        // A class of its own, so that the global object holds the scope.
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "AudioWorkletGlobalScope";
        JSClassRef globalClass = JSClassCreate(&definition);
        // The context keeps its own hold on the class, so the reference made here can be given up
        // straight away.
        context_ = JSGlobalContextCreateInGroup(workletGroup(), globalClass);
        JSClassRelease(globalClass);
        JSContextRef ctx = context_;
        // The script's currentTime getter divides the frame by this value at each read: frame
        // 48000 at a rate of 48000 reads as 1 second.
        setGlobal(ctx, "sampleRate", JSValueMakeNumber(ctx, sampleRate));
        JSObjectRef global = JSContextGetGlobalObject(ctx);
        // evaluate() calls each module's wrapper with this name as its `this`, so the name has to
        // resolve to the global object.
        setGlobal(ctx, "globalThis", global);
        auto define = [&](const char* name, JSObjectCallAsFunctionCallback fn) {
            JSStringRef s = JSStringCreateWithUTF8CString(name);
            JSObjectRef f = JSObjectMakeFunctionWithCallback(ctx, s, fn);
            JSObjectSetProperty(ctx, global, s, f, kJSPropertyAttributeDontEnum, nullptr);
            JSStringRelease(s);
        };
        // self() reads this pointer back in the native callbacks, so it has to be in place before
        // any script can call them.
        JSObjectSetPrivate(global, this);
        define("__post", &WorkletScope::post);
        define("__registered", &WorkletScope::registered);
        JSStringRef script = JSStringCreateWithUTF8CString(kScopeScript);
        // With no this-object given, the script runs with the global object as `this`, which its
        // outer function takes as `global` and hangs the engine's entry points on.
        JSEvaluateScript(ctx, script, nullptr, nullptr, 1, nullptr);
        JSStringRelease(script);
    }
    ~WorkletScope() { JSGlobalContextRelease(context_); }
    WorkletScope(const WorkletScope&) = delete;
    WorkletScope& operator=(const WorkletScope&) = delete;

    JSGlobalContextRef context() const { return context_; }

    // Runs one module. While the script executes, registerProcessor calls __registered, which
    // appends to this call's result. Registrations made before a throw stay: a module that
    // registers "a" and then throws gives ok false with "a" still listed, and the script side
    // keeps the class too.
    WorkletModuleResult evaluate(const std::string& source, const std::string& url) {
        // registering_ can point at one result at a time, so a second evaluation waits until the
        // first has cleared it.
        std::lock_guard<std::mutex> lock(evaluating_);
        WorkletModuleResult result;
        registering_ = &result.registered;
        // Each module has a scope of its own (two may declare a class of the
        // same name) and is strict, as a module is.
        const std::string wrapped = "(function () { 'use strict';\n" + source + "\n}).call(globalThis);";
        JSStringRef script = JSStringCreateWithUTF8CString(wrapped.c_str());
        // The address serves as the script's name in the errors and stack traces it produces.
        JSStringRef where = JSStringCreateWithUTF8CString(url.c_str());
        JSValueRef exception = nullptr;
        JSEvaluateScript(context_, script, nullptr, where, 0, &exception);
        JSStringRelease(script);
        JSStringRelease(where);
        // The result is a local of this function. Clearing the pointer keeps a registerProcessor
        // call made later, say from a processor's process, from writing to it once it is gone.
        registering_ = nullptr;
        result.ok = exception == nullptr;
        if (exception)
            result.error = stringOf(context_, exception);
        return result;
    }

    // Rendering side: the graph the current call reports to.
    Graph* reporting = nullptr;

private:
    // Gets from a callback's context back to the scope through the pointer the constructor stored
    // in the global object.
    static WorkletScope* self(JSContextRef ctx) {
        return static_cast<WorkletScope*>(JSObjectGetPrivate(JSContextGetGlobalObject(ctx)));
    }
    // Native half of a port's postMessage, called with the port's id and the message. It answers
    // undefined on success and a text on failure; the script turns that text into a DataCloneError
    // and then leaves the transfer list's buffers attached.
    static JSValueRef post(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, const JSValueRef args[],
                           JSValueRef*) {
        WorkletScope* scope = self(ctx);
        if (!scope || count < 1)
            return JSValueMakeUndefined(ctx);
        std::string failure;
        auto text = writeMessage(ctx, count >= 2 ? args[1] : JSValueMakeUndefined(ctx), failure);
        if (!text)
            return stringValue(ctx, failure);
        // The message is written out first, so one that cannot be cloned fails even when no node
        // has set a graph yet; a good one is then dropped.
        if (scope->reporting) {
            GraphEvent e;
            e.type = GraphEvent::MESSAGE;
            // The id belongs to the port, not to the call in progress, so a message posted through
            // another processor's port is still credited to that port's node.
            e.node = static_cast<int>(JSValueToNumber(ctx, args[0], nullptr));
            e.text = std::move(*text);
            scope->reporting->report(e);
        }
        return JSValueMakeUndefined(ctx);
    }
    // Collects a name and its descriptors for the evaluation in progress. Outside evaluate() there
    // is no list and the call does nothing here, though the script has already stored the class
    // and a node can be made from it.
    static JSValueRef registered(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count,
                                 const JSValueRef args[], JSValueRef*) {
        WorkletScope* scope = self(ctx);
        if (scope && scope->registering_ && count >= 2)
            scope->registering_->push_back({stringOf(ctx, args[0]), stringOf(ctx, args[1])});
        return JSValueMakeUndefined(ctx);
    }

    JSGlobalContextRef context_ = nullptr;
    std::mutex evaluating_;
    // Points into the result of the evaluate() call now running; null otherwise.
    std::vector<WorkletRegistration>* registering_ = nullptr;
};

// Shared, because bound nodes keep the scope alive for as long as they may call into it.
std::shared_ptr<WorkletScope> makeWorkletScope(float sampleRate) {
    return std::make_shared<WorkletScope>(sampleRate);
}

WorkletModuleResult evaluateWorkletModule(WorkletScope& scope, const std::string& source,
                                          const std::string& url) {
    return scope.evaluate(source, url);
}

namespace {

// A graph node driven by a script processor. It starts unbound and plays silence until bind()
// succeeds. `made` says that the processor exists, `alive` that it still wants quanta. Once
// process() has cleared `alive` it does not call the processor again, but messages are still
// delivered, since deliver() looks at `made` alone.
class WorkletNode : public Node {
public:
    WorkletNode(Graph& g, int nodeId, int inputCount, int outputCount)
        : Node(g, nodeId, NodeKind::WORKLET, inputCount, outputCount) {}
    ~WorkletNode() override {
        // The script's table would otherwise hold the processor for as long as the context lives.
        // A failed construction left no entry there, so there is nothing to drop. The scope member
        // is still valid here, as members are destroyed after this body.
        if (scope && made) {
            JSContextRef ctx = scope->context();
            if (JSObjectRef drop = globalFunction(ctx, "__drop")) {
                JSValueRef arg = JSValueMakeNumber(ctx, id);
                JSObjectCallAsFunction(ctx, drop, nullptr, 1, &arg, nullptr);
            }
        }
    }
    // A processor that asked to go on is kept while the page lets go of
    // its node, as browsers keep it.
    bool active() const override { return made && alive; }

    // Gives the node its parameters and then has the script construct the processor. The
    // parameters come first, so the node has them even if construction fails.
    void bind(std::shared_ptr<WorkletScope> s, const std::string& name, const std::string& options,
              std::vector<int> counts, const std::vector<WorkletParamInfo>& infos) {
        scope = std::move(s);
        outputChannels = std::move(counts);
        for (const auto& p : infos) {
            addParam(p.defaultValue, p.minValue, p.maxValue, p.aRate);
            // Kept in step with addParam: process() uses one index for both the parameter and its
            // name.
            paramNames.push_back(p.name);
        }
        JSContextRef ctx = scope->context();
        JSObjectRef construct = globalFunction(ctx, "__construct");
        // Values held in a local array are found by the collector, which scans the stack, so these
        // need no protection, unlike those process() stores in vectors.
        JSValueRef args[3] = {JSValueMakeNumber(ctx, id), stringValue(ctx, name), readMessage(ctx, options)};
        // Set before the call because a processor's constructor can already post through its port.
        scope->reporting = &graph_;
        JSValueRef result =
            construct ? JSObjectCallAsFunction(ctx, construct, nullptr, 3, args, nullptr) : nullptr;
        // __construct catches what the constructor throws and answers false, as it does for an
        // unknown name or an object that is no AudioWorkletProcessor. A missing result counts as
        // failure as well.
        made = result && JSValueToBoolean(ctx, result);
        alive = made;
        if (!made)
            fail();
    }
    // Hands one message to the processor's port, unless construction failed. The current frame
    // goes along so that currentFrame and currentTime are right inside the handler. An exception
    // from the handler is not looked at and leaves `alive` as it was.
    void deliver(const std::string& message) {
        if (!scope || !made)
            return;
        JSContextRef ctx = scope->context();
        JSObjectRef fn = globalFunction(ctx, "__deliver");
        JSValueRef args[3] = {JSValueMakeNumber(ctx, id), readMessage(ctx, message),
                              JSValueMakeNumber(ctx, static_cast<double>(graph_.quantumFrame()))};
        scope->reporting = &graph_;
        if (fn)
            JSObjectCallAsFunction(ctx, fn, nullptr, 3, args, nullptr);
    }

    // Renders one quantum: sizes and clears the outputs, copies inputs and parameters into script
    // arrays, calls the processor, then copies its output arrays back. Clearing comes first so
    // that each early return below leaves silence rather than the previous quantum.
    void process() override {
        for (std::size_t o = 0; o < outputs.size(); o++) {
            // An output with no count given is marked -1 and settled below. With exactly one input
            // and one output it follows the input, so stereo in gives stereo out; in other layouts
            // it is mono. A count the page gave stands whatever the input has.
            int channels = o < outputChannels.size() ? outputChannels[o] : -1;
            if (channels < 0)
                channels = inputs.size() == 1 && outputs.size() == 1 ? std::max(1, in_[0].channels) : 1;
            if (outputs[o].channels != channels)
                outputs[o].setChannels(channels);
            outputs[o].zero();
        }
        // The outputs are already sized and zeroed, so an unbound, failed or finished processor is
        // heard as silence.
        if (!scope || !made || !alive)
            return;
        JSContextRef ctx = scope->context();
        JSObjectRef fn = globalFunction(ctx, "__process");
        if (!fn)
            return;
        // The arrays made here are held in lists on the native heap, where
        // the collector does not look: each is kept from it until the
        // call is over and its samples are read back (a collection between
        // two of them freed the first, and the processor's call crashed).
        struct Kept {
            JSContextRef ctx;
            std::vector<JSValueRef> values;
            JSObjectRef operator()(JSObjectRef o) {
                JSValueProtect(ctx, o);
                values.push_back(o);
                return o;
            }
            // Runs on the early returns as well, so the protections are undone even when a
            // parameter or the processor fails.
            ~Kept() {
                for (JSValueRef v : values)
                    JSValueUnprotect(ctx, v);
            }
        } keep{ctx, {}};
        // Builds one input or output as a script array holding a Float32Array per channel. Inputs
        // pass their bus, to be copied in; outputs pass none and pass a list instead, which
        // remembers the arrays so that their samples can be read back after the call.
        auto channelsOf = [&](const Bus* bus, int n, std::vector<JSObjectRef>* arrays) {
            std::vector<JSValueRef> list;
            for (int c = 0; c < n; c++) {
                JSObjectRef a =
                    keep(JSObjectMakeTypedArray(ctx, kJSTypedArrayTypeFloat32Array, kQuantum, nullptr));
                // A new typed array is already zero-filled, so a silent bus needs no copy and
                // still shows its channel count.
                if (bus && !bus->silent)
                    std::memcpy(JSObjectGetTypedArrayBytesPtr(ctx, a, nullptr), bus->channel(c),
                                sizeof(float) * kQuantum);
                if (arrays)
                    arrays->push_back(a);
                list.push_back(a);
            }
            return keep(JSObjectMakeArray(ctx, list.size(), list.data(), nullptr));
        };
        std::vector<JSValueRef> ins;
        for (std::size_t i = 0; i < in_.size(); i++) {
            // A disconnected input is heard as no channels at all.
            const bool connected = !inputs[i].empty();
            ins.push_back(channelsOf(&in_[i], connected ? in_[i].channels : 0, nullptr));
        }
        // Sized before the loop, so that the address of each inner list stays good while it is
        // filled. outArrays[o][c] is then channel c of output o.
        std::vector<std::vector<JSObjectRef>> outArrays(outputs.size());
        std::vector<JSValueRef> outs;
        for (std::size_t o = 0; o < outputs.size(); o++)
            outs.push_back(channelsOf(nullptr, outputs[o].channels, &outArrays[o]));
        // A plain object that inherits from Object.prototype, which is why a property defined
        // there can get in the way of the assignments below.
        JSObjectRef parameters = keep(JSObjectMake(ctx, nullptr, nullptr));
        for (std::size_t p = 0; p < params.size(); p++) {
            // One value when it holds through the quantum, as browsers give it.
            const Param& param = *params[p];
            // A parameter at 0.5 throughout gives an array of length 1, one that ramps gives
            // kQuantum values. Unless it is flagged constant, a NaN also gives the full length,
            // because NaN does not equal itself.
            const bool same = param.constant || std::all_of(param.values.begin(), param.values.end(),
                                                            [&](float v) { return v == param.values[0]; });
            const int n = same ? 1 : kQuantum;
            JSObjectRef a = keep(
                JSObjectMakeTypedArray(ctx, kJSTypedArrayTypeFloat32Array, static_cast<size_t>(n), nullptr));
            std::memcpy(JSObjectGetTypedArrayBytesPtr(ctx, a, nullptr), param.values.data(),
                        sizeof(float) * n);
            // Set as a page's script would set it, then read back: a getter
            // the module put on Object.prototype in its place leaves the
            // processor in error, as in Chromium.
            JSStringRef key = JSStringCreateWithUTF8CString(paramNames[p].c_str());
            JSObjectSetProperty(ctx, parameters, key, a, kJSPropertyAttributeNone, nullptr);
            JSValueRef back = JSObjectGetProperty(ctx, parameters, key, nullptr);
            JSStringRelease(key);
            // Identity is what counts, not equal contents: the object read back must be the very
            // array just set. Otherwise the processor is over for good, and this quantum stays
            // silent because the outputs have not been written yet.
            if (!back || !JSValueIsStrictEqual(ctx, back, a)) {
                alive = false;
                fail();
                return;
            }
        }
        // In the order __process expects: id, inputs, outputs, parameters, frame. The script
        // freezes the outer arrays and the channel lists, while the samples stay writable. As a
        // double the frame count is exact up to 2 to the 53rd.
        JSValueRef args[5] = {JSValueMakeNumber(ctx, id),
                              keep(JSObjectMakeArray(ctx, ins.size(), ins.data(), nullptr)),
                              keep(JSObjectMakeArray(ctx, outs.size(), outs.data(), nullptr)), parameters,
                              JSValueMakeNumber(ctx, static_cast<double>(graph_.quantumFrame()))};
        JSValueRef exception = nullptr;
        scope->reporting = &graph_;
        JSValueRef result = JSObjectCallAsFunction(ctx, fn, nullptr, 5, args, &exception);
        // Ends the processor for good. What it wrote before throwing is not copied back, so the
        // quantum is silent.
        if (exception) {
            alive = false;
            fail();
            return;
        }
        // A false answer takes effect from the next quantum: the samples written in this call are
        // still copied out below.
        alive = JSValueToBoolean(ctx, result);
        for (std::size_t o = 0; o < outputs.size(); o++)
            for (int c = 0; c < outputs[o].channels; c++) {
                const auto* data = static_cast<const float*>(
                    JSObjectGetTypedArrayBytesPtr(ctx, outArrays[o][static_cast<std::size_t>(c)], nullptr));
                // Without a data pointer the channel keeps the zeros it was given at the start.
                if (data)
                    std::memcpy(outputs[o].channel(c), data, sizeof(float) * kQuantum);
                // Set without looking at the samples, so a processor that writes zeros still
                // counts as sounding.
                outputs[o].silent = false;
            }
    }

private:
    // Tells the page side that this node's processor failed. It leaves the flags alone; callers
    // have already cleared `alive`.
    void fail() {
        GraphEvent e;
        e.type = GraphEvent::PROCESSOR_ERROR;
        e.node = id;
        graph_.report(e);
    }

    std::shared_ptr<WorkletScope> scope;
    // Channel counts by output index. The list may be shorter than the outputs, and a negative
    // entry is treated like a missing one.
    std::vector<int> outputChannels;
    std::vector<std::string> paramNames;
    bool made = false;
    bool alive = false;
};

} // namespace

// Does nothing for a null node or one of another kind, since the cast then yields null; the same
// holds for deliverWorkletMessage.
void bindWorkletNode(Node* node, std::shared_ptr<WorkletScope> scope, const std::string& name,
                     const std::string& options, std::vector<int> outputChannels,
                     const std::vector<WorkletParamInfo>& params) {
    if (auto* n = dynamic_cast<WorkletNode*>(node))
        n->bind(std::move(scope), name, options, std::move(outputChannels), params);
}

void deliverWorkletMessage(Node* node, const std::string& json) {
    if (auto* n = dynamic_cast<WorkletNode*>(node))
        n->deliver(json);
}

// The node comes back unbound: it has no parameters and renders silence until bindWorkletNode
// gives it a processor.
std::unique_ptr<Node> makeWorkletNode(Graph& graph, int id, int inputs, int outputs) {
    return std::make_unique<WorkletNode>(graph, id, inputs, outputs);
}

} // namespace nimbo::webaudio
