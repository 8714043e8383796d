#include "platform/screenpower/ScreenPower.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string& backlightRoot() {
    static std::string root = "/sys/class/backlight";
    return root;
}

std::optional<long> readNumber(const fs::path& path) {
    std::ifstream in(path);
    long value = 0;
    if (!(in >> value))
        return std::nullopt;
    return value;
}

bool writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text << '\n';
    out.flush();
    return static_cast<bool>(out);
}

} // namespace

struct ScreenPower::Impl {
    Display* dpy = nullptr;
    bool haveSaver = false;
    bool haveDpms = false;
    bool haveRandr = false;
    bool awake = false;
    struct Ramp {
        RRCrtc crtc = 0;
        std::vector<unsigned short> red, green, blue;
    };
    std::vector<Ramp> saved; // ramps as they were before the first change
    struct Backlight {
        fs::path file;
        std::string original;
    };
    std::optional<Backlight> backlight;

    ~Impl() {
        if (dpy)
            XCloseDisplay(dpy);
    }

    // The first backlight device whose level we may write.
    std::optional<fs::path> backlightDevice() const {
        std::error_code ec;
        std::vector<fs::path> devices;
        for (const auto& entry : fs::directory_iterator(backlightRoot(), ec))
            devices.push_back(entry.path());
        std::sort(devices.begin(), devices.end());
        for (const fs::path& dir : devices) {
            auto max = readNumber(dir / "max_brightness");
            if (max && *max > 0 && readNumber(dir / "brightness") &&
                ::access((dir / "brightness").c_str(), W_OK) == 0)
                return dir;
        }
        return std::nullopt;
    }

    bool dimBacklight(double level) {
        auto dir = backlightDevice();
        if (!dir)
            return false;
        const fs::path file = *dir / "brightness";
        if (!backlight || backlight->file != file) {
            std::ifstream in(file);
            std::string original;
            std::getline(in, original);
            backlight = Backlight{file, original};
        }
        const long max = readNumber(*dir / "max_brightness").value_or(0);
        return writeText(file, std::to_string(std::lround(level * static_cast<double>(max))));
    }

    // The CRTC showing most of the window; the primary output's without one.
    RRCrtc crtcOf(XRRScreenResources* res, unsigned long window) const {
        RRCrtc best = 0;
        long bestArea = 0;
        if (window) {
            XWindowAttributes attrs{};
            Window child = 0;
            int x = 0, y = 0;
            if (XGetWindowAttributes(dpy, window, &attrs) &&
                XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child)) {
                for (int i = 0; i < res->ncrtc; ++i) {
                    XRRCrtcInfo* info = XRRGetCrtcInfo(dpy, res, res->crtcs[i]);
                    if (!info)
                        continue;
                    long w = std::min<long>(x + attrs.width, info->x + static_cast<long>(info->width)) -
                             std::max<long>(x, info->x);
                    long h = std::min<long>(y + attrs.height, info->y + static_cast<long>(info->height)) -
                             std::max<long>(y, info->y);
                    if (info->mode != None && w > 0 && h > 0 && w * h > bestArea) {
                        bestArea = w * h;
                        best = res->crtcs[i];
                    }
                    XRRFreeCrtcInfo(info);
                }
            }
        }
        if (best)
            return best;
        RROutput primary = XRRGetOutputPrimary(dpy, DefaultRootWindow(dpy));
        if (primary) {
            if (XRROutputInfo* out = XRRGetOutputInfo(dpy, res, primary)) {
                best = out->crtc;
                XRRFreeOutputInfo(out);
            }
        }
        for (int i = 0; !best && i < res->ncrtc; ++i) {
            XRRCrtcInfo* info = XRRGetCrtcInfo(dpy, res, res->crtcs[i]);
            if (info && info->mode != None)
                best = res->crtcs[i];
            if (info)
                XRRFreeCrtcInfo(info);
        }
        return best;
    }

    bool dimGamma(double level, unsigned long window) {
        if (!haveRandr)
            return false;
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
        if (!res)
            return false;
        RRCrtc crtc = crtcOf(res, window);
        XRRFreeScreenResources(res);
        int size = crtc ? XRRGetCrtcGammaSize(dpy, crtc) : 0;
        if (size <= 0)
            return false;
        auto it = std::find_if(saved.begin(), saved.end(), [&](const Ramp& r) { return r.crtc == crtc; });
        if (it == saved.end()) {
            XRRCrtcGamma* now = XRRGetCrtcGamma(dpy, crtc);
            if (!now)
                return false;
            Ramp ramp;
            ramp.crtc = crtc;
            ramp.red.assign(now->red, now->red + now->size);
            ramp.green.assign(now->green, now->green + now->size);
            ramp.blue.assign(now->blue, now->blue + now->size);
            XRRFreeGamma(now);
            saved.push_back(std::move(ramp));
            it = saved.end() - 1;
        }
        const Ramp& base = *it;
        // A server that never loaded a ramp reports zeros; scale the identity.
        const bool blank =
            std::all_of(base.red.begin(), base.red.end(), [](unsigned short v) { return v == 0; });
        XRRCrtcGamma* ramp = XRRAllocGamma(size);
        if (!ramp)
            return false;
        for (int i = 0; i < size; ++i) {
            auto scaled = [&](const std::vector<unsigned short>& from) {
                double v = blank || static_cast<int>(from.size()) != size
                               ? (size > 1 ? 65535.0 * i / (size - 1) : 65535.0)
                               : from[i];
                return static_cast<unsigned short>(std::lround(std::clamp(v * level, 0.0, 65535.0)));
            };
            ramp->red[i] = scaled(base.red);
            ramp->green[i] = scaled(base.green);
            ramp->blue[i] = scaled(base.blue);
        }
        XRRSetCrtcGamma(dpy, crtc, ramp);
        XRRFreeGamma(ramp);
        XSync(dpy, False);
        return true;
    }
};

