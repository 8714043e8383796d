// The compute benchmark's module: integer and float work in a tight loop,
// the kind of work a game's simulation does. run(n) returns a checksum so
// the work cannot be left out.
#include <stdint.h>

double run(int n) {
    uint32_t state = 12345u;
    double acc = 0.0;
    float grid[256];
    for (int i = 0; i < 256; ++i)
        grid[i] = (float)i * 0.5f;
    for (int step = 0; step < n; ++step) {
        for (int i = 0; i < 256; ++i) {
            state = state * 1664525u + 1013904223u;
            float v = grid[i] * 0.999f + (float)(state >> 24) * 0.001f;
            grid[i] = v;
            acc += v * (double)grid[(i * 7 + step) & 255];
        }
    }
    return acc;
}
