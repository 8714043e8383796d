/*
 * Opens a C stream with fopen; the caller checks for null and closes it.
 */
#pragma once
#include <cstdio>

namespace nimbo {

class FileUtil {
public:
    static FILE* open(const char* path, const char* mode) { return std::fopen(path, mode); }
};

} // namespace nimbo
