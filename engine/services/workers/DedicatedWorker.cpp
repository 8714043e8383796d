/*
 * Runs a script on a thread of its own, in its own JavaScriptCore context, and carries messages
 * between it and a script object on the page's thread. Values cross as plain trees: each side
 * encodes in its own context and the other decodes in its own. Towards the worker they go through
 * the inbox of the shared WorkerLink, which the worker's loop empties; towards the page they go as
 * tasks that call the object's onevent. Termination sets a flag, wakes the worker and, where the
 * library offers its watchdog, stops a script that is still busy.
 */
#include "engine/services/workers/DedicatedWorker.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/runtime/script/ScriptObject.h"
#include "platform/foundation/TerminationRequest.h"

#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nimbo {

namespace {

// A value as it crosses between two script contexts: nodes in the order
// they were met, the first the value itself; an object met again is a
// reference to its node, so shared and cyclic parts stay so.
struct CloneNode {
    // For {a: x, b: x} with x = [1], the nodes are 0 Object (a is 1, b is 3), 1 Array (item 2), 2
    // Number 1, and 3 Ref to 1.
    enum class Kind : std::uint8_t { Undefined, Null, Boolean, Number, String, Array, Object, Buffer, Ref };
    Kind kind = Kind::Undefined;
    // Holds a Boolean too, as 1 or 0.
    double number = 0;
    std::u16string text;
    std::vector<std::pair<std::u16string, int>> members; // an object's
    std::vector<int> items;                              // an array's
    std::vector<std::uint8_t> bytes;                     // a buffer's
    // For a Ref, the index of the node that stands for the object; -1 in the other kinds.
    int ref = -1;
};
using CloneTree = std::vector<CloneNode>;

// The length counts UTF-16 units and the text is copied whole, so embedded zeros and unpaired
// surrogates survive the crossing.
std::u16string textOf(JSStringRef s) {
    const JSChar* chars = JSStringGetCharactersPtr(s);
    return std::u16string(reinterpret_cast<const char16_t*>(chars), JSStringGetLength(s));
}

// The caller owns the string and has to release it.
JSStringRef jsText(const std::u16string& text) {
    return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()), text.size());
}

// Writes a value into the tree depth first. Parents refer to children by index, and nesting in the
// value is recursion here.
class Encoder {
public:
    Encoder(JSContextRef ctx, CloneTree& out) : ctx_(ctx), out_(out) {}

    int encode(JSValueRef v) {
        // An index and not a reference: encoding a child adds nodes, which can move the whole
        // vector.
        const int at = static_cast<int>(out_.size());
        out_.emplace_back();
        switch (JSValueGetType(ctx_, v)) {
        case kJSTypeNull:
            out_[at].kind = CloneNode::Kind::Null;
            return at;
        case kJSTypeBoolean:
            out_[at].kind = CloneNode::Kind::Boolean;
            out_[at].number = JSValueToBoolean(ctx_, v) ? 1 : 0;
            return at;
        case kJSTypeNumber:
            out_[at].kind = CloneNode::Kind::Number;
            out_[at].number = JSValueToNumber(ctx_, v, nullptr);
            return at;
        case kJSTypeString: {
            JSStringRef s = JSValueToStringCopy(ctx_, v, nullptr);
            out_[at].kind = CloneNode::Kind::String;
            // The conversion gives null when it fails; the node is then an empty string.
            if (s) {
                out_[at].text = textOf(s);
                JSStringRelease(s);
            }
            return at;
        }
        case kJSTypeObject:
            break;
        default:
            return at; // undefined; symbols never reach here
        }
        JSObjectRef object = JSValueToObject(ctx_, v, nullptr);
        auto seen = memory_.find(object);
        if (seen != memory_.end()) {
            out_[at].kind = CloneNode::Kind::Ref;
            out_[at].ref = seen->second;
            return at;
        }
        // Remembered before its contents are encoded, so an object that contains itself meets its
        // own entry: for o.self = o, the member becomes a Ref to o's node instead of endless
        // recursion.
        memory_[object] = at;
        if (JSValueGetTypedArrayType(ctx_, v, nullptr) == kJSTypedArrayTypeArrayBuffer) {
            out_[at].kind = CloneNode::Kind::Buffer;
            const auto* data =
                static_cast<const std::uint8_t*>(JSObjectGetArrayBufferBytesPtr(ctx_, object, nullptr));
            const std::size_t size = JSObjectGetArrayBufferByteLength(ctx_, object, nullptr);
            // An empty buffer may have no address, and its node simply keeps no bytes.
            if (data && size)
                out_[at].bytes.assign(data, data + size);
            return at;
        }
        if (JSValueIsArray(ctx_, v)) {
            out_[at].kind = CloneNode::Kind::Array;
            JSStringRef lengthName = JSStringCreateWithUTF8CString("length");
            const double length =
                JSValueToNumber(ctx_, JSObjectGetProperty(ctx_, object, lengthName, nullptr), nullptr);
            JSStringRelease(lengthName);
            // The comparison is false for NaN as well, so a length that is no number counts as 0
            // and is never cast.
            const unsigned count = length > 0 ? static_cast<unsigned>(length) : 0;
            for (unsigned i = 0; i < count; ++i) {
                // A statement of its own on purpose. Inside push_back(), out_[at].items would be
                // looked up before the call to encode(), which may move the vector and leave that
                // reference dangling. The members below are done the same way.
                const int item = encode(JSObjectGetPropertyAtIndex(ctx_, object, i, nullptr));
                out_[at].items.push_back(item);
            }
            return at;
        }
        out_[at].kind = CloneNode::Kind::Object;
        JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx_, object);
        const std::size_t count = JSPropertyNameArrayGetCount(names);
        for (std::size_t i = 0; i < count; ++i) {
            // The name belongs to the array, so it is not released here; releasing the array after
            // the loop covers it.
            JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
            const int member = encode(JSObjectGetProperty(ctx_, object, name, nullptr));
            out_[at].members.emplace_back(textOf(name), member);
        }
        JSPropertyNameArrayRelease(names);
        return at;
    }

