// A page's timers as browsers run them: each fires only once its delay has
// passed since it was set, whether it was set by the page's script, a
// request's load handler (a loopback server's answer), an animation frame or
// another timer, and the run loop fires a timer when it is due, not at the
// next frame: a timer's own zero timer fires before the next animation frame.
// Only lower bounds and orders are asserted; how soon is a benchmark's.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbotest {
namespace {

class TimersPage : public WebPage {};

// Each timer records where it was set, its delay and how long it waited;
// the page lists those that fired early.
const char* kTimerTable = R"(<html><body><script>
var delays = [0, 1, 5, 16, 20, 40], fired = 0, early = [];
function arm(from) {
    delays.forEach(function (delay) {
        var set = performance.now();
        setTimeout(function () {
            var waited = performance.now() - set;
            if (waited < delay) early.push(from + ' ' + delay + ': ' + waited.toFixed(3));
            fired++;
        }, delay);
    });
}
arm('script');
setTimeout(function () { arm('timer'); }, 0);
setInterval(function again() { if (!again.done) { again.done = true; arm('interval'); } }, 3);
requestAnimationFrame(function () { arm('frame'); });
var request = new XMLHttpRequest();
request.onload = function () { arm('load ' + request.responseText); };
request.open('GET', '/data.txt');
request.send();
</script></body></html>)";

TEST_F(TimersPage, NoTimerFiresBeforeItsDelayWhereverItWasSet) {
    server.put("/data.txt", "handler");
    ASSERT_NO_FATAL_FAILURE(startPage(kTimerTable));
    ASSERT_TRUE(runUntil("fired === 30")) << eval("fired");
    EXPECT_EQ(eval("early.join('; ')"), "");
}

TEST_F(TimersPage, ATimersOwnZeroTimerFiresBeforeTheNextAnimationFrame) {
    ASSERT_NO_FATAL_FAILURE(startPage(R"(<html><body><script>
        var order = [];
        requestAnimationFrame(function () {
            setTimeout(function () {
                order.push('timer');
                setTimeout(function () { order.push('its timer'); }, 0);
            }, 0);
            requestAnimationFrame(function () { order.push('next frame'); });
        });
        </script></body></html>)"));
    ASSERT_TRUE(runUntil("order.length === 3")) << eval("order.join()");
    EXPECT_EQ(eval("order.join()"), "timer,its timer,next frame");
}

} // namespace
} // namespace nimbotest
