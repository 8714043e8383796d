/*
 * Answers questions about the system version, the processor architecture and whether the
 * application may be debugged. The version text comes from the operating system's release file or
 * from uname and is packed into one integer that can be compared. Debuggability is decided by
 * searching the embedded provisioning profile for an entitlement.
 */
#include "engine/runtime/base/DeviceUtil.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtil.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sys/utsname.h>

namespace nimbo {

// Packs the parts so that versions compare as plain integers: "22.04" becomes 0x16040000. The
// minor part keeps 8 bits and the patch part 16, so larger numbers wrap within their field. Null
// or text without a leading number gives 0.
uint32_t DeviceUtil::parseVersion(const char* text) {
    if (!text)
        return 0;
    long parts[3] = {0, 0, 0};
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p)
            break;
        parts[i] = v;
        // Stops at the terminator, since stepping over it would read past the end of the text.
        if (*end == '\0')
            break;
        p = end + 1; // one separating character
    }
    return (static_cast<uint32_t>(parts[0]) << 24) | ((static_cast<uint32_t>(parts[1]) & 0xFF) << 16) |
           (static_cast<uint32_t>(parts[2]) & 0xFFFF);
}

namespace {

// An empty VERSION_ID does not end the search. Without a usable entry the kernel release is taken,
// such as "5.15.0-91", of which parseVersion uses 5, 15 and 0. If uname fails too, the text is
// empty and the version 0.
std::string systemVersionText() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0)
            continue;
        std::string v = line.substr(11);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        if (!v.empty())
            return v;
    }
    struct utsname u;
    if (uname(&u) == 0)
        return u.release;
    return std::string();
}

} // namespace

uint32_t DeviceUtil::getOSVersion() {
    static const uint32_t version = parseVersion(systemVersionText().c_str());
    return version;
}

std::string DeviceUtil::getArchName() {
    struct utsname u;
    if (uname(&u) == 0)
        return u.machine;
    return "unknown";
}

// The profile may hold other data around its property list, so only the part from "<plist" to
// "</plist>" is searched. The numbers added to positions are tag lengths: 8 for "</plist>", 23 for
// the Entitlements key and 25 for the get-task-allow key.
bool DeviceUtil::profileAllowsDebugging(const std::string& text) {
    size_t begin = text.find("<plist");
    size_t close = text.find("</plist>");
    if (begin == std::string::npos || close == std::string::npos || close < begin)
        return false;
    std::string plist = text.substr(begin, close + 8 - begin);
    size_t ent = plist.find("<key>Entitlements</key>");
    if (ent == std::string::npos)
        return false;
    // The value of "Entitlements" must be a dictionary holding the key.
    size_t dict = plist.find_first_not_of(" \t\r\n", ent + 23);
    if (dict == std::string::npos || plist.compare(dict, 6, "<dict>") != 0)
        return false;
    // The key counts only before the first closing tag, so a get-task-allow elsewhere in the list
    // is not enough.
    size_t dictEnd = plist.find("</dict>", dict);
    size_t key = plist.find("<key>get-task-allow</key>", dict);
    if (key == std::string::npos || (dictEnd != std::string::npos && key > dictEnd))
        return false;
    size_t value = plist.find_first_not_of(" \t\r\n", key + 25);
    return value != std::string::npos && plist.compare(value, 7, "<true/>") == 0;
}

// A missing or unreadable profile counts as not debuggable.
bool DeviceUtil::isDebuggable() {
    auto path = platform::Bundle::main().pathForResource("embedded", "mobileprovision");
    if (!path)
        return false;
    auto text = platform::readWholeFile(*path);
    return text && profileAllowsDebugging(*text);
}

} // namespace nimbo