void ScreenPower::setBacklightRoot(const std::string& path) {
    backlightRoot() = path;
}

std::unique_ptr<ScreenPower> ScreenPower::open(const std::string& display) {
    auto impl = std::make_unique<Impl>();
    impl->dpy = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!impl->dpy)
        return nullptr;
    int event = 0, error = 0;
    impl->haveSaver = XScreenSaverQueryExtension(impl->dpy, &event, &error);
    impl->haveDpms = DPMSQueryExtension(impl->dpy, &event, &error) && DPMSCapable(impl->dpy);
    impl->haveRandr = XRRQueryExtension(impl->dpy, &event, &error);
    return std::unique_ptr<ScreenPower>(new ScreenPower(std::move(impl)));
}

ScreenPower::ScreenPower(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ScreenPower::~ScreenPower() {
    restore();
}

void ScreenPower::setKeepAwake(bool on) {
    Impl& m = *impl_;
    if (on == m.awake)
        return;
    m.awake = on;
    // The suspension holds the power-management timers too.
    if (m.haveSaver)
        XScreenSaverSuspend(m.dpy, on ? True : False);
    // A screen already asleep is woken.
    if (on && m.haveDpms)
        DPMSForceLevel(m.dpy, DPMSModeOn);
    XSync(m.dpy, False);
}

bool ScreenPower::keepsAwake() const {
    return impl_->awake;
}

bool ScreenPower::setBrightness(double level, unsigned long window) {
    level = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
    return impl_->dimBacklight(level) || impl_->dimGamma(level, window);
}

void ScreenPower::restore() {
    Impl& m = *impl_;
    setKeepAwake(false);
    for (Impl::Ramp& ramp : m.saved) {
        XRRCrtcGamma* gamma = XRRAllocGamma(static_cast<int>(ramp.red.size()));
        if (!gamma)
            continue;
        std::copy(ramp.red.begin(), ramp.red.end(), gamma->red);
        std::copy(ramp.green.begin(), ramp.green.end(), gamma->green);
        std::copy(ramp.blue.begin(), ramp.blue.end(), gamma->blue);
        XRRSetCrtcGamma(m.dpy, ramp.crtc, gamma);
        XRRFreeGamma(gamma);
    }
    m.saved.clear();
    if (m.backlight) {
        writeText(m.backlight->file, m.backlight->original);
        m.backlight.reset();
    }
    XSync(m.dpy, False);
}

} // namespace platform
