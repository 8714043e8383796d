#pragma once
// Motion and heading updates from an injectable source (see README.md):
// the managers poll the source on the main run loop at their update interval
// and hand readings or errors to the handler there. Main thread only.
#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct CMAcceleration {
    double x = 0, y = 0, z = 0; // in g
};
struct CMRotationRate {
    double x = 0, y = 0, z = 0; // radians per second
};
struct CMAttitude {
    double yaw = 0, pitch = 0, roll = 0; // radians
};
struct CLHeading {
    double magneticHeading = 0, trueHeading = -1, headingAccuracy = 0; // degrees
};
struct NSError {
    std::string localizedDescription;
};

enum class CMSensor { Accelerometer, DeviceMotion, Gyroscope, Magnetometer, Heading };

// Where readings come from. A reading of each kind, an error, or nothing
// (a missing reading).
class CMReadingSource {
public:
    virtual ~CMReadingSource() = default;
    virtual bool isAvailable(CMSensor sensor) const = 0;
    struct Reading {
        CMAcceleration acceleration;
        CMRotationRate rotationRate;
        CMAttitude attitude;
        CLHeading heading;
        std::optional<NSError> error;
        bool missing = false;
    };
    virtual Reading read(CMSensor sensor) = 0;
    // A manager starts and stops taking readings of a sensor (a source that
    // must ask for a sensor before it reports it does so here).
    virtual void claim(CMSensor) {}
    virtual void release(CMSensor) {}
};

// The process-wide source; null: nothing is available.
void setReadingSource(std::shared_ptr<CMReadingSource> source);
std::shared_ptr<CMReadingSource> readingSource();

class CMMotionManager {
public:
    // Null data with an error, or data with no error; a missing reading has
    // neither.
    using AccelerometerHandler = std::function<void(const CMAcceleration*, const NSError*)>;
    using AttitudeHandler = std::function<void(const CMAttitude*, const NSError*)>;
    using GyroHandler = std::function<void(const CMRotationRate*, const NSError*)>;

    CMMotionManager() = default;
    ~CMMotionManager();
    CMMotionManager(const CMMotionManager&) = delete;
    CMMotionManager& operator=(const CMMotionManager&) = delete;

    bool isAccelerometerAvailable() const { return available(CMSensor::Accelerometer); }
    bool isDeviceMotionAvailable() const { return available(CMSensor::DeviceMotion); }
    bool isGyroAvailable() const { return available(CMSensor::Gyroscope); }
    bool isMagnetometerAvailable() const { return available(CMSensor::Magnetometer); }

    // Seconds; 0, negative and NaN values are not taken.
    void setAccelerometerUpdateInterval(double s) { setInterval(accel_, s); }
    void setDeviceMotionUpdateInterval(double s) { setInterval(motion_, s); }
    void setGyroUpdateInterval(double s) { setInterval(gyro_, s); }
    void setMagnetometerUpdateInterval(double s) { setInterval(magnet_, s); }
    double accelerometerUpdateInterval() const { return accel_.interval; }
    double deviceMotionUpdateInterval() const { return motion_.interval; }
    double gyroUpdateInterval() const { return gyro_.interval; }

    bool isAccelerometerActive() const { return accel_.timer != 0; }
    bool isDeviceMotionActive() const { return motion_.timer != 0; }
    bool isGyroActive() const { return gyro_.timer != 0; }

    void startAccelerometerUpdates(AccelerometerHandler handler);
    void startDeviceMotionUpdates(AttitudeHandler handler);
    void startGyroUpdates(GyroHandler handler);
    void stopAccelerometerUpdates() { stop(accel_); }
    void stopDeviceMotionUpdates() { stop(motion_); }
    void stopGyroUpdates() { stop(gyro_); }

private:
    struct Channel {
        double interval = 0.1;
        RunLoop::TimerId timer = 0;
        CMSensor sensor = CMSensor::Accelerometer;
        std::shared_ptr<CMReadingSource> claimedBy; // released with the updates
    };
    bool available(CMSensor s) const;
    void setInterval(Channel& c, double s);
    void start(Channel& c, CMSensor sensor, std::function<void(const CMReadingSource::Reading&)> deliver);
    void stop(Channel& c);

    Channel accel_, motion_, gyro_, magnet_;
};

class CLLocationManager;

class CLLocationManagerDelegate {
public:
    virtual ~CLLocationManagerDelegate() = default;
    virtual void didUpdateHeading(CLLocationManager& manager, const CLHeading& heading) = 0;
};

class CLLocationManager {
public:
    CLLocationManager() = default;
    ~CLLocationManager();
    CLLocationManager(const CLLocationManager&) = delete;
    CLLocationManager& operator=(const CLLocationManager&) = delete;

    static bool headingAvailable();
    void setDelegate(CLLocationManagerDelegate* d) { delegate_ = d; }
    void setHeadingFilter(double degrees) { headingFilter_ = degrees; }
    double headingFilter() const { return headingFilter_; }
    // Headings are polled every 0.1 s and reported when they moved by at
    // least the filter (the first one always).
    void startUpdatingHeading();
    void stopUpdatingHeading();
    bool isUpdatingHeading() const { return timer_ != 0; }

private:
    CLLocationManagerDelegate* delegate_ = nullptr;
    double headingFilter_ = 1.0;
    RunLoop::TimerId timer_ = 0;
    std::optional<double> last_;
    std::shared_ptr<CMReadingSource> claimedBy_;
};

} // namespace platform
