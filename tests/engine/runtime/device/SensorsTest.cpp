// Sensors as a game script uses them over the real host: readings from the
// motion stand-in's source arrive as "RTGlobalEvent" messages at the chosen
// interval (on the view layer's virtual clock), stop on request, pause and
// resume with the engine, and a failing sensor turns itself off alone.
#include "engine/runtime/device/Sensors.h"
#include "platform/coremotion/CoreMotion.h"
#include "platform/uikit/UITestDriver.h"

#include "SensorEventsScript.h"
#include "engine/services/textinput/GameScriptFixture.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <limits>
#include <map>

using namespace nimbo;
using platform::CMSensor;

namespace {

// Readings a test sets; every sensor present unless switched off.
class ScriptedSource : public platform::CMReadingSource {
public:
    // Only the key counts here, as in `failing`: an entry mapped to false would still switch the
    // sensor off.
    bool isAvailable(CMSensor s) const override { return !missing.count(s); }
    Reading read(CMSensor s) override {
        // Counted before the failure check, so a read that ends in an error counts too.
        ++reads[s];
        Reading r = reading;
        if (failing.count(s))
            r.error = platform::NSError{"sensor broke"};
        return r;
    }
    // One reading serves whichever sensor is asked, and each read copies it, so a test may change
    // it between readings.
    Reading reading;
    std::map<CMSensor, int> reads;
    std::map<CMSensor, bool> missing, failing;
};

class SensorGame : public nimbotest::GameScriptFixture {
protected:
    void SetUp() override {
        // Set before the fixture builds the host, because a host that finds no source goes looking
        // for the desktop's sensor service.
        source = std::make_shared<ScriptedSource>();
        platform::setReadingSource(source);
        ASSERT_NO_FATAL_FAILURE(GameScriptFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(start(nimbotest::kSensorEventsScript));
    }
    void TearDown() override {
        // The game goes down while its source is still set. Clearing the source afterwards keeps
        // it from reaching the next test.
        GameScriptFixture::TearDown();
        platform::setReadingSource(nullptr);
    }
    Sensors* sensors() { return dynamic_cast<Sensors*>(context()->sensors.get()); }
    // Counts the events whose text starts with `cmd`, so a shorter prefix such as "Accelerometer"
    // also matches "AccelerometerChange".
    int count(const char* cmd) {
        return std::stoi(evalScript(
            (std::string("got.filter(function (g) { return g.indexOf('") + cmd + "') === 0; }).length")
                .c_str()));
    }
    std::string eval(const std::string& s) { return evalScript(s.c_str()); }
    std::shared_ptr<ScriptedSource> source;
    platform::UITestDriver driver;
};

TEST_F(SensorGame, ReadingsArriveAtTheChosenIntervalUntilStopped) {
    source->reading.acceleration = {0.5, -1, 2};
    // The second argument of startSensor picks the interval: 1 gives about 50 readings a second
    // (20 ms), 2 about 16, and 0 gives 5 (0.2 s). The unknown kind 9 is expected to behave like 0.
    const struct {
        int kind;
        int perSecond;
    } cases[] = {{1, 50}, {2, 16}, {0, 5}, {9, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        eval("got = []; nimbo_native.startSensor(1, " + std::to_string(c.kind) + ")");
        driver.advance(1.0);
        // The tolerance of one covers a reading that falls right at the edge of the second.
        EXPECT_NEAR(count("AccelerometerChange"), c.perSecond, 1);
        eval("nimbo_native.stopSensor(1)");
        // Stopping clears the On bit, but the Used bit stays as a record that the game once asked
        // for the sensor.
        EXPECT_EQ(sensors()->flags(), Sensors::AccelUsed);
        eval("got = []");
        // Even at the slowest interval, 0.2 s, half a second would hold two readings, so a count
        // of zero shows that the sensor stopped.
        driver.advance(0.5);
        EXPECT_EQ(count("AccelerometerChange"), 0);
    }
    eval("nimbo_native.startSensor(1, 1)");
    // 30 ms is past the first 20 ms interval, and `got` was emptied at the end of the loop, so
    // got[0] is the first reading of this start.
    driver.advance(0.03);
    EXPECT_EQ(eval("got[0]"), "AccelerometerChange {\"x\":0.5,\"y\":-1,\"z\":2}");
    // Unknown sensors and a NaN interval change nothing harmful.
    eval("nimbo_native.startSensor(5); nimbo_native.stopSensor(0); nimbo_native.startSensor(4, NaN)");
    // Sensor 4 is the gyroscope, and a NaN interval kind leaves it at 0.2 s, the same as kind 0.
    EXPECT_EQ(sensors()->motionManager().gyroUpdateInterval(), 0.2);
}

TEST_F(SensorGame, MotionIsInDegreesAndTheCompassFallsBackToMagneticHeading) {
    // The source gives radians and the game gets degrees: pi/2 becomes 90 and -pi becomes -180.
    source->reading.attitude = {M_PI / 2, 0, -M_PI};
    // The fields are magnetic heading, true heading and accuracy. The true heading of 0 is passed
    // over here, so the game hears 123.
    source->reading.heading = {123.0, 0, 5};
    eval("nimbo_native.startSensor(3, 1); nimbo_native.startSensor(2, 1)");
    driver.advance(0.25);
    rapidjson::Document d;
    const std::string motion = eval("got.filter(function (g) { return g.indexOf('Device') === 0; })[0]");
    EXPECT_EQ(motion, "DeviceMotionChange {\"alpha\":90,\"beta\":0,\"gamma\":-180}");
    EXPECT_EQ(eval("got.filter(function (g) { return g.indexOf('Compass') === 0; })[0]"),
              "CompassChange {\"direction\":123,\"accuracy\":5}");
    EXPECT_EQ(sensors()->flags(),
              Sensors::MotionUsed | Sensors::MotionOn | Sensors::CompassUsed | Sensors::CompassOn);
}

// Headings that are no finite number never reach the game: an unusable true
// heading falls back to the magnetic one, and a reading with nothing usable
// is dropped (JSON has no infinity).
TEST_F(SensorGame, HeadingsThatAreNoNumberDoNotReachTheGame) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A true heading of -1 is not usable either, so the magnetic one is taken and dropped if it is
    // not finite. In the last case both headings are good, but the infinite accuracy alone drops
    // the reading.
    const struct {
        double magnetic, trueHeading, accuracy;
        const char* expected; // the first CompassChange, or "" for none
    } cases[] = {
        {123, inf, 5, "CompassChange {\"direction\":123,\"accuracy\":5}"},
        {123, nan, 5, "CompassChange {\"direction\":123,\"accuracy\":5}"},
        {inf, -1, 5, ""},
        {nan, -1, 5, ""},
        {-inf, -1, 5, ""},
        {10, 20, inf, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        source->reading.heading = {c.magnetic, c.trueHeading, c.accuracy};
        eval("got = []; nimbo_native.startSensor(2, 1)");
        driver.advance(0.25);
        // Without the `|| ''` a missing event would read as the text "undefined" instead of the
        // empty text.
        EXPECT_EQ(eval("String(got.filter(function (g) { return g.indexOf('Compass') === 0; })[0] || '')"),
                  c.expected);
        eval("nimbo_native.stopSensor(2)");
    }
}

TEST_F(SensorGame, PauseKeepsWhatWasOnAndResumeRestartsItWithTheSameInterval) {
    // Two sensors with different intervals, so that a resume giving both the same one would show
    // in the counts below.
    eval("nimbo_native.startSensor(1, 2); nimbo_native.startSensor(4, 1)");
    host->pause();
    eval("got = []");
    driver.advance(0.5);
    EXPECT_EQ(count("Accelerometer"), 0);
    // The On bits outlive the pause although no readings arrive: they say what is to run, not what
    // is running now.
    EXPECT_EQ(sensors()->flags() & (Sensors::AccelOn | Sensors::GyroOn), Sensors::AccelOn | Sensors::GyroOn);
    host->resume();
    driver.advance(1.0);
    EXPECT_NEAR(count("AccelerometerChange"), 16, 1);
    EXPECT_NEAR(count("GyroscopeChange"), 50, 1);
}

TEST_F(SensorGame, AFailingSensorTurnsOnlyItselfOffAndMissingOnesStayQuiet) {
    source->missing[CMSensor::Accelerometer] = true;
    eval("nimbo_native.startSensor(1, 1)");
    // A sensor that is not available does not even get its Used bit.
    EXPECT_EQ(sensors()->flags(), 0);
    source->failing[CMSensor::Gyroscope] = true;
    eval("nimbo_native.startSensor(4, 1); nimbo_native.startSensor(3, 1)");
    driver.advance(0.5);
    EXPECT_EQ(count("GyroscopeChange"), 0);
    // Half a second at 50 a second gives about 25 motion events, so more than 20 means the
    // gyroscope's failure did not disturb them.
    EXPECT_GT(count("DeviceMotionChange"), 20);
    EXPECT_EQ(sensors()->flags(), Sensors::GyroUsed | Sensors::MotionUsed | Sensors::MotionOn);
    // The first error ends the reading: the failed sensor is not asked again in the rest of the
    // half second.
    EXPECT_EQ(source->reads[CMSensor::Gyroscope], 1);
}

} // namespace
