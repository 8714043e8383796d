/*
 * Exercises the application object, screen, views, controllers, windows and main loop through
 * their public calls. Small helpers observe from outside: one records notification names, the
 * others count how often an overridden method is called. The main loop tests register a delegate
 * under a name, pass that name to UIApplicationMain, and after it returns judge by its status and
 * the flags the delegate left. The application, the main screen, the main run loop and the
 * termination request are shared by the whole process, so a test that changes them has to put them
 * back for the next.
 */
#include "platform/foundation/Notification.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TerminationRequest.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationMain.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

// Collects, in order of posting, the names of the notifications the shared application sends while
// this object lives. One observer takes them all, so a test can compare the whole sequence,
// including that nothing extra was sent.
struct Recorder {
    std::vector<std::string> names;
    NotificationCenter::ObserverId id;
    Recorder() {
        id = NotificationCenter::defaultCenter().addObserver(
            "", &UIApplication::sharedApplication(),
            [this](const Notification& n) { names.push_back(n.name); });
    }
    // The handler holds a pointer to this object, so it must be unregistered before names is gone;
    // a later notification would otherwise write into a dead vector.
    ~Recorder() { NotificationCenter::defaultCenter().removeObserver(id); }
};

// Counts layout passes and inset changes. The overrides do nothing else and do not call the base
// class, so the counters are their only effect.
class CountingView : public UIView {
public:
    using UIView::UIView;
    int layouts = 0;
    int insetChanges = 0;
    void layoutSubviews() override { ++layouts; }
    void safeAreaInsetsDidChange() override { ++insetChanges; }
};

// Provides a deliberately small view from loadView and counts both loading steps. loadView must
// call setView, since that is how the controller gets the view it hands out.
class LoadingController : public UIViewController {
public:
    int loads = 0, didLoads = 0;

protected:
    void loadView() override {
        ++loads;
        setView(std::make_shared<UIView>(CGRect(0, 0, 10, 10)));
    }
    void viewDidLoad() override { ++didLoads; }
};

} // namespace

TEST(UIApplicationState, EachChangePostsItsStepNotifications) {
    struct Case {
        UIApplicationState to;
        std::vector<std::string> expected;
    };
    auto& app = UIApplication::sharedApplication();
    ASSERT_EQ(app.applicationState(), UIApplicationState::Active);
    // The order matters: each case starts from the state the one before it left. Going from Active
    // to Background passes through the resign step, asking for Background again posts nothing, and
    // the last case returns the application to Active.
    const Case cases[] = {
        {UIApplicationState::Inactive, {kAppWillResignActive}},
        {UIApplicationState::Active, {kAppDidBecomeActive}},
        {UIApplicationState::Background, {kAppWillResignActive, kAppDidEnterBackground}},
        {UIApplicationState::Background, {}},
        {UIApplicationState::Active, {kAppWillEnterForeground, kAppDidBecomeActive}},
    };
    for (const auto& c : cases) {
        // A new recorder for each case, so names holds only what this one change posted.
        Recorder rec;
        app.setApplicationState(c.to);
        EXPECT_EQ(rec.names, c.expected);
        EXPECT_EQ(app.applicationState(), c.to);
    }
    Recorder rec;
    app.receiveMemoryWarning();
    // Three calls but two notifications: the second asks for the orientation already set. The last
    // returns to portrait, so the orientation does not leak into other tests.
    app.setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
    app.setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
    app.setStatusBarOrientation(UIInterfaceOrientationPortrait);
    EXPECT_EQ(rec.names, (std::vector<std::string>{kAppDidReceiveMemoryWarning, kAppDidChangeStatusBarFrame,
                                                   kAppDidChangeStatusBarFrame}));
}