private:
    JSContextRef ctx_;
    CloneTree& out_;
    // Compares objects by identity, so two equal but separate objects stay separate.
    std::unordered_map<JSObjectRef, int> memory_;
};

// Each object is put into its parent as soon as it is made, so everything
// made so far is reachable from the value on the stack while more is made.
class Decoder {
public:
    // One slot for each node, so a Ref's index finds the made object directly.
    Decoder(JSContextRef ctx, const CloneTree& tree) : ctx_(ctx), tree_(tree), made_(tree.size(), nullptr) {}

    JSValueRef decode(int at) {
        const CloneNode& node = tree_[static_cast<std::size_t>(at)];
        switch (node.kind) {
        case CloneNode::Kind::Undefined:
            return JSValueMakeUndefined(ctx_);
        case CloneNode::Kind::Null:
            return JSValueMakeNull(ctx_);
        case CloneNode::Kind::Boolean:
            return JSValueMakeBoolean(ctx_, node.number != 0);
        case CloneNode::Kind::Number:
            return JSValueMakeNumber(ctx_, node.number);
        case CloneNode::Kind::String: {
            JSStringRef s = jsText(node.text);
            JSValueRef v = JSValueMakeString(ctx_, s);
            JSStringRelease(s);
            return v;
        }
        case CloneNode::Kind::Ref:
            // The object referred to may still be in the middle of being filled; handing it out
            // now is what closes a cycle.
            return node.ref >= 0 && made_[static_cast<std::size_t>(node.ref)]
                       ? made_[static_cast<std::size_t>(node.ref)]
                       : JSValueMakeUndefined(ctx_);
        case CloneNode::Kind::Buffer: {
            // malloc(0) may return null, so at least one byte is asked for; the buffer is still
            // given its true length.
            void* bytes = std::malloc(std::max<std::size_t>(node.bytes.size(), 1));
            if (!node.bytes.empty())
                std::memcpy(bytes, node.bytes.data(), node.bytes.size());
            // The bytes are not copied again: the script's buffer takes them over and frees them
            // through the callback when it is collected.
            JSObjectRef buffer = JSObjectMakeArrayBufferWithBytesNoCopy(
                ctx_, bytes, node.bytes.size(), [](void* b, void*) { std::free(b); }, nullptr, nullptr);
            made_[static_cast<std::size_t>(at)] = buffer;
            return buffer;
        }
        case CloneNode::Kind::Array: {
            JSObjectRef array = JSObjectMakeArray(ctx_, 0, nullptr, nullptr);
            // Entered before the items are decoded, so that an item can refer back to this array.
            // The object case below keeps the same order.
            made_[static_cast<std::size_t>(at)] = array;
            for (std::size_t i = 0; i < node.items.size(); ++i)
                JSObjectSetPropertyAtIndex(ctx_, array, static_cast<unsigned>(i), decode(node.items[i]),
                                           nullptr);
            return array;
        }
        case CloneNode::Kind::Object: {
            JSObjectRef object = JSObjectMake(ctx_, nullptr, nullptr);
            made_[static_cast<std::size_t>(at)] = object;
            for (const auto& [name, member] : node.members) {
                JSStringRef key = jsText(name);
                JSObjectSetProperty(ctx_, object, key, decode(member), kJSPropertyAttributeNone, nullptr);
                JSStringRelease(key);
            }
            return object;
        }
        }
        return JSValueMakeUndefined(ctx_);
    }

private:
    JSContextRef ctx_;
    const CloneTree& tree_;
    // Lies on the heap, where JavaScriptCore's collector does not look for references, so an entry
    // here does not by itself keep its object alive.
    std::vector<JSValueRef> made_;
};

