// The desktop's sensors as a game sees them: with no motion source given,
// the host reads iio-sensor-proxy on the system bus. The service is played
// by python-dbusmock on a private bus started by the test, built in the real
// service's layout: dbusmock's own template for it keeps the compass on the
// main object, where the real service has an object of its own.
#include "platform/coremotion/CoreMotion.h"
#include "platform/coremotion/SensorProxySource.h"

#include "engine/runtime/device/SensorEventsScript.h"
#include "engine/services/textinput/GameScriptFixture.h"
#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The service's bus name is also the name of the interface on its main object, so this constant
// serves as both.
constexpr const char* kService = "net.hadess.SensorProxy";
constexpr const char* kPath = "/net/hadess/SensorProxy";
constexpr const char* kCompassPath = "/net/hadess/SensorProxy/Compass";
constexpr const char* kCompassInterface = "net.hadess.SensorProxy.Compass";
// The interface dbusmock adds to its objects for control: properties, methods and the log of calls
// are handled through it.
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// Tries the import with the same interpreter that SetUp later runs, so a module installed for
// another Python does not count.
bool haveDbusmock() {
    return nimbotest::haveCommand("dbus-daemon") &&
           std::system(
               (std::string(nimbotest::kSystemPython) + " -c 'import dbusmock' >/dev/null 2>&1").c_str()) ==
               0;
}