// A desktop window the application fills took another size: the screen, and
// the windows that filled it, take it; a window of its own size (an alert)
// keeps its frame; the views following the notice hear it once.
TEST(UIApplicationScreen, NewBoundsGoToTheScreenAndTheWindowsThatFilledIt) {
    auto& screen = UIScreen::mainScreen();
    // Kept so the shared screen can be restored at the end; other tests compare frames with its
    // bounds.
    const CGRect before = screen.bounds();
    screen.setBounds(CGRect(0, 0, 375, 667));
    // Takes its frame from the screen after the change above, so it fills the screen exactly,
    // while the 200 by 100 window does not.
    auto full = std::make_shared<UIWindow>(screen.bounds());
    auto alert = std::make_shared<UIWindow>(CGRect(20, 30, 200, 100));
    full->setRootViewController(std::make_shared<UIViewController>());
    full->makeKeyAndVisible();
    alert->setHidden(false);
    auto& app = UIApplication::sharedApplication();
    {
        Recorder rec;
        app.setScreenBounds(CGRect(0, 0, 600, 400));
        // The same bounds again: no second notification may follow.
        app.setScreenBounds(CGRect(0, 0, 600, 400));
        EXPECT_EQ(rec.names, std::vector<std::string>{kAppDidChangeStatusBarFrame});
    }
    EXPECT_EQ(screen.bounds(), CGRect(0, 0, 600, 400));
    EXPECT_EQ(full->frame(), CGRect(0, 0, 600, 400));
    EXPECT_EQ(alert->frame(), CGRect(20, 30, 200, 100));
    // The window's root view fills it at the layout pass.
    UIView::runPendingLayout();
    EXPECT_EQ(full->rootViewController()->view()->frame(), CGRect(0, 0, 600, 400));
    // Both windows are hidden before the old bounds return, so neither stays on show after the
    // test.
    full->setHidden(true);
    alert->setHidden(true);
    screen.setBounds(before);
}

TEST(UIView, FrameBoundsAndTree) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 100, 200));
    auto a = std::make_shared<UIView>(CGRect(10, 20, 50, 60));
    auto b = std::make_shared<UIView>(CGRect(5, 5, 10, 10));
    root->addSubview(a);
    a->addSubview(b);
    EXPECT_EQ(a->bounds(), CGRect(0, 0, 50, 60));
    EXPECT_EQ(b->superview(), a.get());
    // A null view means the coordinates outside the tree: b's origin (5, 5) plus a's (10, 20)
    // gives (15, 25). The two lines below go the other way and arrive back at (0, 0).
    EXPECT_EQ(b->convertRectToView(b->bounds(), nullptr), CGRect(15, 25, 10, 10));
    EXPECT_EQ(root->convertRectToView(CGRect(15, 25, 1, 1), b.get()), CGRect(0, 0, 1, 1));
    EXPECT_EQ(b->convertRectFromView(CGRect(15, 25, 1, 1), nullptr), CGRect(0, 0, 1, 1));

    // Moving a view to another parent removes it from the old one; cycles are refused.
    root->addSubview(b);
    EXPECT_TRUE(a->subviews().empty());
    EXPECT_EQ(root->subviews().back(), b);
    // b is inside root at this point, so adding root to b would close a loop; root must stay
    // without a parent.
    b->addSubview(root);
    EXPECT_EQ(root->superview(), nullptr);
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    // Only a is left in root, as b was moved here and then removed.
    EXPECT_EQ(root->subviews().size(), 1u);
    a->setHidden(true);
    EXPECT_TRUE(a->isHidden());
}

TEST(UIView, LayoutPassRunsOnlyForMarkedViews) {
    auto root = std::make_shared<CountingView>(CGRect(0, 0, 100, 100));
    auto child = std::make_shared<CountingView>(CGRect(0, 0, 10, 10));
    root->addSubview(child);
    root->layoutIfNeeded();
    // New views start out marked, so the first pass lays out both and the second finds nothing to
    // do.
    EXPECT_EQ(root->layouts, 1);
    EXPECT_EQ(child->layouts, 1);
    root->layoutIfNeeded();
    EXPECT_EQ(root->layouts, 1);
    child->setFrame(CGRect(5, 5, 10, 10)); // moved, same size: no layout
    root->layoutIfNeeded();
    EXPECT_EQ(child->layouts, 1);
    child->setFrame(CGRect(5, 5, 20, 10));
    root->layoutIfNeeded();
    // The width went from 10 to 20, which marks the child alone. The pass starts at root and still
    // reaches the child, though root itself is not laid out again.
    EXPECT_EQ(child->layouts, 2);
    EXPECT_EQ(root->layouts, 1);
}

TEST(UIView, SafeAreaIsTheOverlapWithTheWindowInsets) {
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 100, 200));
    auto top = std::make_shared<CountingView>(CGRect(0, 0, 100, 50));
    auto middle = std::make_shared<CountingView>(CGRect(0, 60, 100, 50));
    window->addSubview(top);
    window->addSubview(middle);
    // The insets leave y from 44 to 166 free (200 - 34). The top view covers 0 to 50 and overlaps
    // the upper inset by 44; the middle one covers 60 to 110 and overlaps neither.
    window->setSafeAreaInsets({44, 0, 34, 0});
    EXPECT_EQ(top->safeAreaInsets(), (UIEdgeInsets{44, 0, 0, 0}));
    EXPECT_EQ(middle->safeAreaInsets(), (UIEdgeInsets{}));
    // The views were added before the insets were set, so the only change heard is the one from 0
    // to 44.
    EXPECT_EQ(top->insetChanges, 1);
    EXPECT_EQ(window->safeAreaInsets(), (UIEdgeInsets{44, 0, 34, 0}));
}