// A null value counts as undefined, so the tree has at least one node. It holds no script values,
// which is why it may go to another thread and outlive the context.
CloneTree encodeValue(JSContextRef ctx, JSValueRef v) {
    CloneTree tree;
    Encoder(ctx, tree).encode(v ? v : JSValueMakeUndefined(ctx));
    return tree;
}

JSValueRef decodeValue(JSContextRef ctx, const CloneTree& tree) {
    // A tree that was never filled, as in a fresh Inbound, reads as undefined.
    if (tree.empty())
        return JSValueMakeUndefined(ctx);
    return Decoder(ctx, tree).decode(0);
}

std::string utf8Of(JSContextRef ctx, JSValueRef v) {
    // Conversion may run a script's toString and fail; the text is then empty and the exception is
    // dropped.
    JSStringRef s = JSValueToStringCopy(ctx, v, nullptr);
    if (!s)
        return std::string();
    std::string text = JSUtil::jsStringToStd(s);
    JSStringRelease(s);
    return text;
}

// An exception thrown by a getter is dropped.
JSValueRef property(JSContextRef ctx, JSObjectRef object, const char* name) {
    JSStringRef s = JSStringCreateWithUTF8CString(name);
    JSValueRef v = JSObjectGetProperty(ctx, object, s, nullptr);
    JSStringRelease(s);
    return v;
}

// Virtual machines are kept for the life of the process and handed from a
// worker that ended to the next one: ending one runs its teardown through
// this program's copy of the standard library's shared-pointer release,
// which the sanitized build stops on (as for the audio worklets' group).
std::mutex gGroupsMutex;
// Guarded by gGroupsMutex, since workers end and begin on different threads.
std::vector<JSContextGroupRef> gFreeGroups;

// A new machine is made only when none is free, so there are no more of them than workers that ran
// at the same time.
JSContextGroupRef takeGroup() {
    std::lock_guard<std::mutex> lock(gGroupsMutex);
    if (gFreeGroups.empty())
        return JSContextGroupCreate();
    JSContextGroupRef group = gFreeGroups.back();
    gFreeGroups.pop_back();
    return group;
}

// The context must be released and the time limit cleared by now, for the next worker may take the
// group at once.
void giveBackGroup(JSContextGroupRef group) {
    std::lock_guard<std::mutex> lock(gGroupsMutex);
    gFreeGroups.push_back(group);
}

// The virtual machine's watchdog (exported, not in the public headers), by
// which a worker busy in a loop is ended when it is terminated.
using ShouldTerminate = bool (*)(JSContextRef, void*);
using SetExecutionTimeLimit = void (*)(JSContextGroupRef, double, ShouldTerminate, void*);
using ClearExecutionTimeLimit = void (*)(JSContextGroupRef);
// Null when the library does not export the function, so callers test the result first. The lookup
// happens once, in a static whose initialisation is thread-safe.
SetExecutionTimeLimit setTimeLimit() {
    static auto setter =
        reinterpret_cast<SetExecutionTimeLimit>(dlsym(RTLD_DEFAULT, "JSContextGroupSetExecutionTimeLimit"));
    return setter;
}
ClearExecutionTimeLimit clearTimeLimit() {
    static auto clearer = reinterpret_cast<ClearExecutionTimeLimit>(
        dlsym(RTLD_DEFAULT, "JSContextGroupClearExecutionTimeLimit"));
    return clearer;
}
// Each question throws away the running script's optimised code, so they
// come further apart as a script runs on, up to a bound that is also how
// long a terminated worker's loop may run on.
constexpr double kFirstQuestionSeconds = 0.5;
// Doubling from the first value gives waits of 0.5, 1, 2, 2 and so on, in seconds.
constexpr double kLongestQuestionSeconds = 2.0;

class DedicatedWorker;

// What the page's thread and the worker's thread share.
struct WorkerLink {
    // Either a message or the answer to a request; id and ok mean something only when reply is
    // true.
    struct Inbound {
        bool reply = false;
        int id = 0;
        bool ok = true;
        CloneTree value;
    };
    // Guards inbox. terminating is also set under it, although it is atomic, so that a waiting
    // worker cannot miss it.
    std::mutex mutex;
    // Waited on by the worker's thread alone, in loop() or in jsRequestSync().
    std::condition_variable wake;
    std::deque<Inbound> inbox;
    std::atomic<bool> terminating{false};
    // How long the watchdog waits before its next call of shouldTerminate().
    double question = kFirstQuestionSeconds; // worker's thread
    // Page's thread only: null once the script object is gone.
    DedicatedWorker* host = nullptr;
};

