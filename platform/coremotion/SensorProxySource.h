#pragma once
// Readings of a Linux desktop's own sensors, served by iio-sensor-proxy on
// the system D-Bus (net.hadess.SensorProxy): the accelerometer, which the
// service reports as the screen's orientation and which is given here as
// the gravity vector of that orientation, and the compass heading. A sensor
// is claimed from the service while a manager takes its readings. The
// service's changes arrive on a thread of its own; reads take the last value
// without waiting.
#include "platform/coremotion/CoreMotion.h"

#include <memory>

typedef struct _GCancellable GCancellable;

namespace platform {

class SensorProxySource : public CMReadingSource {
public:
    // Null when the system bus or the service is not there, or does not
    // answer within a few seconds (the caller is never held longer).
    static std::shared_ptr<SensorProxySource> connect();
    ~SensorProxySource() override;

    bool isAvailable(CMSensor sensor) const override;
    Reading read(CMSensor sensor) override;
    void claim(CMSensor sensor) override;
    void release(CMSensor sensor) override;

    // The accelerometer reading of an orientation name of the service.
    static CMAcceleration gravityOf(const std::string& orientation);

    struct Impl;

private:
    explicit SensorProxySource(std::unique_ptr<Impl> impl);
    static std::unique_ptr<Impl> connectNow(GCancellable* cancel);
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
