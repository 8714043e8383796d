#include "support/XProperties.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace nimbotest {

std::vector<unsigned long> windowCardinals(Display* dpy, Window window, const char* name) {
    std::vector<unsigned long> out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return out;
}

} // namespace nimbotest
