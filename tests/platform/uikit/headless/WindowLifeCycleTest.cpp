// The window's state as the application's life cycle, step by step: what a
// window manager's minimise and restore post, and the unmap-and-map at once
// of a manager taking on a window already shown, which is no minimise.
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/x11/UIWindowLifeCycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

TEST(UIWindowLifeCycle, MinimiseAndRestorePostEachStepOnceAndAFlickerPostsNothing) {
    auto& app = UIApplication::sharedApplication();
    app.becomeActive();
    std::vector<std::string> heard;
    std::vector<NotificationCenter::ObserverId> ids;
    for (const char* name :
         {kAppWillResignActive, kAppDidEnterBackground, kAppWillEnterForeground, kAppDidBecomeActive})
        ids.push_back(NotificationCenter::defaultCenter().addObserver(
            name, &app, [&heard, name](const Notification&) { heard.push_back(name); }));
    UIWindowLifeCycle lifeCycle;
    const auto t0 = SteadyClock::now();
    auto at = [&](int ms) { return t0 + Millis(ms); };

    // Unmapped and mapped again within the settling time: nothing.
    lifeCycle.follow(true, at(0));
    lifeCycle.follow(true, at(150));
    lifeCycle.follow(false, at(160));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(app.applicationState(), UIApplicationState::Active);

    // Minimised: inactive, then background, once however long it lasts.
    lifeCycle.follow(true, at(1000));
    lifeCycle.follow(true, at(1000 + UIWindowLifeCycle::kSettle.count()));
    lifeCycle.follow(true, at(5000));
    EXPECT_TRUE(lifeCycle.isMinimised());
    EXPECT_EQ(app.applicationState(), UIApplicationState::Background);
    EXPECT_EQ(heard, (std::vector<std::string>{kAppWillResignActive, kAppDidEnterBackground}));

    // Restored: back through inactive to active at once.
    heard.clear();
    lifeCycle.follow(false, at(5001));
    lifeCycle.follow(false, at(6000));
    EXPECT_FALSE(lifeCycle.isMinimised());
    EXPECT_EQ(app.applicationState(), UIApplicationState::Active);
    EXPECT_EQ(heard, (std::vector<std::string>{kAppWillEnterForeground, kAppDidBecomeActive}));
    for (auto id : ids)
        NotificationCenter::defaultCenter().removeObserver(id);
}
