#include "platform/coremotion/SensorProxySource.h"

#include <cmath>
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr const char* kService = "net.hadess.SensorProxy";
constexpr const char* kPath = "/net/hadess/SensorProxy";
constexpr const char* kCompassPath = "/net/hadess/SensorProxy/Compass";
constexpr const char* kCompassInterface = "net.hadess.SensorProxy.Compass";
constexpr int kCallTimeoutMs = 2000;
// How long the game's start waits for the bus and the service.
constexpr int kConnectTimeoutMs = 3000;

bool cachedBool(GDBusProxy* proxy, const char* name) {
    GVariant* v = proxy ? g_dbus_proxy_get_cached_property(proxy, name) : nullptr;
    bool out = v && g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
    if (v)
        g_variant_unref(v);
    return out;
}

} // namespace

struct SensorProxySource::Impl {
    GDBusConnection* bus = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusProxy* main = nullptr;
    GDBusProxy* compass = nullptr;
    std::thread thread;
    int accelClaims = 0;
    int compassClaims = 0;

    ~Impl() {
        if (loop) {
            // Quit from inside the loop: a quit before the thread entered
            // it would be forgotten.
            GSource* quit = g_idle_source_new();
            g_source_set_callback(
                quit,
                [](gpointer l) {
                    g_main_loop_quit(static_cast<GMainLoop*>(l));
                    return G_SOURCE_REMOVE;
                },
                loop, nullptr);
            g_source_attach(quit, context);
            g_source_unref(quit);
            if (thread.joinable())
                thread.join();
        }
        if (compass)
            g_object_unref(compass);
        if (main)
            g_object_unref(main);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        if (loop)
            g_main_loop_unref(loop);
        if (context)
            g_main_context_unref(context);
    }

    GDBusProxy* makeProxy(const char* path, const char* interface, GCancellable* cancel) {
        GError* error = nullptr;
        GDBusProxy* proxy = g_dbus_proxy_new_sync(bus, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr,
                                                  kService, path, interface, cancel, &error);
        if (error)
            g_error_free(error);
        return proxy;
    }

    void call(GDBusProxy* proxy, const char* method) {
        if (!proxy)
            return;
        GError* error = nullptr;
        GVariant* reply = g_dbus_proxy_call_sync(proxy, method, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                 kCallTimeoutMs, nullptr, &error);
        if (reply)
            g_variant_unref(reply);
        if (error)
            g_error_free(error);
    }
};

namespace {

// What a connection attempt leaves for whoever waits for it.
struct Attempt {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    std::unique_ptr<SensorProxySource::Impl> impl;
    GCancellable* cancel = g_cancellable_new();
    ~Attempt() { g_object_unref(cancel); }
};

} // namespace

// Connects, makes the proxies and checks the service is there; null when it
// is not. Blocks, so it runs on a thread of its own.
std::unique_ptr<SensorProxySource::Impl> SensorProxySource::connectNow(GCancellable* cancel) {
    auto impl = std::make_unique<Impl>();
    // A connection of our own: the changes it delivers are dispatched on our
    // thread, whatever else in the process uses the bus.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancel, nullptr);
    if (!address)
        return nullptr;
    impl->bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel, nullptr);
    g_free(address);
    if (!impl->bus)
        return nullptr;
    impl->context = g_main_context_new();
    // The proxies deliver their property changes in the context current
    // where they are made: ours, run by the source's thread.
    g_main_context_push_thread_default(impl->context);
    impl->main = impl->makeProxy(kPath, kService, cancel);
    gchar* owner = impl->main ? g_dbus_proxy_get_name_owner(impl->main) : nullptr;
    if (owner)
        impl->compass = impl->makeProxy(kCompassPath, kCompassInterface, cancel);
    g_main_context_pop_thread_default(impl->context);
    if (!owner)
        return nullptr;
    g_free(owner);
    return impl;
}

