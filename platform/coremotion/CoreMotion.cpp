/*
 * Turns a process-wide reading source into periodic callbacks on the main run loop. Each start
 * claims the sensor from the source and adds a repeating timer that reads it; the matching stop
 * cancels the timer and releases the claim. A non-zero timer id is what marks updates as running,
 * for motion and heading alike.
 */
#include "platform/coremotion/CoreMotion.h"

#include <cmath>

namespace platform {

namespace {

std::shared_ptr<CMReadingSource>& sourceSlot() {
    static std::shared_ptr<CMReadingSource> source;
    return source;
}

// Rounds to whole milliseconds but never below 1, so 0.1 s gives 100 and 0.0002 s gives 1 instead
// of 0.
Millis toMillis(double seconds) {
    return Millis(std::max<long long>(1, std::llround(seconds * 1000)));
}

} // namespace

void setReadingSource(std::shared_ptr<CMReadingSource> source) {
    sourceSlot() = std::move(source);
}
std::shared_ptr<CMReadingSource> readingSource() {
    return sourceSlot();
}

CMMotionManager::~CMMotionManager() {
    stop(accel_);
    stop(motion_);
    stop(gyro_);
    stop(magnet_);
}

bool CMMotionManager::available(CMSensor s) const {
    auto src = readingSource();
    return src && src->isAvailable(s);
}

// A refused value keeps the previous interval. A running timer keeps its period; the new one
// counts from the next start.
void CMMotionManager::setInterval(Channel& c, double s) {
    if (std::isfinite(s) && s > 0)
        c.interval = s;
}

void CMMotionManager::start(Channel& c, CMSensor sensor,
                            std::function<void(const CMReadingSource::Reading&)> deliver) {
    // A second start while running is ignored, and the first handler stays in place.
    if (c.timer || !available(sensor))
        return;
    c.sensor = sensor;
    // Remembers the claimed source so that stop() releases that same one, even if
    // setReadingSource() has replaced it since.
    c.claimedBy = readingSource();
    c.claimedBy->claim(sensor);
    c.timer = RunLoop::main().addTimer(toMillis(c.interval), true, [sensor, deliver] {
        // Looked up at each tick, so a replaced source feeds running updates and a null one just
        // pauses them.
        auto src = readingSource();
        if (!src)
            return;
        deliver(src->read(sensor));
    });
}

void CMMotionManager::stop(Channel& c) {
    if (!c.timer)
        return;
    RunLoop::main().cancelTimer(c.timer);
    c.timer = 0;
    if (c.claimedBy)
        c.claimedBy->release(c.sensor);
    c.claimedBy.reset();
}

void CMMotionManager::startAccelerometerUpdates(AccelerometerHandler handler) {
    start(accel_, CMSensor::Accelerometer, [handler](const CMReadingSource::Reading& r) {
        // An error wins over data. The pointers refer to the reading of this tick and are valid
        // only during the handler's call.
        if (r.error)
            handler(nullptr, &*r.error);
        else
            handler(r.missing ? nullptr : &r.acceleration, nullptr);
    });
}

void CMMotionManager::startDeviceMotionUpdates(AttitudeHandler handler) {
    start(motion_, CMSensor::DeviceMotion, [handler](const CMReadingSource::Reading& r) {
        if (r.error)
            handler(nullptr, &*r.error);
        else
            handler(r.missing ? nullptr : &r.attitude, nullptr);
    });
}

void CMMotionManager::startGyroUpdates(GyroHandler handler) {
    start(gyro_, CMSensor::Gyroscope, [handler](const CMReadingSource::Reading& r) {
        if (r.error)
            handler(nullptr, &*r.error);
        else
            handler(r.missing ? nullptr : &r.rotationRate, nullptr);
    });
}

CLLocationManager::~CLLocationManager() {
    // The timer's task holds this object's pointer, so it must be cancelled before the object goes
    // away.
    stopUpdatingHeading();
}

bool CLLocationManager::headingAvailable() {
    auto src = readingSource();
    return src && src->isAvailable(CMSensor::Heading);
}

void CLLocationManager::startUpdatingHeading() {
    if (timer_ || !headingAvailable())
        return;
    // Forgets the last reported direction, so the first usable reading after a restart passes the
    // filter.
    last_.reset();
    claimedBy_ = readingSource();
    claimedBy_->claim(CMSensor::Heading);
    timer_ = RunLoop::main().addTimer(Millis(100), true, [this] {
        auto src = readingSource();
        if (!src || !delegate_)
            return;
        auto r = src->read(CMSensor::Heading);
        if (r.error || r.missing)
            return;
        // A trueHeading of -1 with a magneticHeading of 90 makes 90 the direction to compare.
        const double direction = std::isfinite(r.heading.trueHeading) && r.heading.trueHeading > 0
                                     ? r.heading.trueHeading
                                     : r.heading.magneticHeading;
        // Compares with the last reported direction, not the last polled one, so slow turns add
        // up: with a filter of 1, readings of 10, 10.6 and 11.2 report 10 and 11.2.
        if (last_ && std::fabs(direction - *last_) < headingFilter_)
            return;
        last_ = direction;
        delegate_->didUpdateHeading(*this, r.heading);
    });
}

void CLLocationManager::stopUpdatingHeading() {
    if (!timer_)
        return;
    RunLoop::main().cancelTimer(timer_);
    timer_ = 0;
    if (claimedBy_)
        claimedBy_->release(CMSensor::Heading);
    claimedBy_.reset();
}

} // namespace platform