class DesktopSensors : public nimbotest::GameScriptFixture {
protected:
    // The order matters: first the bus, then the service with all its properties and methods, and
    // the host last, because it looks for the service while it starts.
    void SetUp() override {
        if (!haveDbusmock())
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not installed";
        // A bus of our own, standing for the system bus; it and the stand-in
        // end with this process even when a test crashes.
        int fds[2];
        // The daemon chooses its own address and writes it into this pipe as one line.
        ASSERT_EQ(::pipe(fds), 0);
        // Made before the fork: the child of a process with threads must not
        // allocate before it execs (another thread may hold the allocator).
        const std::string fd = "--print-address=" + std::to_string(fds[1]);
        daemon_ = ::fork();
        if (daemon_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(fds[0]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", fd.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent has closed its copy of the write end, so if the daemon fails to start, fgets
        // meets the end of the file instead of waiting for good.
        FILE* out = ::fdopen(fds[0], "r");
        char line[512] = {};
        const bool gotAddress = std::fgets(line, sizeof line, out) != nullptr;
        ::fclose(out);
        ASSERT_TRUE(gotAddress);
        address_ = std::string(line, std::strcspn(line, "\n"));
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        // The arguments after --system are the bus name, the path of the main object and that
        // object's interface.
        mock_ = ::fork();
        if (mock_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execl(nimbotest::kSystemPython, nimbotest::kSystemPython, "-m", "dbusmock", "--system",
                    kService, kPath, kService, nullptr);
            ::_exit(127);
        }
        // A connection of the test's own, apart from the one the host makes. The message bus flag
        // makes GLib register it with the daemon, without which the daemon would not route its
        // calls.
        bus_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        ASSERT_TRUE(bus_);
        // The Python process takes a while to start and claim its name, and control calls sent
        // before that would fail.
        ASSERT_TRUE(waitForService());
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&props, "{sv}", "HasAccelerometer", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&props, "{sv}", "AccelerometerOrientation", g_variant_new_string("undefined"));
        g_variant_builder_add(&props, "{sv}", "HasAmbientLight", g_variant_new_boolean(FALSE));
        g_variant_builder_add(&props, "{sv}", "LightLevelUnit", g_variant_new_string("lux"));
        g_variant_builder_add(&props, "{sv}", "LightLevel", g_variant_new_double(0));
        g_variant_builder_add(&props, "{sv}", "HasProximity", g_variant_new_boolean(FALSE));
        g_variant_builder_add(&props, "{sv}", "ProximityNear", g_variant_new_boolean(FALSE));
        // Passing the builder for a{sv} uses it up, which is why the same variable is initialised
        // again for the compass below.
        unref(mockCall(kPath, "AddProperties", g_variant_new("(sa{sv})", kService, &props)));
        // The @ in the format takes a finished GVariant, as methods() returns, where a plain
        // a(ssss) would expect a builder.
        unref(mockCall(kPath, "AddMethods",
                       g_variant_new("(s@a(ssss))", kService,
                                     methods({"ClaimAccelerometer", "ReleaseAccelerometer", "ClaimLight",
                                              "ReleaseLight", "ClaimProximity", "ReleaseProximity"}))));
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&props, "{sv}", "HasCompass", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&props, "{sv}", "CompassHeading", g_variant_new_double(-1));
        // AddObject creates the compass object with its interface, properties and methods in one
        // call, so it is complete as soon as it can be seen.
        unref(mockCall(kPath, "AddObject",
                       g_variant_new("(ssa{sv}@a(ssss))", kCompassPath, kCompassInterface, &props,
                                     methods({"ClaimCompass", "ReleaseCompass"}))));
        // With no source set, the host has to find the service on the bus by itself, which is what
        // this fixture is about.
        platform::setReadingSource(nullptr);
        ASSERT_NO_FATAL_FAILURE(GameScriptFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(start(nimbotest::kSensorEventsScript));
    }
    // Also runs after a skip or a failed SetUp, so each step checks that its part was made. The
    // game goes first, while the service can still answer it, and the bus daemon last.
    void TearDown() override {
        // daemon_ is still -1 when SetUp was skipped, and then the base fixture was not set up
        // either.
        if (daemon_ > 0) {
            GameScriptFixture::TearDown();
            platform::setReadingSource(nullptr);
        }
        if (bus_)
            g_object_unref(bus_);
        // The check is vital: with the initial -1, kill() would signal every process the user may
        // signal.
        if (mock_ > 0) {
            ::kill(mock_, SIGTERM);
            ::waitpid(mock_, nullptr, 0);
        }
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            ::waitpid(daemon_, nullptr, 0);
        }
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // Asks up to 1000 times with 10 ms between, so it gives up after about ten seconds plus the
    // time of the calls.
    bool waitForService() {
        for (int i = 0; i < 1000; ++i) {
            // The question goes to the bus daemon, not to the service, so it gets an answer while
            // the service is still starting.
            GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner",
                                                      g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"),
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            // Stays false when the call itself fails, which then counts as one more try.
            gboolean has = FALSE;
            if (r) {
                g_variant_get(r, "(b)", &has);
                g_variant_unref(r);
            }
            if (has)
                return true;
            ::usleep(10000);
        }
        return false;
    }
    // Builds dbusmock's list of methods, each entry being name, input signature, output signature
    // and code. The result is a floating reference, which the g_variant_new call it is put into
    // takes over.
    static GVariant* methods(std::initializer_list<const char*> names) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(ssss)"));
        for (const char* name : names)
            g_variant_builder_add(&b, "(ssss)", name, "", "", "");
        return g_variant_builder_end(&b);
    }
    // Accepts null because mockCall returns that when a call failed.
    static void unref(GVariant* v) {
        if (v)
            g_variant_unref(v);
    }
    // A method of the stand-in's control interface; its reply or null.
    GVariant* mockCall(const char* path, const char* method, GVariant* args) {
        GError* error = nullptr;
        // The null reply type accepts any reply, so one helper serves all control methods. `args`
        // is floating and taken over by the call, so callers do not release it.
        GVariant* r = g_dbus_connection_call_sync(bus_, kService, path, kMock, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (error) {
            // Marks the test as failed but lets it go on, so callers must be ready for a null
            // result.
            ADD_FAILURE() << method << ": " << error->message;
            g_error_free(error);
        }
        return r;
    }
    // UpdateProperties stores the value and also sends the PropertiesChanged signal, as the real
    // service does when a reading changes.
    void update(const char* path, const char* interface, const char* name, GVariant* value) {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&props, "{sv}", name, value);
        unref(mockCall(path, "UpdateProperties", g_variant_new("(sa{sv})", interface, &props)));
    }
    void setOrientation(const char* name) {
        update(kPath, kService, "AccelerometerOrientation", g_variant_new_string(name));
    }
    void setHeading(double degrees) {
        update(kCompassPath, kCompassInterface, "CompassHeading", g_variant_new_double(degrees));
    }
    // How often the service was called with this method.
    std::size_t calls(const char* path, const char* method) {
        GVariant* r = mockCall(path, "GetMethodCalls", g_variant_new("(s)", method));
        // An absurd count, so that a failed query cannot pass for an expected 1 or 2.
        if (!r)
            return 99;
        // The reply is a tuple whose first member is the list of calls. The child is a reference
        // of its own and is released apart from the reply.
        GVariant* list = g_variant_get_child_value(r, 0);
        std::size_t n = g_variant_n_children(list);
        g_variant_unref(list);
        g_variant_unref(r);
        return n;
    }
    // Signals arrive only while the main loop runs, so this pumps it until the exact text is in
    // `got`, at any position. The event is pasted between single quotes and must not contain one.
    bool heard(const std::string& event) {
        return pumpUntil([&] { return evalScript(("got.indexOf('" + event + "') >= 0").c_str()) == "true"; });
    }
    std::string last() { return evalScript("got[got.length - 1]"); }