std::shared_ptr<SensorProxySource> SensorProxySource::connect() {
    // A bus that takes the connection and then never answers must not hold
    // the caller (the game's start): the attempt runs aside, and is given
    // up, cancelled, after a bounded wait; the game then has no sensors.
    auto attempt = std::make_shared<Attempt>();
    std::thread([attempt] {
        auto impl = connectNow(attempt->cancel);
        std::lock_guard<std::mutex> lock(attempt->mutex);
        attempt->finished = true;
        // Given up: the late connection is dropped here, not by the caller.
        if (!attempt->abandoned)
            attempt->impl = std::move(impl);
        attempt->done.notify_all();
    }).detach();
    std::unique_ptr<Impl> impl;
    {
        std::unique_lock<std::mutex> lock(attempt->mutex);
        if (!attempt->done.wait_for(lock, std::chrono::milliseconds(kConnectTimeoutMs),
                                    [&] { return attempt->finished; })) {
            attempt->abandoned = true;
            g_cancellable_cancel(attempt->cancel);
            return nullptr;
        }
        impl = std::move(attempt->impl);
    }
    if (!impl)
        return nullptr;
    impl->loop = g_main_loop_new(impl->context, FALSE);
    Impl* m = impl.get();
    impl->thread = std::thread([m] {
        g_main_context_push_thread_default(m->context);
        g_main_loop_run(m->loop);
        g_main_context_pop_thread_default(m->context);
    });
    return std::shared_ptr<SensorProxySource>(new SensorProxySource(std::move(impl)));
}

SensorProxySource::SensorProxySource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SensorProxySource::~SensorProxySource() {
    // Claims end with our connection; saying so keeps the service's count right.
    if (impl_->accelClaims > 0)
        impl_->call(impl_->main, "ReleaseAccelerometer");
    if (impl_->compassClaims > 0)
        impl_->call(impl_->compass, "ReleaseCompass");
}

bool SensorProxySource::isAvailable(CMSensor sensor) const {
    switch (sensor) {
    case CMSensor::Accelerometer:
        return cachedBool(impl_->main, "HasAccelerometer");
    case CMSensor::Magnetometer:
    case CMSensor::Heading:
        return cachedBool(impl_->compass, "HasCompass");
    default:
        // No gyroscope or attitude is served.
        return false;
    }
}

CMAcceleration SensorProxySource::gravityOf(const std::string& orientation) {
    // Gravity in the device's axes, in g: x to the right, y up the screen,
    // z out of the screen.
    if (orientation == "normal")
        return {0, -1, 0};
    if (orientation == "bottom-up")
        return {0, 1, 0};
    if (orientation == "left-up")
        return {1, 0, 0};
    if (orientation == "right-up")
        return {-1, 0, 0};
    // "undefined": lying flat, face up.
    return {0, 0, -1};
}

CMReadingSource::Reading SensorProxySource::read(CMSensor sensor) {
    Reading r;
    r.missing = true;
    GDBusProxy* proxy = sensor == CMSensor::Accelerometer ? impl_->main : impl_->compass;
    const char* name = sensor == CMSensor::Accelerometer ? "AccelerometerOrientation" : "CompassHeading";
    if (sensor != CMSensor::Accelerometer && sensor != CMSensor::Heading && sensor != CMSensor::Magnetometer)
        return r;
    GVariant* v = proxy ? g_dbus_proxy_get_cached_property(proxy, name) : nullptr;
    if (!v)
        return r;
    if (sensor == CMSensor::Accelerometer && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
        r.acceleration = gravityOf(g_variant_get_string(v, nullptr));
        r.missing = false;
    } else if (sensor != CMSensor::Accelerometer && g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) {
        // A negative heading is the service's "not known yet".
        const double heading = g_variant_get_double(v);
        if (std::isfinite(heading) && heading >= 0) {
            r.heading.magneticHeading = heading;
            r.heading.trueHeading = -1;
            r.heading.headingAccuracy = 0;
            r.missing = false;
        }
    }
    g_variant_unref(v);
    return r;
}

void SensorProxySource::claim(CMSensor sensor) {
    if (sensor == CMSensor::Accelerometer) {
        if (impl_->accelClaims++ == 0)
            impl_->call(impl_->main, "ClaimAccelerometer");
    } else if (sensor == CMSensor::Heading || sensor == CMSensor::Magnetometer) {
        if (impl_->compassClaims++ == 0)
            impl_->call(impl_->compass, "ClaimCompass");
    }
}

void SensorProxySource::release(CMSensor sensor) {
    if (sensor == CMSensor::Accelerometer) {
        if (impl_->accelClaims > 0 && --impl_->accelClaims == 0)
            impl_->call(impl_->main, "ReleaseAccelerometer");
    } else if (sensor == CMSensor::Heading || sensor == CMSensor::Magnetometer) {
        if (impl_->compassClaims > 0 && --impl_->compassClaims == 0)
            impl_->call(impl_->compass, "ReleaseCompass");
    }
}

} // namespace platform
