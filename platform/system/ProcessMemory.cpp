/*
 * Reads sizes that the kernel gives as page counts and multiplies them by the page size, with 0
 * standing for a figure that could not be had.
 */
#include "platform/system/ProcessMemory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

std::uint64_t ProcessMemory::residentBytesFromStatm(const std::string& statm, std::uint64_t pageSize) {
    const char* p = statm.c_str();
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an old error would make good text
    // read as 0.
    errno = 0;
    std::strtoull(p, &end, 10); // total program size, unused
    if (end == p || errno != 0)
        return 0;
    p = end;
    errno = 0;
    unsigned long long resident = std::strtoull(p, &end, 10);
    if (end == p || errno != 0)
        return 0;
    // With 4096-byte pages, "5000 1200" gives 1200 * 4096 = 4915200 bytes.
    return static_cast<std::uint64_t>(resident) * pageSize;
}

std::uint64_t ProcessMemory::residentBytes() {
    std::ifstream in("/proc/self/statm");
    if (!in)
        return 0;
    std::stringstream text;
    text << in.rdbuf();
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return 0;
    return residentBytesFromStatm(text.str(), static_cast<std::uint64_t>(page));
}

std::uint64_t ProcessMemory::physicalBytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

} // namespace platform