TEST(UIViewController, ViewLoadsOnceOnFirstUse) {
    auto c = std::make_shared<LoadingController>();
    // Asking whether the view is loaded must not load it; the first call to view() does.
    EXPECT_FALSE(c->isViewLoaded());
    auto v = c->view();
    EXPECT_EQ(c->view(), v);
    EXPECT_EQ(c->loads, 1);
    EXPECT_EQ(c->didLoads, 1);
    auto plain = std::make_shared<UIViewController>();
    EXPECT_EQ(plain->view()->frame(), UIScreen::mainScreen().bounds());
}

TEST(UIWindow, RootControllerKeyAndVisible) {
    auto& app = UIApplication::sharedApplication();
    auto window = std::make_shared<UIWindow>();
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(window->frame(), UIScreen::mainScreen().bounds());
    auto first = std::make_shared<LoadingController>();
    window->setRootViewController(first);
    EXPECT_EQ(first->view()->superview(), window.get());
    // loadView made this view 10 by 10, so the match shows that the window sized it.
    EXPECT_EQ(first->view()->frame(), window->bounds());
    EXPECT_EQ(first->view()->window(), window.get());

    auto second = std::make_shared<UIViewController>();
    window->setRootViewController(second);
    // Setting another root controller takes the old one's view out of the window.
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(second->view()->superview(), window.get());

    window->makeKeyAndVisible();
    EXPECT_FALSE(window->isHidden());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(app.keyWindow(), window.get());
    auto windows = app.windows();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.back(), window);
    // The list holds owning pointers. Without this the window would survive the reset below and
    // would still be the key window.
    windows.clear();

    // A resized window lays its root view out to its new bounds.
    window->setFrame(CGRect(0, 0, 200, 300));
    window->layoutIfNeeded();
    EXPECT_EQ(second->view()->frame(), CGRect(0, 0, 200, 300));

    window.reset();
    EXPECT_EQ(app.keyWindow(), nullptr);
}

// The application's main loop signalled while its delegate is busy (as the
// game's script is in a loop without end): the busy work hears the request,
// and the application ends with status 0 and its will-terminate call.
TEST(UIApplicationMainLoop, SigtermReachesBusyWorkAndEndsTheApplication) {
    struct Busy : platform::UIApplicationDelegate {
        bool didFinishLaunchingWithOptions(platform::UIApplication*, const nlohmann::json&) override {
            // Posted, not run here, so the launch call returns first and the signal arrives while
            // the main loop is running this work.
            platform::RunLoop::main().post([this] {
                std::raise(SIGTERM);
                // The limit ends the wait if the request is never noticed; heard then stays false
                // and the test fails instead of hanging.
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!platform::terminationRequested() && std::chrono::steady_clock::now() < end) {
                }
                heard = platform::terminationRequested();
            });
            return true;
        }
        void applicationWillTerminate(platform::UIApplication*) override { terminated = true; }
        bool heard = false;
        bool terminated = false;
    };
    auto busy = std::make_shared<Busy>();
    // The factory returns the test's own object, so the flags can be read after the application
    // has ended.
    platform::UIApplicationDelegateRegistry::registerClass("BusyDelegate", [busy] { return busy; });
    char name[] = "test";
    // Laid out as main() receives it: a writable name and a closing null that the count of 1
    // leaves out.
    char* argv[] = {name, nullptr};
    EXPECT_EQ(platform::UIApplicationMain(1, argv, nullptr, "BusyDelegate"), 0);
    EXPECT_TRUE(busy->heard);
    EXPECT_TRUE(busy->terminated);
    // The request belongs to the process and would otherwise still be set when the next test
    // starts a main loop.
    platform::clearTerminationRequest();
}

