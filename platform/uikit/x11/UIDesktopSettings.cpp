/*
 * Reads the desktop's double-click time and distance from the X server. The window owning the
 * screen's settings selection is looked up, its property fetched, and the bytes walked by a
 * bounds-checked cursor into a map of integer settings, from which two names are picked. Each step
 * that fails leaves the defaults in place, so callers get a usable answer without a settings
 * manager.
 */
#include "platform/uikit/x11/UIDesktopSettings.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

// Reads the list's numbers in the byte order it was written in.
class SettingsReader {
public:
    SettingsReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    bool skip(std::size_t n) {
        // at_ never passes size_, so this subtraction cannot wrap, whereas at_ + n could for a
        // huge n.
        if (n > size_ - at_)
            return false;
        at_ += n;
        return true;
    }
    // Moves to the next multiple of 4 counted from the start of the data: at 13 it skips 3, at 16
    // none.
    bool pad() { return skip((4 - at_ % 4) % 4); }
    bool card8(std::uint32_t& v) { return number(1, v); }
    bool card16(std::uint32_t& v) { return number(2, v); }
    bool card32(std::uint32_t& v) { return number(4, v); }
    bool text(std::size_t n, std::string& out) {
        if (n > size_ - at_)
            return false;
        out.assign(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return true;
    }
    void setBigEndian(bool on) { big_ = on; }

private:
    bool number(std::size_t n, std::uint32_t& v) {
        if (n > size_ - at_)
            return false;
        v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Takes the most significant byte first in either order: little-endian 34 12 is read
            // as 12, then 34, giving 0x1234.
            const std::uint32_t byte = data_[at_ + (big_ ? i : n - 1 - i)];
            v = v << 8 | byte;
        }
        at_ += n;
        return true;
    }
    const unsigned char* data_;
    std::size_t size_, at_ = 0;
    bool big_ = false;
};

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

std::optional<std::map<std::string, int>> parseXSettingsIntegers(const unsigned char* data,
                                                                 std::size_t size) {
    SettingsReader in(data, size);
    std::uint32_t order = 0, serial = 0, count = 0;
    if (!in.card8(order) || order > 1 || !in.skip(3))
        return std::nullopt;
    // Must come before the first multi-byte read; the order byte itself reads the same either way.
    in.setBigEndian(order == 1);
    if (!in.card32(serial) || !in.card32(count))
        return std::nullopt;
    std::map<std::string, int> out;
    // The count comes from the data; one too large ends in a failed read and nullopt, not an
    // overrun.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t type = 0, nameLength = 0, changed = 0;
        std::string name;
        if (!in.card8(type) || !in.skip(1) || !in.card16(nameLength) || !in.text(nameLength, name) ||
            !in.pad() || !in.card32(changed))
            return std::nullopt;
        switch (type) {
        case 0: { // integer
            std::uint32_t v = 0;
            if (!in.card32(v))
                return std::nullopt;
            // The bits are taken as signed, so 0xFFFFFFFF becomes -1; a repeated name keeps its
            // last value.
            out[name] = static_cast<std::int32_t>(v);
            break;
        }
        case 1: { // string
            std::uint32_t n = 0;
            if (!in.card32(n) || !in.skip(n) || !in.pad())
                return std::nullopt;
            break;
        }
        case 2: // colour: four 16-bit channels
            if (!in.skip(8))
                return std::nullopt;
            break;
        default:
            // An unknown type has no known length, so the next entry cannot be found.
            return std::nullopt;
        }
    }
    return out;
}

UIDoubleClick desktopDoubleClick(void* display) {
    UIDoubleClick click;
    auto* dpy = static_cast<Display*>(display);
    if (!dpy)
        return click;
    char name[32];
    std::snprintf(name, sizeof name, "_XSETTINGS_S%d", DefaultScreen(dpy));
    const Atom selection = XInternAtom(dpy, name, False);
    const Atom property = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
    const Window owner = XGetSelectionOwner(dpy, selection);
    if (owner == None)
        return click;
    // The manager may go away under us: its window's absence is no error
    // of ours to end the program for.
    XSync(dpy, False);
    auto* previous = XSetErrorHandler(ignoreErrors);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 256 KiB is fetched.
    const int status = XGetWindowProperty(dpy, owner, property, 0, 1 << 16, False, property, &type, &format,
                                          &items, &after, &data);
    // Brings in any error from the request while it is still ignored, before the previous handler
    // returns.
    XSync(dpy, False);
    XSetErrorHandler(previous);
    if (status == Success && data && type == property && format == 8) {
        if (auto settings = parseXSettingsIntegers(data, items)) {
            // A time of 0 is refused and keeps the default, while a distance of 0 is accepted.
            if (auto it = settings->find("Net/DoubleClickTime"); it != settings->end() && it->second > 0)
                click.time = static_cast<unsigned long>(it->second);
            if (auto it = settings->find("Net/DoubleClickDistance"); it != settings->end() && it->second >= 0)
                click.distance = it->second;
        }
    }
    if (data)
        XFree(data);
    return click;
}

} // namespace platform