// A call of the script object's onevent on the page's thread, unless the
// worker was terminated or its object is gone by then.
using PageCall = std::function<void(JSContextRef, JSObjectRef, JSObjectRef)>;
void callPage(std::shared_ptr<WorkerLink> link, PageCall call);

// JavaScriptCore calls this on the worker's thread in the middle of a script. True stops the
// script with an exception it cannot catch; false lets it go on.
bool shouldTerminate(JSContextRef ctx, void* data) {
    auto* link = static_cast<WorkerLink*>(data);
    if (link->terminating || platform::terminationRequested())
        return true;
    // The library does not start the next interval by itself.
    link->question = std::min(link->question * 2, kLongestQuestionSeconds);
    setTimeLimit()(JSContextGetGroup(ctx), link->question, shouldTerminate, data);
    return false;
}

// The worker's own thread: its context, its queue and its timers.
class WorkerRun {
public:
    WorkerRun(std::shared_ptr<WorkerLink> link, std::string scope, std::string source, std::string url)
        : link_(std::move(link)), scope_(std::move(scope)), source_(std::move(source)), url_(std::move(url)) {
    }

    // The whole life of the worker, on its own thread: the context is made, used and released
    // here, and no other thread touches it.
    void run() {
        JSContextGroupRef group = takeGroup();
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "DedicatedWorkerGlobalScope";
        JSClassRef globalClass = JSClassCreate(&definition);
        ctx_ = JSGlobalContextCreateInGroup(group, globalClass);
        JSClassRelease(globalClass);
        // The static callbacks find their WorkerRun through this. Only an object of a class made
        // with JSClassCreate can hold private data, which is why the global object gets a class of
        // its own.
        JSObjectSetPrivate(JSContextGetGlobalObject(ctx_), this);
        // Set before any script runs, so that a loop at the top level of the source can be stopped
        // too.
        if (setTimeLimit())
            setTimeLimit()(group, link_->question, shouldTerminate, link_.get());
        start();
        loop();
        // The protection has to be undone while the context still exists.
        if (hooks_)
            JSValueUnprotect(ctx_, hooks_);
        hooks_ = nullptr;
        // The group outlives this worker. Left in place, the limit would call shouldTerminate()
        // with a link that may be gone.
        if (clearTimeLimit())
            clearTimeLimit()(group);
        JSGlobalContextRelease(ctx_);
        giveBackGroup(group);
    }

private:
    // Null until run() has stored the pointer, hence the tests in most callbacks.
    static WorkerRun* self(JSContextRef ctx) {
        return static_cast<WorkerRun*>(JSObjectGetPrivate(JSContextGetGlobalObject(ctx)));
    }

    // Builds the scope first and runs the worker's source after it. Messages that arrive meanwhile
    // stay in the inbox until loop() begins.
    void start() {
        // Handed to the maker as an argument and not set on the global object here, so what the
        // worker's source sees of these functions is up to the scope script.
        JSObjectRef native = JSObjectMake(ctx_, nullptr, nullptr);
        const std::pair<const char*, JSObjectCallAsFunctionCallback> functions[] = {
            {"post", &WorkerRun::jsPost},
            {"request", &WorkerRun::jsRequest},
            {"requestSync", &WorkerRun::jsRequestSync},
            {"timer", &WorkerRun::jsTimer},
            {"close", &WorkerRun::jsClose},
            {"now", &WorkerRun::jsNow},
        };
        for (const auto& [name, callback] : functions) {
            JSStringRef s = JSStringCreateWithUTF8CString(name);
            JSObjectSetProperty(ctx_, native, s, JSObjectMakeFunctionWithCallback(ctx_, s, callback),
                                kJSPropertyAttributeNone, nullptr);
            JSStringRelease(s);
        }
        // The scope's maker is called with the global object and these
        // functions and gives back the hooks the thread calls.
        JSValueRef exception = nullptr;
        // The parentheses make the text an expression: a function written there is then the result
        // of the evaluation and not just a declaration.
        JSValueRef maker = evaluate("(" + scope_ + ")", "nimbo://native/WorkerScope.js", &exception);
        if (!exception && maker && JSValueIsObject(ctx_, maker)) {
            JSValueRef args[] = {JSContextGetGlobalObject(ctx_), native};
            JSValueRef made = JSObjectCallAsFunction(ctx_, JSValueToObject(ctx_, maker, nullptr), nullptr, 2,
                                                     args, &exception);
            if (!exception && made && JSValueIsObject(ctx_, made)) {
                hooks_ = JSValueToObject(ctx_, made, nullptr);
                // hooks_ is a member on the heap, unseen by the collector, so it has to be
                // protected until run() ends.
                JSValueProtect(ctx_, hooks_);
            }
        }
        // Without hooks no message or timer could be delivered, so the source is not run. closing_
        // makes loop() return at once and run() clean up as usual.
        if (!hooks_) {
            reportUnhandled(exception);
            closing_ = true;
            return;
        }
        exception = nullptr;
        evaluate(source_, url_, &exception);
        if (exception)
            uncaught(exception);
    }