// A repeating timer whose work lasts longer than its period (a frame or an
// engine's pump on a loaded machine) is due again at every turn: the end of
// the application still comes, after the work its termination posted.
TEST(UIApplicationMainLoop, EndsWhileATimerIsAlwaysDue) {
    struct Slow : platform::UIApplicationDelegate {
        bool didFinishLaunchingWithOptions(platform::UIApplication*, const nlohmann::json&) override {
            // With a period of 1 ms and 3 ms of work, the next firing is already due when this one
            // returns.
            timer = platform::RunLoop::main().addTimer(platform::Millis(1), true, [this] {
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
                while (std::chrono::steady_clock::now() < end) {
                }
                // Equality, not "at least": the timer may fire again after the third turn, and the
                // end must be requested only once.
                if (++turns == 3)
                    platform::UIApplicationTerminate(0);
            });
            return true;
        }
        void applicationWillTerminate(platform::UIApplication*) override {
            // Posted during termination itself, so farewell becomes true only if the loop still
            // runs posted work before it returns, even with the timer due.
            platform::RunLoop::main().post([this] { farewell = true; });
        }
        platform::RunLoop::TimerId timer = 0;
        int turns = 0;
        bool farewell = false;
    };
    auto slow = std::make_shared<Slow>();
    platform::UIApplicationDelegateRegistry::registerClass("SlowTimerDelegate", [slow] { return slow; });
    char name[] = "test";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(platform::UIApplicationMain(1, argv, nullptr, "SlowTimerDelegate"), 0);
    // The main run loop outlives this application, so a repeating timer left in it would keep
    // firing in later tests.
    platform::RunLoop::main().cancelTimer(slow->timer);
    EXPECT_TRUE(slow->farewell);
    platform::clearTerminationRequest();
}

// In the background the main loop sleeps until a connection it watches has
// something to read, work is posted or a signal comes, with nothing waking
// it meanwhile: a byte on the watched pipe reaches the event source, and a
// SIGTERM sent from another thread then ends the application.
TEST(UIApplicationMainLoop, InTheBackgroundAWatchedConnectionAndASignalWakeIt) {
    int pipeFds[2];
    // Non-blocking, so the event source's read returns at once when the pipe is empty instead of
    // stopping the main loop.
    ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
    struct Sleeper : platform::UIApplicationDelegate {
        int fd = -1;
        // Atomic because the main thread sets it and the writer thread polls it.
        std::atomic<bool> asleep{false};
        bool didFinishLaunchingWithOptions(platform::UIApplication* app, const nlohmann::json&) override {
            // The order is what the writer relies on: asleep is set last, so the byte is sent only
            // once the application is in the background and the pipe is watched.
            app->enterBackground();
            platform::UIApplicationWatchConnection(fd);
            asleep = true;
            return true;
        }
        void applicationWillTerminate(platform::UIApplication*) override { terminated = true; }
        bool terminated = false;
    };
    auto sleeper = std::make_shared<Sleeper>();
    sleeper->fd = pipeFds[0];
    std::atomic<bool> read{false};
    std::thread signaller;
    platform::UIApplicationAddEventSource([&] {
        char c = 0;
        // exchange lets only the first byte start the signalling thread; assigning to a
        // std::thread that is still joinable would end the process.
        if (::read(pipeFds[0], &c, 1) == 1 && !read.exchange(true))
            signaller = std::thread([] { kill(getpid(), SIGTERM); });
    });
    // The byte once the application is in the background; the signal in
    // any case after the hang limit, so a loop that never wakes fails the
    // test instead of hanging it.
    std::thread writer([&] {
        // One start time serves both waits, so together they stay within a single hang limit.
        const auto start = std::chrono::steady_clock::now();
        while (!sleeper->asleep && !nimbotest::hangLimitPassed(start))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
        while (!read && !nimbotest::hangLimitPassed(start))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!read)
            kill(getpid(), SIGTERM);
    });
    platform::UIApplicationDelegateRegistry::registerClass("SleeperDelegate", [sleeper] { return sleeper; });
    char name[] = "test";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(platform::UIApplicationMain(1, argv, nullptr, "SleeperDelegate"), 0);
    // Both threads are finished before the checks and before the locals they use go away. The
    // signaller was started only if the byte was read, hence the joinable test.
    writer.join();
    if (signaller.joinable())
        signaller.join();
    EXPECT_TRUE(read) << "the watched pipe's byte reached the event source";
    EXPECT_TRUE(sleeper->terminated);
    // The delegate left the shared application in the background, while the state test expects to
    // begin in Active.
    platform::UIApplication::sharedApplication().becomeActive();
    platform::clearTerminationRequest();
    close(pipeFds[0]);
    close(pipeFds[1]);
}
