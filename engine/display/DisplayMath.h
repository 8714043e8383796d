#pragma once
// The display list's 2D affine matrix and rectangle. A matrix (a, b, c, d,
// tx, ty) maps (x, y) to (a x + c y + tx, b x + d y + ty).
#include <cstdint>

namespace nimbo {

struct DisplayRect {
    float x = 0, y = 0, width = 0, height = 0;
};

// The padded box of particle systems, with its area.
struct PaddedBounds {
    float left = 0, top = 0, right = 0, bottom = 0, width = 0, height = 0, area = 0;
};

struct Matrix {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    // m1 composed with m2: m2 applies first, then m1.
    static Matrix concat(const Matrix& m1, const Matrix& m2);
    static Matrix translation(float x, float y) { return Matrix{1, 0, 0, 1, x, y}; }
    // A singular matrix inverts to the identity (or to zero when axis-aligned).
    Matrix inverted() const;
    void apply(float x, float y, float& ox, float& oy) const;
    // Integer-aligned box of the mapped corners.
    DisplayRect transformBounds(const DisplayRect& r) const;
    PaddedBounds transformBoundsPadded(const DisplayRect& r) const;
    // this = this composed with (a, b, c, d, tx, ty).
    void prepend(float a, float b, float c, float d, float tx, float ty);
};

// Float to int that never invokes undefined behaviour: NaN is 0 and values
// beyond the int range saturate, so a script's NaN matrix stays harmless.
std::int32_t saturateToInt(double v);

} // namespace nimbo