    // When the script throws, the result is null and the exception is set. Lines count from 1, so
    // the positions in errors match the source text.
    JSValueRef evaluate(const std::string& text, const std::string& where, JSValueRef* exception) {
        JSStringRef script = JSStringCreateWithUTF8CString(text.c_str());
        JSStringRef url = JSStringCreateWithUTF8CString(where.c_str());
        JSValueRef v = JSEvaluateScript(ctx_, script, nullptr, url, 1, exception);
        JSStringRelease(script);
        JSStringRelease(url);
        return v;
    }

    // Calls a hook; what it throws goes to the scope's error handling.
    void callHook(const char* name, std::size_t count, const JSValueRef args[]) {
        if (!hooks_)
            return;
        // A hook that the scope does not provide is passed over without an error.
        JSValueRef f = property(ctx_, hooks_, name);
        if (!f || !JSValueIsObject(ctx_, f))
            return;
        JSValueRef exception = nullptr;
        JSObjectCallAsFunction(ctx_, JSValueToObject(ctx_, f, nullptr), hooks_, count, args, &exception);
        if (exception)
            uncaught(exception);
    }

    // An exception no script caught: the scope's error event first; the
    // page's Worker hears of it unless that event's default was prevented.
    void uncaught(JSValueRef exception) {
        // Stopping a script for termination also arrives as an exception, and the page is not told
        // of that one.
        if (link_->terminating)
            return;
        JSValueRef handled = nullptr;
        if (hooks_) {
            JSValueRef f = property(ctx_, hooks_, "uncaught");
            if (f && JSValueIsObject(ctx_, f)) {
                JSValueRef inner = nullptr;
                handled = JSObjectCallAsFunction(ctx_, JSValueToObject(ctx_, f, nullptr), hooks_, 1,
                                                 &exception, &inner);
                // The error handler threw as well: its result does not count, and the first
                // exception is the one reported.
                if (inner)
                    handled = nullptr;
            }
        }
        if (handled && JSValueToBoolean(ctx_, handled))
            return;
        reportUnhandled(exception);
    }

    void reportUnhandled(JSValueRef exception) {
        // A thrown string "x" gives "Uncaught x", with the worker's own address and position 0, 0.
        // With no exception at hand the text is "Uncaught Error".
        std::string message = "Uncaught " + (exception ? utf8Of(ctx_, exception) : std::string("Error"));
        std::string filename = url_;
        double line = 0, column = 0;
        if (exception && JSValueIsObject(ctx_, exception)) {
            JSObjectRef error = JSValueToObject(ctx_, exception, nullptr);
            // JavaScriptCore puts sourceURL, line and column on its error objects. Other thrown
            // objects may lack them, and their line and column then turn into NaN.
            JSValueRef where = property(ctx_, error, "sourceURL");
            if (where && JSValueIsString(ctx_, where))
                filename = utf8Of(ctx_, where);
            line = JSValueToNumber(ctx_, property(ctx_, error, "line"), nullptr);
            column = JSValueToNumber(ctx_, property(ctx_, error, "column"), nullptr);
        }
        // Only strings and numbers are captured, because a script value of this context may not be
        // used on the page's thread. There, comparing a number with itself fails only for NaN,
        // which becomes 0.
        toPage([message, filename, line, column](JSContextRef ctx, JSObjectRef target, JSObjectRef onevent) {
            JSValueRef args[] = {
                JSUtil::makeString(ctx, "error").value, JSUtil::makeString(ctx, message).value,
                JSUtil::makeString(ctx, filename).value, JSValueMakeNumber(ctx, line == line ? line : 0),
                JSValueMakeNumber(ctx, column == column ? column : 0)};
            JSObjectCallAsFunction(ctx, onevent, target, 5, args, nullptr);
        });
    }

    void toPage(PageCall call);