    std::string address_;
    pid_t daemon_ = -1;
    pid_t mock_ = -1;
    GDBusConnection* bus_ = nullptr;
};

TEST_F(DesktopSensors, OrientationAndHeadingReachTheGameWhileClaimed) {
    ASSERT_TRUE(platform::readingSource()) << "the host did not find the sensor service";
    evalScript("nimbo_native.startSensor(1, 1); nimbo_native.startSensor(2, 1);");
    // Checked without waiting: the claim is expected to be with the service by the time the script
    // returns.
    EXPECT_EQ(calls(kPath, "ClaimAccelerometer"), 1u);
    EXPECT_EQ(calls(kCompassPath, "ClaimCompass"), 1u);
    // The service names an orientation and gives no acceleration, so the game gets a unit vector
    // for it: "left-up" is x = 1 and "normal" is y = -1.
    setOrientation("left-up");
    EXPECT_TRUE(heard(R"(AccelerometerChange {"x":1,"y":0,"z":0})")) << last();
    setOrientation("normal");
    EXPECT_TRUE(heard(R"(AccelerometerChange {"x":0,"y":-1,"z":0})")) << last();
    setHeading(200.5);
    EXPECT_TRUE(heard(R"(CompassChange {"direction":200.5,"accuracy":0})")) << last();
    // Engine pause gives the sensors back; resume claims them again.
    host->pause();
    EXPECT_EQ(calls(kPath, "ReleaseAccelerometer"), 1u);
    EXPECT_EQ(calls(kCompassPath, "ReleaseCompass"), 1u);
    host->resume();
    // The total is now two: one claim from startSensor and one from the resume, which the script
    // did not have to ask for.
    EXPECT_EQ(calls(kPath, "ClaimAccelerometer"), 2u);
    evalScript("nimbo_native.stopSensor(1); nimbo_native.stopSensor(2);");
    EXPECT_EQ(calls(kPath, "ReleaseAccelerometer"), 2u);
    EXPECT_EQ(calls(kCompassPath, "ReleaseCompass"), 2u);
}

} // namespace

namespace {

// A system bus that takes the connection and then never says a word: the
// sensor service's connection gives up, so the caller (the game's start) is
// not held, and the game runs without sensors.
TEST(SilentSystemBus, TheSensorConnectionGivesUpAndTheGameStarts) {
    nimbotest::TempDir dir;
    const std::string path = (dir.path() / "silent").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, as sun_path also has to hold the ending NUL that strcpy writes.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 8), 0); // the kernel accepts; nobody ever reads or writes
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);

    // Runs on a thread of its own, so that the test can put a limit on the wait and report a hang
    // as a failure.
    auto connecting = std::async(std::launch::async, [] { return platform::SensorProxySource::connect(); });
    ASSERT_EQ(connecting.wait_for(nimbotest::kHangLimit), std::future_status::ready) << "connect() hangs";
    // Null is how connect() says that there is no usable service.
    EXPECT_EQ(connecting.get(), nullptr);

    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ::close(listener);
}

} // namespace
