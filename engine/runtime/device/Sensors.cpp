/*
 * Turns motion sensor and compass readings into global events with JSON text for the game.
 * installServices routes script requests to the current context's Sensors, where start() sets the
 * interval and registers a handler that sends each reading. Two bits per sensor in flags_ steer
 * the rest: Used records that it was ever started, On that it is wanted. pause() stops the
 * hardware but keeps the On bits, and resume() restarts the sensors that have them. The compass
 * runs through a separate receiver, which is the location manager's delegate.
 */
#include "engine/runtime/device/Sensors.h"

#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace nimbo {

namespace {

constexpr double kPi = 3.141592653589793;

// {"a": x, ...}: doubles in the shortest form that reads back the same. A
// reading with a value that is no number (NaN, an infinity), which JSON
// cannot carry and no game can use, is dropped.
void sendReading(const char* event, std::initializer_list<std::pair<const char*, double>> members) {
    // All values are checked before anything is written, so a bad one drops the whole event, not
    // just its member.
    for (const auto& member : members)
        if (!std::isfinite(member.second))
            return;
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartObject();
    for (const auto& [key, value] : members) {
        w.Key(key);
        w.Double(value);
    }
    w.EndObject();
    ExternalInterface::sendGlobalEvent(event, buf.GetString());
}

// Null when there is no current context, when it is of another kind, or when its sensors object is
// not a Sensors; dynamic_cast passes null through.
Sensors* currentSensors() {
    auto* ctx = dynamic_cast<iOSNativeContext*>(NativeContext::current());
    return ctx ? dynamic_cast<Sensors*>(ctx->sensors.get()) : nullptr;
}

} // namespace

// --- the compass -----------------------------------------------------------

NimboSensorReceiver::NimboSensorReceiver()
    : manager_(std::make_unique<platform::CLLocationManager>()),
      headingAvailable_(platform::CLLocationManager::headingAvailable()) {
    // The manager is given a plain pointer to this object, so the destructor takes it back before
    // the manager goes.
    manager_->setDelegate(this);
}

NimboSensorReceiver::~NimboSensorReceiver() {
    manager_->stopUpdatingHeading();
    manager_->setDelegate(nullptr);
}

// Returns false without keeping the receiver when the device has no heading. Called while already
// running, it swaps the receiver and leaves the updates going.
bool NimboSensorReceiver::startCompress(CompassReceiver receiver) {
    if (!headingAvailable_)
        return false;
    compassReceiver_ = std::move(receiver);
    if (!compressActive_) {
        manager_->setHeadingFilter(1.0);
        manager_->startUpdatingHeading();
        compressActive_ = true;
    }
    return true;
}

// Does nothing when not running, so repeated stops are harmless. The receiver stays set until the
// next startCompress replaces it.
void NimboSensorReceiver::stopCompress() {
    if (headingAvailable_ && compressActive_) {
        manager_->stopUpdatingHeading();
        compressActive_ = false;
    }
}

void NimboSensorReceiver::didUpdateHeading(platform::CLLocationManager&, const platform::CLHeading& heading) {
    if (!compassReceiver_)
        return;
    // A true heading that is no finite number counts as unknown, like one of
    // 0 or less, so the magnetic heading stands in for it.
    const bool trueKnown = std::isfinite(heading.trueHeading) && heading.trueHeading > 0;
    // A true heading of 90 is sent as it is; with a true heading of -1 and a magnetic one of 12,
    // 12 is sent.
    compassReceiver_(trueKnown ? heading.trueHeading : heading.magneticHeading, heading.headingAccuracy);
}

// --- Sensors ---------------------------------------------------------------

Sensors::Sensors()
    : manager_(std::make_unique<platform::CMMotionManager>()),
      receiver_(std::make_unique<NimboSensorReceiver>()) {}

// The update handlers capture this object, so pause() stops them while both managers still exist;
// only then are the receiver and the motion manager released.
Sensors::~Sensors() {
    pause();
    flags_ &= ~(AccelOn | CompassOn | MotionOn | GyroOn);
    receiver_.reset();
    manager_.reset();
}

// Seconds between updates: kind 1 gives 50 a second, kind 2 about 17, and every other value 5.
double Sensors::intervalFor(int kind) {
    return kind == 1 ? 0.02 : kind == 2 ? 0.06 : 0.2;
}

// An unavailable sensor returns before its flags are set, so resume() won't try it later. The
// interval goes in before the updates start, and calling this for a running sensor just changes
// its interval.
void Sensors::start(int type, int intervalKind) {
    const double interval = intervalFor(intervalKind);
    switch (type) {
    case Accelerometer:
        if (!manager_->isAccelerometerAvailable())
            return;
        manager_->setAccelerometerUpdateInterval(interval);
        startAccelerometer();
        break;
    case Compass:
        if (!manager_->isMagnetometerAvailable())
            return;
        manager_->setMagnetometerUpdateInterval(interval);
        startCompass();
        break;
    case DeviceMotion:
        if (!manager_->isDeviceMotionAvailable())
            return;
        manager_->setDeviceMotionUpdateInterval(interval);
        startDeviceMotion();
        break;
    case Gyroscope:
        if (!manager_->isGyroAvailable())
            return;
        manager_->setGyroUpdateInterval(interval);
        startGyroscope();
        break;
    default:
        break;
    }
}