    // Takes one message, reply or timer per turn and runs its script to the end before looking
    // again. closing_ is set by scripts on this same thread, so testing it between turns is
    // enough; what is still queued then is dropped.
    void loop() {
        using Clock = std::chrono::steady_clock;
        while (!link_->terminating && !closing_) {
            std::optional<WorkerLink::Inbound> item;
            int due = 0;
            {
                std::unique_lock<std::mutex> lock(link_->mutex);
                auto ready = [&] {
                    return link_->terminating || !link_->inbox.empty() ||
                           (!timers_.empty() && timers_.begin()->first <= Clock::now());
                };
                // wait_until() wakes at the earliest timer, wait() only when notified. Both test
                // ready again after a wake-up, so a stray one does no harm.
                if (timers_.empty())
                    link_->wake.wait(lock, ready);
                else
                    link_->wake.wait_until(lock, timers_.begin()->first, ready);
                if (link_->terminating)
                    break;
                // The inbox goes first: a timer that is due waits until no message is left.
                if (!link_->inbox.empty()) {
                    item = std::move(link_->inbox.front());
                    link_->inbox.pop_front();
                } else if (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
                    due = timers_.begin()->second;
                    // Timers fire once. Those set for the same moment come out in the order they
                    // were added, which a multimap guarantees.
                    timers_.erase(timers_.begin());
                } else {
                    continue;
                }
            }
            // The lock is released by now, so the page can post or terminate while the script
            // runs.
            if (item) {
                JSValueRef value = decodeValue(ctx_, item->value);
                if (item->reply) {
                    JSValueRef args[] = {JSValueMakeNumber(ctx_, item->id),
                                         JSValueMakeBoolean(ctx_, item->ok), value};
                    callHook("reply", 3, args);
                } else {
                    callHook("message", 1, &value);
                }
            } else {
                JSValueRef id = JSValueMakeNumber(ctx_, due);
                callHook("timer", 1, &id);
            }
        }
    }

    // Sends the page a numbered question, counting from 1. The first goes out as
    // onevent("request", 1, kind, value), and the page's reply(1, true, answer) comes back through
    // the inbox with the same number.
    int request(JSContextRef ctx, const std::string& kind, JSValueRef value) {
        const int id = ++lastRequest_;
        // Shared because a std::function copies what it captures, and the copies then share one
        // tree.
        auto tree = std::make_shared<CloneTree>(encodeValue(ctx, value));
        toPage([id, kind, tree](JSContextRef page, JSObjectRef target, JSObjectRef onevent) {
            JSValueRef args[] = {JSUtil::makeString(page, "request").value, JSValueMakeNumber(page, id),
                                 JSUtil::makeString(page, kind).value, decodeValue(page, *tree)};
            JSObjectCallAsFunction(page, onevent, target, 4, args, nullptr);
        });
        return id;
    }

    static JSValueRef jsPost(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count,
                             const JSValueRef args[], JSValueRef*) {
        WorkerRun* run = self(ctx);
        // After close() further messages are dropped; those posted earlier are already on their
        // way.
        if (!run || run->closing_)
            return JSValueMakeUndefined(ctx);
        auto tree = std::make_shared<CloneTree>(encodeValue(ctx, count ? args[0] : nullptr));
        run->toPage([tree](JSContextRef page, JSObjectRef target, JSObjectRef onevent) {
            JSValueRef args[] = {JSUtil::makeString(page, "message").value, decodeValue(page, *tree)};
            JSObjectCallAsFunction(page, onevent, target, 2, args, nullptr);
        });
        return JSValueMakeUndefined(ctx);
    }

    // (kind, value): the request's number; its answer comes to the reply hook.
    static JSValueRef jsRequest(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count,
                                const JSValueRef args[], JSValueRef*) {
        WorkerRun* run = self(ctx);
        if (!run || count < 1)
            return JSValueMakeUndefined(ctx);
        // Returns at once, and the answer arrives in a later turn of loop().
        return JSValueMakeNumber(ctx, run->request(ctx, utf8Of(ctx, args[0]), count > 1 ? args[1] : nullptr));
    }

    // (kind, value): waits for the page's answer, [ok, value]; undefined
    // when the worker is terminated meanwhile.
    static JSValueRef jsRequestSync(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count,
                                    const JSValueRef args[], JSValueRef*) {
        WorkerRun* run = self(ctx);
        if (!run || count < 1)
            return JSValueMakeUndefined(ctx);
        // From here until the answer comes the worker's loop stands still, so no timer or message
        // is handled.
        const int id = run->request(ctx, utf8Of(ctx, args[0]), count > 1 ? args[1] : nullptr);
        WorkerLink& link = *run->link_;
        std::optional<WorkerLink::Inbound> answer;
        {
            std::unique_lock<std::mutex> lock(link.mutex);
            auto mine = [&] {
                // Looks for this one answer only. Messages and other replies stay in the inbox, in
                // order, for loop() to deliver afterwards.
                return std::find_if(link.inbox.begin(), link.inbox.end(),
                                    [&](const WorkerLink::Inbound& in) { return in.reply && in.id == id; });
            };
            link.wake.wait(lock, [&] { return link.terminating || mine() != link.inbox.end(); });
            if (link.terminating)
                return JSValueMakeUndefined(ctx);
            auto found = mine();
            answer = std::move(*found);
            // Taken out here, so that loop() does not hand the same answer to the reply hook.
            link.inbox.erase(found);
        }
        JSValueRef items[] = {JSValueMakeBoolean(ctx, answer->ok), decodeValue(ctx, answer->value)};
        return JSObjectMakeArray(ctx, 2, items, nullptr);
    }

