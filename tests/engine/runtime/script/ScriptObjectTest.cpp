// Lifetimes of native objects and their wrappers: reference and protect
// counts under real garbage collection, the pins of handed-out wrappers, the
// smart references and the listener list.
#include "ScriptTestSupport.h"

#include <atomic>
#include <thread>

#include "engine/runtime/script/JSWeak.h"
#include "platform/foundation/RunLoop.h"

using namespace nimbo;
using namespace nimbotest;

namespace {

using ScriptObjectTest = ScriptTest;

// Asked in a frame of its own so that the wrapper's address does not stay in
// a slot of the test's frame, where the collector would see it.
[[gnu::noinline]] bool hasWrapper(const ScriptObject* object) {
    return object->jsObject() != nullptr;
}

// Presents frames until the counter reaches `counter`.
void presentUntil(std::uint32_t counter) {
    while (ScriptObject::frameCounter() < counter)
        ScriptObject::advanceFrame();
}

TEST_F(ScriptObjectTest, ClassWithoutWrapperIsNeverPinned) {
    ObjectRef<Invisible> object;
    object.adopt(new Invisible());
    EXPECT_EQ(nullptr, ScriptObject::getJSObject(ctx, object.get()));
    EXPECT_FALSE(ScriptObject::isPinned(object.get()));
    EXPECT_EQ(1, object->refCount());
    EXPECT_EQ(nullptr, ScriptObject::getJSObject(ctx, nullptr));
}

TEST_F(ScriptObjectTest, HandedOutWrapperIsPinnedForFourMorePresents) {
    struct Case {
        std::uint32_t handedAt;
        std::uint32_t refreshedAt; // 0: not handed out again
        std::uint32_t releasedBy;  // the present (counter value) that releases the pin
    } cases[] = {{10, 0, 15}, {10, 12, 17}, {0, 0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handedAt * 100 + c.refreshedAt);
        ScriptObject::releasePins();
        ScriptObject::setFrameCounter(0);
        ObjectRef<Probe> probe;
        probe.adopt(new Probe());
        presentUntil(c.handedAt);
        ASSERT_NE(nullptr, ScriptObject::getJSObject(ctx, probe.get()));
        EXPECT_EQ(c.handedAt, probe->frameStamp());
        EXPECT_EQ(1, probe->protectCount());
        EXPECT_EQ(3, probe->refCount()); // the ObjectRef, the wrapper, the pin
        while (ScriptObject::frameCounter() < c.releasedBy) {
            if (c.refreshedAt && ScriptObject::frameCounter() == c.refreshedAt)
                ScriptObject::getJSObject(ctx, probe.get());
            ScriptObject::advanceFrame();
            EXPECT_TRUE(ScriptObject::isPinned(probe.get()))
                << "after present " << ScriptObject::frameCounter() - 1;
        }
        ScriptObject::advanceFrame(); // the present at counter releasedBy
        EXPECT_FALSE(ScriptObject::isPinned(probe.get()));
        EXPECT_EQ(0, probe->protectCount());
        EXPECT_EQ(2, probe->refCount());
    }
}

TEST_F(ScriptObjectTest, PinKeepsAnUnreachableWrapperUntilReleased) {
    ObjectRef<Probe> probe;
    probe.adopt(new Probe(3));
    inOwnFrame([&] {
        JSObjectRef wrapper = ScriptObject::getJSObject(ctx, probe.get());
        ScriptValue(ctx, wrapper).setProperty("tag", JSUtil::makeString(ctx, "kept").value);
    });
    collect();
    ASSERT_TRUE(hasWrapper(probe.get())); // pinned: not collected
    inOwnFrame(
        [&] { EXPECT_EQ("kept", ScriptValue(ctx, probe->jsObject()).getProperty("tag").toStdString()); });
    for (int i = 0; i < 6; ++i)
        ScriptObject::advanceFrame();
    collect();
    // The wrapper was collected; the ObjectRef keeps the native object.
    EXPECT_FALSE(hasWrapper(probe.get()));
    EXPECT_EQ(1, probe->refCount());
    EXPECT_EQ(0u, ScriptObject::liveCount());
    // Handed out again it gets a new wrapper without the old properties.
    setGlobal("again", ScriptObject::getJSObject(ctx, probe.get()));
    EXPECT_EQ("undefined", evalString("typeof again.tag"));
    EXPECT_EQ(3, evalNumber("again.get()"));
}

// A wrapper reads as gone as soon as the collection that finds it dead ends,
// whenever its finalizer runs (the collector may run it on a thread of its
// own, which hands the detach to the main thread later): in between, script
// would be handed freed memory. The object gets a new wrapper, and a late
// finalizer of the old one leaves the new one alone.
TEST_F(ScriptObjectTest, CondemnedWrapperIsNeverHandedBackToScript) {
    ObjectRef<Probe> probe;
    probe.adopt(new Probe(7));
    JSWeakRef watch = nullptr;
    inOwnFrame([&] {
        JSObjectRef wrapper = ScriptObject::getJSObject(ctx, probe.get());
        ScriptValue(ctx, wrapper).setProperty("tag", JSUtil::makeString(ctx, "old").value);
        watch = JSWeakCreate(JSContextGetGroup(ctx), wrapper);
    });
    for (int i = 0; i < 6; ++i)
        ScriptObject::advanceFrame();
    // Allocation lets the collector run as a game's would (a forced
    // collection also sweeps, which closes the window under test).
    for (int i = 0; i < 2000 && JSWeakGetObject(watch); ++i) {
        scrubStack();
        eval("(function () { var a = []; for (var i = 0; i < 2000; i++) a.push({ i: i }); })()");
    }
    if (JSWeakGetObject(watch)) {
        // The sanitized build's frames leave the wrapper reachable to the
        // collector's conservative scan: nothing to observe there.
        JSWeakRelease(JSContextGetGroup(ctx), watch);
        GTEST_SKIP() << "the collector kept the wrapper (a stale root on the stack)";
    }
    JSWeakRelease(JSContextGetGroup(ctx), watch);
    EXPECT_FALSE(hasWrapper(probe.get()));
    setGlobal("again", ScriptObject::getJSObject(ctx, probe.get()));
    EXPECT_EQ("undefined", evalString("typeof again.tag"));
    EXPECT_EQ(7, evalNumber("again.get()"));
    for (int i = 0; i < 3; ++i) {
        collect();
        while (platform::RunLoop::main().runOnce()) {
        }
    }
    EXPECT_TRUE(hasWrapper(probe.get()));
    EXPECT_EQ(7, evalNumber("again.get()"));
    eval("again = null");
}

TEST_F(ScriptObjectTest, ScriptConstructedObjectDiesWithItsWrapper) {
    int deletedBefore = Probe::deleted;
    int aliveBefore = Probe::alive;
    eval("(function() { for (var i = 0; i < 10; i++) new nimbo_native.Probe(i); })()");
    EXPECT_EQ(aliveBefore + 10, Probe::alive);
    collect();
    EXPECT_EQ(aliveBefore, Probe::alive);
    EXPECT_EQ(deletedBefore + 10, Probe::deleted);
}

TEST_F(ScriptObjectTest, ScriptRefKeepsTheWrapperAndItsPropertiesObjectRefOnlyTheObject) {
    ObjectRef<Probe> plain;
    ScriptRef<Probe> strong;
    inOwnFrame([&] {
        eval("var a = new nimbo_native.Probe(1); a.note = 'a'; var b = new nimbo_native.Probe(2); b.note = "
             "'b';");
        NativeValue a = NativeValue::fromJSValue(ctx, eval("a"));
        NativeValue b = NativeValue::fromJSValue(ctx, eval("b"));
        plain = static_cast<Probe*>(a.object());
        strong = static_cast<Probe*>(b.object());
        a.destroy();
        b.destroy();
    });
    eval("a = null; b = null;");
    collect();
    EXPECT_FALSE(hasWrapper(plain.get()));
    EXPECT_EQ(1, plain->refCount());
    ASSERT_TRUE(hasWrapper(strong.get()));
    inOwnFrame(
        [&] { EXPECT_EQ("b", ScriptValue(ctx, strong->jsObject()).getProperty("note").toStdString()); });
    EXPECT_EQ(1, strong->protectCount());
    strong.reset();
    int deleted = Probe::deleted;
    collect();
    EXPECT_EQ(deleted + 1, Probe::deleted);
}

TEST_F(ScriptObjectTest, RetainedObjectGetsAProtectedWrapperOnBind) {
    auto* probe = new Probe();
    probe->retain(); // protectCount 1 without wrapper
    inOwnFrame([&] {
        ScriptObject::makeJSObject(ctx, Probe::scriptClass, probe);
        ScriptValue(ctx, probe->jsObject()).setProperty("mark", JSValueMakeNumber(ctx, 5));
    });
    collect();
    ASSERT_TRUE(hasWrapper(probe));
    inOwnFrame([&] {
        EXPECT_EQ(5, JSUtil::toNumber(ctx, ScriptValue(ctx, probe->jsObject()).getProperty("mark").value));
    });
    probe->release(); // unprotects
    collect();
    EXPECT_FALSE(hasWrapper(probe));
    EXPECT_EQ(1, probe->refCount());
    probe->decRef();
}

TEST_F(ScriptObjectTest, DetachOfAPinnedObjectDeletesItExactlyOnce) {
    auto* probe = new Probe();
    setGlobal("p", ScriptObject::getJSObject(ctx, probe));
    probe->decRef(); // only the wrapper and the pin hold it now
    ASSERT_TRUE(ScriptObject::isPinned(probe));
    int deleted = Probe::deleted;
    ScriptObject::detach(probe);
    EXPECT_EQ(deleted + 1, Probe::deleted);
    EXPECT_EQ(0u, ScriptObject::pinCount());
    // The script still holds the old wrapper: its methods do nothing.
    EXPECT_EQ("undefined", evalString("typeof p.get()"));
    EXPECT_EQ("undefined", evalString("typeof p.value"));
}

TEST_F(ScriptObjectTest, DirectDeletionClearsTheWrapper) {
    auto* probe = new Probe(8);
    setGlobal("p", ScriptObject::getJSObject(ctx, probe));
    ScriptObject::releasePins();
    delete probe; // not the normal road: the wrapper must not point at freed memory
    EXPECT_EQ("undefined", evalString("typeof p.get()"));
    EXPECT_EQ(0u, ScriptObject::liveCount());
}

TEST_F(ScriptObjectTest, EngineTeardownDetachesEveryWrapper) {
    ObjectRef<Probe> kept;
    kept.adopt(new Probe());
    ScriptObject::getJSObject(ctx, kept.get());
    eval("globalThis.list = [new nimbo_native.Probe(1), new nimbo_native.Probe(2)];");
    EXPECT_EQ(3u, ScriptObject::liveCount());
    int alive = Probe::alive;
    stopEngine();
    EXPECT_EQ(0u, ScriptObject::liveCount());
    EXPECT_EQ(0u, ScriptObject::pinCount());
    EXPECT_EQ(alive - 2, Probe::alive);
    EXPECT_EQ(nullptr, kept->jsObject());
    EXPECT_EQ(1, kept->refCount());
    startEngine();
    EXPECT_NE(nullptr, ScriptObject::getJSObject(ctx, kept.get()));
}

TEST_F(ScriptObjectTest, ReferencesCountAsDescribed) {
    auto* probe = new Probe();
    {
        ScriptRef<Probe> a(probe);
        ScriptRef<Probe> b(probe);
        EXPECT_EQ(3, probe->refCount());
        EXPECT_EQ(2, probe->protectCount());
        a = probe; // the pointer already held: nothing moves
        EXPECT_EQ(3, probe->refCount());
        EXPECT_EQ(2, probe->protectCount());
        ObjectRef<Probe> c(probe);
        c = probe;
        EXPECT_EQ(4, probe->refCount());
        EXPECT_EQ(2, probe->protectCount());
    }
    EXPECT_EQ(1, probe->refCount());
    EXPECT_EQ(0, probe->protectCount());
    probe->release(); // past zero: nothing
    EXPECT_EQ(1, probe->refCount());
    int deleted = Probe::deleted;
    probe->decRef();
    EXPECT_EQ(deleted + 1, Probe::deleted);
}

TEST_F(ScriptObjectTest, WrapperCollectedWhileNativeCodeHoldsAnObjectRef) {
    ObjectRef<Probe> held;
    inOwnFrame([&] {
        NativeValue v = NativeValue::fromJSValue(ctx, eval("var q = new nimbo_native.Probe(5); q"));
        held = static_cast<Probe*>(v.object());
        v.destroy();
    });
    eval("q = null");
    // The collector scans the stack conservatively and may finalize on a
    // helper thread, which hands the detach to the main thread: collect a few
    // times, letting those hand-overs run, before judging.
    for (int i = 0; i < 5 && hasWrapper(held.get()); ++i) {
        collect();
        while (platform::RunLoop::main().runOnce()) {
        }
    }
    EXPECT_FALSE(hasWrapper(held.get()));
    EXPECT_EQ(5, held->value);
    EXPECT_EQ(1, held->refCount());
}

TEST_F(ScriptObjectTest, ListenerListAddRemoveAndDispatch) {
    eval(R"(
        var calls = [];
        var l1 = function(x) { calls.push('1:' + x); list.remove(l2); list.add(l3); };
        var l2 = function(x) { calls.push('2:' + x); };
        var l3 = function(x) { calls.push('3:' + x); };
    )");
    static ScriptListenerList* list = nullptr;
    ScriptListenerList listeners;
    list = &listeners;
    auto holder = [this](const char* name) {
        return static_cast<CoreFunction*>(CoreObject::fromValue(ctx, eval(name)));
    };
    CoreFunction* f1 = holder("l1");
    CoreFunction* f2 = holder("l2");
    CoreFunction* f3 = holder("l3");
    // Script cannot reach the list: the remove/add happen through natives.
    struct Ops {
        static JSValueRef remove(JSContextRef c, JSObjectRef, JSObjectRef, size_t n, const JSValueRef a[],
                                 JSValueRef*) {
            if (n > 0) {
                CoreFunction* f = CoreFunction::fromValue(c, a[0]);
                list->remove(f, nullptr);
                if (f)
                    f->decRef();
            }
            return nullptr;
        }
        static JSValueRef add(JSContextRef c, JSObjectRef, JSObjectRef, size_t n, const JSValueRef a[],
                              JSValueRef*) {
            if (n > 0) {
                CoreFunction* f = CoreFunction::fromValue(c, a[0]);
                list->add(f, nullptr);
                if (f)
                    f->decRef();
            }
            return nullptr;
        }
    };
    const ScriptFunctionEntry ops[] = {{"remove", &Ops::remove}, {"add", &Ops::add}};
    JSObjectRef listObject = JSUtil::makeObject(ctx);
    ScriptValue(ctx, listObject).defineFunctions(ops, 2);
    setGlobal("list", listObject);

    listeners.add(f1, nullptr);
    listeners.add(f1, nullptr); // same pair: one entry, one reference
    listeners.add(f2, nullptr);
    listeners.add(nullptr, nullptr);
    EXPECT_EQ(2u, listeners.size());
    EXPECT_EQ(2, f1->protectCount()); // its own protection plus the list's
    listeners.remove(f3, nullptr);    // absent: nothing changes
    EXPECT_EQ(2u, listeners.size());

    NativeValue arg = NativeValue::fromNumber(7);
    listeners.dispatch(1, &arg);
    EXPECT_EQ("1:7", evalString("calls.join()")); // l2 removed by l1, l3 added during the dispatch
    listeners.dispatch(1, &arg);
    EXPECT_EQ("1:7,1:7,3:7", evalString("calls.join()"));
    listeners.clear();
    EXPECT_EQ(1, f1->protectCount());
    EXPECT_EQ(1, f1->refCount());
    f1->decRef();
    f2->decRef();
    f3->decRef();
    list = nullptr;
}

// The collector may run a finalizer on a thread of its own while the main
// thread makes and drops wrappers. The finalizer must leave the main thread's
// state alone and hand the detach to the main thread.
TEST_F(ScriptObjectTest, FinalizerOffTheMainThreadDetachesOnTheMainThread) {
    platform::RunLoop::main().bindToCurrentThread();
    std::vector<ObjectRef<Probe>> targets;
    std::vector<JSObjectRef> wrappers;
    for (int i = 0; i < 64; ++i) {
        targets.emplace_back();
        targets.back().adopt(new Probe());
        ScriptObject::makeJSObject(ctx, Probe::scriptClass, targets.back().get());
        wrappers.push_back(targets.back()->jsObject());
        JSValueProtect(ctx, wrappers.back()); // no real collection of them during the test
    }
    std::atomic<bool> done{false};
    std::thread collector([&] {
        for (JSObjectRef w : wrappers)
            ScriptObject::finalize(w);
        done = true;
    });
    // Churn the live set (growing and rehashing it) while the other thread runs.
    std::vector<ObjectRef<Probe>> churn;
    while (!done) {
        for (int i = 0; i < 256; ++i) {
            churn.emplace_back();
            churn.back().adopt(new Probe());
            ScriptObject::makeJSObject(ctx, Probe::scriptClass, churn.back().get());
        }
        for (auto& c : churn)
            ScriptObject::detach(c.get());
        churn.clear();
    }
    collector.join();
    for (auto& t : targets)
        EXPECT_TRUE(hasWrapper(t.get())) << "detached off the main thread";
    while (platform::RunLoop::main().runOnce()) {
    }
    for (auto& t : targets) {
        EXPECT_FALSE(hasWrapper(t.get()));
        EXPECT_EQ(1, t->refCount()); // the wrapper's reference went with it
    }
    // The wrappers still point at their objects (a real finalizer's wrapper is
    // gone by now); clear them before the test's collection sees them.
    for (JSObjectRef w : wrappers) {
        JSObjectSetPrivate(w, nullptr);
        JSValueUnprotect(ctx, w);
    }
}

} // namespace
