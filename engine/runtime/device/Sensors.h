#pragma once
// The device's accelerometer, compass, device motion and gyroscope for the
// game's script: started and stopped by nimbo_native's startSensor and
// stopSensor, stopped while the engine is paused and restarted on resume;
// each reading goes to script as the engine event "RTGlobalEvent" with
// {"cmd": event name, "data": reading}. Main thread only.
#include "engine/runtime/core/RuntimeSystem.h"
#include "platform/coremotion/CoreMotion.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nimbo {

// The compass: heading updates of the location manager, handed to a block.
class NimboSensorReceiver : public platform::CLLocationManagerDelegate {
public:
    using CompassReceiver = std::function<void(double direction, double accuracy)>;
    NimboSensorReceiver();
    ~NimboSensorReceiver() override;

    // False when no heading is available (the block is not kept).
    bool startCompress(CompassReceiver receiver);
    void stopCompress();
    bool isActive() const { return compressActive_; }

    void didUpdateHeading(platform::CLLocationManager& manager, const platform::CLHeading& heading) override;

private:
    std::unique_ptr<platform::CLLocationManager> manager_;
    CompassReceiver compassReceiver_;
    bool headingAvailable_ = false;
    bool compressActive_ = false;
};

class Sensors : public RuntimeSystem {
public:
    enum Type { Accelerometer = 1, Compass = 2, DeviceMotion = 3, Gyroscope = 4 };
    enum Bits : std::uint16_t {
        AccelUsed = 0x1,
        AccelOn = 0x2,
        CompassUsed = 0x8,
        CompassOn = 0x10,
        MotionUsed = 0x40,
        MotionOn = 0x80,
        GyroUsed = 0x200,
        GyroOn = 0x400,
    };

    Sensors();
    ~Sensors() override;

    // interval kind 1: 0.02 s, 2: 0.06 s, anything else 0.2 s.
    void start(int type, int intervalKind);
    void stop(int type);
    static double intervalFor(int kind);

    bool init() override { return true; }
    void update(float) override {}
    void pause() override;
    void resume() override;

    std::uint16_t flags() const { return flags_; }
    platform::CMMotionManager& motionManager() { return *manager_; }

    // Installs startSensor and stopSensor of nimbo_native (on the current
    // context's sensors).
    static void installServices();

private:
    void startAccelerometer();
    void startCompass();
    void startDeviceMotion();
    void startGyroscope();
    void stopSensor(int type, bool keepOn);

    std::unique_ptr<platform::CMMotionManager> manager_;
    std::unique_ptr<NimboSensorReceiver> receiver_;
    std::uint16_t flags_ = 0;
};

} // namespace nimbo