    // (id, milliseconds): the timer hook hears id once that time has passed.
    static JSValueRef jsTimer(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count,
                              const JSValueRef args[], JSValueRef*) {
        WorkerRun* run = self(ctx);
        if (!run || count < 2)
            return JSValueMakeUndefined(ctx);
        // The order of the arguments matters: std::max(0.0, NaN) gives 0, the other way round it
        // would give NaN, which must not be cast to an integer.
        const double ms = std::max(0.0, JSValueToNumber(ctx, args[1], nullptr));
        // The cap, some 24 days, keeps the product well within 64 bits. Microseconds keep
        // fractions: 1.5 ms becomes 1500.
        const auto delay =
            std::chrono::microseconds(static_cast<std::int64_t>(std::min(ms, 2147483647.0) * 1000));
        // Needs no lock, since timers_ belongs to the worker's thread. That thread is running this
        // script, so it will look at the new timer before it waits again.
        run->timers_.emplace(std::chrono::steady_clock::now() + delay,
                             static_cast<int>(JSValueToNumber(ctx, args[0], nullptr)));
        return JSValueMakeUndefined(ctx);
    }

    // Milliseconds since the worker started, on the steady clock.
    static JSValueRef jsNow(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                            JSValueRef*) {
        WorkerRun* run = self(ctx);
        if (!run)
            return JSValueMakeUndefined(ctx);
        const std::chrono::duration<double, std::milli> since =
            std::chrono::steady_clock::now() - run->started_;
        return JSValueMakeNumber(ctx, since.count());
    }

    // The worker ends once the running task has: what it posted still goes.
    static JSValueRef jsClose(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                              JSValueRef*) {
        if (WorkerRun* run = self(ctx))
            run->closing_ = true;
        return JSValueMakeUndefined(ctx);
    }

    std::shared_ptr<WorkerLink> link_;
    std::string scope_, source_, url_;
    // Valid only between its creation and release in run().
    JSGlobalContextRef ctx_ = nullptr;
    JSObjectRef hooks_ = nullptr;
    // Unlike the link's terminating flag, this belongs to the worker's thread and lets the running
    // script finish.
    bool closing_ = false;
    int lastRequest_ = 0;
    // Taken when the WorkerRun is made, shortly before its thread starts.
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    // Keyed by the time due, so the first entry is the next to fire; several timers may share one
    // time.
    std::multimap<std::chrono::steady_clock::time_point, int> timers_;
};

JSClassRef gWorkerClass = nullptr;

// The page's side of a worker. It owns the thread, while the link is shared with the worker and
// with tasks already posted to the page.
class DedicatedWorker : public ScriptObject {
public:
    DedicatedWorker(std::string scope, std::string source, std::string url)
        : link_(std::make_shared<WorkerLink>()) {
        // Set before the thread starts, so that even the worker's first message finds its object.
        link_->host = this;
        // A copy, because url is moved away on the next line and the failure below still needs it.
        const std::string where = url;
        auto run = std::make_shared<WorkerRun>(link_, std::move(scope), std::move(source), std::move(url));
        try {
            thread_ = std::thread([run] { run->run(); });
        } catch (const std::system_error& e) {
            // The page hears of it as of a script that failed.
            Logger::log(LOG_ERROR, "DedicatedWorker: no thread: %s", e.what());
            callPage(link_, [where](JSContextRef ctx, JSObjectRef target, JSObjectRef onevent) {
                // The same five arguments, in the same order, as reportUnhandled() sends.
                JSValueRef args[] = {
                    JSUtil::makeString(ctx, "error").value,
                    JSUtil::makeString(ctx, "Uncaught Error: the worker could not be started").value,
                    JSUtil::makeString(ctx, where).value, JSValueMakeNumber(ctx, 0),
                    JSValueMakeNumber(ctx, 0)};
                JSObjectCallAsFunction(ctx, onevent, target, 5, args, nullptr);
            });
        }
    }
    ~DedicatedWorker() override {
        // Tasks already posted to this thread then find no object and do nothing. After that
        // terminate() has to come before join(), or an idle worker would sleep on and the join
        // would never return.
        link_->host = nullptr;
        terminate();
        if (thread_.joinable())
            thread_.join();
    }