void Sensors::startAccelerometer() {
    // Set ahead of the active check, so a sensor that is already running is still marked as
    // wanted.
    flags_ |= AccelUsed | AccelOn;
    if (!manager_->isAccelerometerAvailable() || manager_->isAccelerometerActive())
        return;
    manager_->startAccelerometerUpdates(
        [this](const platform::CMAcceleration* a, const platform::NSError* e) {
            // An error or missing data ends the updates and clears On, so resume() doesn't restart
            // a failed sensor. A new start() can.
            if (!a || e) {
                manager_->stopAccelerometerUpdates();
                flags_ &= ~AccelOn;
                Logger::log(LOG_ERROR, "NimboNative, startAccelerometer %s",
                            e ? e->localizedDescription.c_str() : "no data");
                return;
            }
            sendReading("AccelerometerChange", {{"x", a->x}, {"y", a->y}, {"z", a->z}});
        });
}

void Sensors::startCompass() {
    flags_ |= CompassUsed | CompassOn;
    // The lambda captures nothing, so unlike the motion handlers it doesn't depend on this
    // object's lifetime.
    receiver_->startCompress([](double direction, double accuracy) {
        sendReading("CompassChange", {{"direction", direction}, {"accuracy", accuracy}});
    });
}

void Sensors::startDeviceMotion() {
    flags_ |= MotionUsed | MotionOn;
    if (!manager_->isDeviceMotionAvailable() || manager_->isDeviceMotionActive())
        return;
    manager_->startDeviceMotionUpdates([this](const platform::CMAttitude* a, const platform::NSError* e) {
        if (!a || e) {
            manager_->stopDeviceMotionUpdates();
            flags_ &= ~MotionOn;
            Logger::log(LOG_ERROR, "NimboNative, startDeviceMotion %s",
                        e ? e->localizedDescription.c_str() : "no data");
            return;
        }
        // The attitude comes in radians and is sent in degrees: a yaw of kPi / 2 becomes an alpha
        // of 90.
        sendReading(
            "DeviceMotionChange",
            {{"alpha", a->yaw / kPi * 180}, {"beta", a->pitch / kPi * 180}, {"gamma", a->roll / kPi * 180}});
    });
}

void Sensors::startGyroscope() {
    flags_ |= GyroUsed | GyroOn;
    if (!manager_->isGyroAvailable() || manager_->isGyroActive())
        return;
    manager_->startGyroUpdates([this](const platform::CMRotationRate* r, const platform::NSError* e) {
        if (!r || e) {
            manager_->stopGyroUpdates();
            flags_ &= ~GyroOn;
            Logger::log(LOG_ERROR, "NimboNative, startGyroscope %s",
                        e ? e->localizedDescription.c_str() : "no data");
            return;
        }
        // The rates are passed on as delivered, without the degree conversion that the attitude
        // gets.
        sendReading("GyroscopeChange", {{"x", r->x}, {"y", r->y}, {"z", r->z}});
    });
}

// Stops the hardware if the sensor was ever started and is active. keepOn decides what resume()
// does later: true leaves the On bit for a restart, false makes the stop last.
void Sensors::stopSensor(int type, bool keepOn) {
    switch (type) {
    case Accelerometer:
        if ((flags_ & AccelUsed) && manager_->isAccelerometerAvailable() && manager_->isAccelerometerActive())
            manager_->stopAccelerometerUpdates();
        if (!keepOn)
            flags_ &= ~AccelOn;
        break;
    // No active check is needed here, because stopCompress makes its own.
    case Compass:
        if (flags_ & CompassUsed)
            receiver_->stopCompress();
        if (!keepOn)
            flags_ &= ~CompassOn;
        break;
    case DeviceMotion:
        if ((flags_ & MotionUsed) && manager_->isDeviceMotionAvailable() && manager_->isDeviceMotionActive())
            manager_->stopDeviceMotionUpdates();
        if (!keepOn)
            flags_ &= ~MotionOn;
        break;
    case Gyroscope:
        if ((flags_ & GyroUsed) && manager_->isGyroAvailable() && manager_->isGyroActive())
            manager_->stopGyroUpdates();
        if (!keepOn)
            flags_ &= ~GyroOn;
        break;
    default:
        break;
    }
}

void Sensors::stop(int type) {
    stopSensor(type, false);
}

// Safe to repeat: sensors already stopped are skipped and the On bits stay as they were.
void Sensors::pause() {
    for (int type : {Accelerometer, Compass, DeviceMotion, Gyroscope})
        stopSensor(type, true);
}

// Calls the start functions directly rather than start(), so the intervals set on the manager
// earlier are left alone. Sensors still running are not started twice.
void Sensors::resume() {
    if (flags_ & AccelOn)
        startAccelerometer();
    if (flags_ & CompassOn)
        startCompass();
    if (flags_ & MotionOn)
        startDeviceMotion();
    if (flags_ & GyroOn)
        startGyroscope();
}

// The lambdas look up the Sensors on each call instead of holding one, so a request reaches
// whichever context is current and is ignored when there is none.
void Sensors::installServices() {
    auto& native = NimboNativeServices::instance();
    native.startSensor = [](int type, int kind) {
        if (Sensors* s = currentSensors())
            s->start(type, kind);
    };
    native.stopSensor = [](int type) {
        if (Sensors* s = currentSensors())
            s->stop(type);
    };
}

} // namespace nimbo
