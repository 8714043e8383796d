#pragma once
// Memory figures of this process and of the machine, for the engine's
// low-memory rule.
#include <cstdint>
#include <string>

namespace platform {

class ProcessMemory {
public:
    // Resident set size of this process in bytes; 0 when it cannot be read.
    static std::uint64_t residentBytes();
    // Resident size parsed from the text of a statm file ("size resident ...",
    // counted in pages of `pageSize` bytes); 0 for text that is no statm line.
    static std::uint64_t residentBytesFromStatm(const std::string& statm, std::uint64_t pageSize);
    // Physical memory of the machine in bytes; 0 when unknown.
    static std::uint64_t physicalBytes();
};

} // namespace platform