    void createJSObject(JSContextRef ctx) override { makeJSObject(ctx, gWorkerClass, this); }

    void post(JSContextRef ctx, JSValueRef value, bool reply, int id, bool ok) {
        WorkerLink::Inbound in;
        in.reply = reply;
        in.id = id;
        in.ok = ok;
        // Encoded before the lock is taken: reading properties can run getters and take long, and
        // the worker needs the mutex to go on.
        in.value = encodeValue(ctx, value);
        {
            std::lock_guard<std::mutex> lock(link_->mutex);
            // Tested under the lock, so nothing is queued after terminate() has emptied the inbox.
            if (link_->terminating)
                return;
            link_->inbox.push_back(std::move(in));
        }
        link_->wake.notify_all();
    }

    // Does not wait for the thread to end, and may be called again without harm.
    void terminate() {
        {
            std::lock_guard<std::mutex> lock(link_->mutex);
            // Set under the mutex: otherwise it could fall between the worker's test of its
            // condition and its going to sleep, and the wake-up would be lost.
            link_->terminating = true;
            link_->inbox.clear();
        }
        link_->wake.notify_all();
    }

private:
    std::shared_ptr<WorkerLink> link_;
    std::thread thread_;
};

void WorkerRun::toPage(PageCall call) {
    callPage(link_, std::move(call));
}

// May be called from either thread. The task holds the link and not the object, because the object
// may be gone by the time it runs.
void callPage(std::shared_ptr<WorkerLink> link, PageCall call) {
    AsyncTaskPool::postToMainThread([link, call = std::move(call)] {
        DedicatedWorker* host = link->host;
        // The destructor clears host on this same thread, so the object cannot go away between
        // this test and the call.
        if (!host || link->terminating)
            return;
        JSObjectRef target = host->jsObject();
        JSGlobalContextRef ctx = host->jsContext();
        if (!target || !ctx)
            return;
        // Looked up at delivery, so a handler set after construction, or replaced later, is the
        // one called. Without one the event is dropped.
        JSValueRef onevent = property(ctx, target, "onevent");
        if (!onevent || !JSValueIsObject(ctx, onevent))
            return;
        call(ctx, target, JSValueToObject(ctx, onevent, nullptr));
    });
}

JSValueRef jsPostMessage(JSContextRef ctx, DedicatedWorker* self, size_t count, const JSValueRef args[]) {
    self->post(ctx, JSUtil::arg(0, count, args), false, 0, true);
    return JSValueMakeUndefined(ctx);
}

// Takes (id, ok, value): reply(3, false, reason) tells the worker that its request number 3
// failed.
JSValueRef jsReply(JSContextRef ctx, DedicatedWorker* self, size_t count, const JSValueRef args[]) {
    self->post(ctx, JSUtil::arg(2, count, args), true, JSUtil::toInt(ctx, JSUtil::arg(0, count, args)),
               JSUtil::toBool(ctx, JSUtil::arg(1, count, args)));
    return JSValueMakeUndefined(ctx);
}

JSValueRef jsTerminate(JSContextRef ctx, DedicatedWorker* self, size_t, const JSValueRef[]) {
    self->terminate();
    return JSValueMakeUndefined(ctx);
}

// Takes (scope, source, url) as texts; an argument that is not there becomes an empty string.
JSObjectRef construct(JSContextRef ctx, JSObjectRef, size_t count, const JSValueRef args[], JSValueRef*) {
    auto text = [&](size_t i) {
        JSValueRef v = JSUtil::arg(i, count, args);
        return v ? JSUtil::toStdString(ctx, v) : std::string();
    };
    return JSUtil::wrapNew(ctx, gWorkerClass, new DedicatedWorker(text(0), text(1), text(2)));
}

const JSStaticFunction kFunctions[] = {
    {"post", bindMethod<DedicatedWorker, jsPostMessage>, kJSPropertyAttributeNone},
    {"reply", bindMethod<DedicatedWorker, jsReply>, kJSPropertyAttributeNone},
    {"terminate", bindMethod<DedicatedWorker, jsTerminate>, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

void installWorkerClass(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "DedicatedWorker";
    definition.functions = kFunctions;
    definition.constructor = construct;
    JSUtil::installClass(ctx, target, gWorkerClass, definition);
}

} // namespace

void registerWorkerScriptClass() {
    ScriptEngine::registerInstaller(ScriptClassSlot::Workers, installWorkerClass);
}

} // namespace nimbo
