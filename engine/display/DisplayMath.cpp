/*
 * Implements the affine matrix arithmetic behind node placement and bounds. Matrices without
 * rotation or skew take short paths that keep b and c at exactly zero, so later calls can take the
 * short path too. The bounds functions map the four corners of a rectangle and take their
 * extremes, since a rotated box has no fixed top-left corner.
 */
#include "engine/display/DisplayMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nimbo {

std::int32_t saturateToInt(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    // Drops the fraction towards zero, so -2.7 becomes -2; the range checks above make the cast
    // well defined.
    return static_cast<std::int32_t>(v);
}

Matrix Matrix::concat(const Matrix& m1, const Matrix& m2) {
    Matrix r;
    if (m1.b == 0 && m1.c == 0 && m2.b == 0 && m2.c == 0) {
        r.a = m1.a * m2.a;
        r.b = 0;
        r.c = 0;
        r.d = m1.d * m2.d;
    } else {
        r.a = m2.a * m1.a + m2.b * m1.c;
        r.b = m2.a * m1.b + m2.b * m1.d;
        r.c = m2.c * m1.a + m2.d * m1.c;
        r.d = m2.c * m1.b + m2.d * m1.d;
    }
    // The offset of m2 passes through m1: with m1.a = 2, m1.c = 0, m1.tx = 10 and m2.tx = 3 the
    // result is 16.
    r.tx = m1.a * m2.tx + m1.c * m2.ty + m1.tx;
    r.ty = m1.b * m2.tx + m1.d * m2.ty + m1.ty;
    return r;
}

Matrix Matrix::inverted() const {
    Matrix r;
    if (b == 0 && c == 0) {
        r.b = r.c = 0;
        // A zero scale gives an all-zero matrix, not the identity. DisplayNode::getMaskMatrix
        // tests a and d of the inverse to notice this.
        if (a == 0 || d == 0) {
            r.a = r.d = r.tx = r.ty = 0;
        } else {
            r.a = 1 / a;
            r.d = 1 / d;
            r.tx = -r.a * tx;
            r.ty = -r.d * ty;
        }
        return r;
    }
    float det = a * d - b * c;
    if (det == 0)
        return Matrix{};
    float k = 1 / det;
    r.a = d * k;
    r.b = -b * k;
    r.c = -c * k;
    r.d = a * k;
    // Uses the inverse terms just computed, so the original offset maps back to the origin.
    r.tx = -(tx * r.a + ty * r.c);
    r.ty = -(ty * r.d + tx * r.b);
    return r;
}

void Matrix::apply(float x, float y, float& ox, float& oy) const {
    ox = a * x + c * y + tx;
    oy = b * x + d * y + ty;
}

DisplayRect Matrix::transformBounds(const DisplayRect& r) const {
    float xs[4], ys[4];
    apply(r.x, r.y, xs[0], ys[0]);
    apply(r.x + r.width, r.y, xs[1], ys[1]);
    apply(r.x + r.width, r.y + r.height, xs[2], ys[2]);
    apply(r.x, r.y + r.height, xs[3], ys[3]);
    float minX = std::min({xs[0], xs[1], xs[2], xs[3]}), maxX = std::max({xs[0], xs[1], xs[2], xs[3]});
    float minY = std::min({ys[0], ys[1], ys[2], ys[3]}), maxY = std::max({ys[0], ys[1], ys[2], ys[3]});
    DisplayRect out;
    out.x = static_cast<float>(saturateToInt(std::floor(minX)));
    out.y = static_cast<float>(saturateToInt(std::floor(minY)));
    // Measured from the floored x, not from minX. For 1.5 to 4.2, x is 1 and the width ceil(3.2) =
    // 4, reaching 5; ceil(4.2 - 1.5) = 3 would end at 4 and cut the edge off.
    out.width = static_cast<float>(saturateToInt(std::ceil(static_cast<double>(maxX) - out.x)));
    out.height = static_cast<float>(saturateToInt(std::ceil(static_cast<double>(maxY) - out.y)));
    return out;
}

PaddedBounds Matrix::transformBoundsPadded(const DisplayRect& r) const {
    PaddedBounds p;
    // An empty rectangle yields all zeros, without the margin added below.
    if (r.width == 0 || r.height == 0)
        return p;
    float xs[4], ys[4];
    const float cx[4] = {r.x, r.x + r.width, r.x + r.width, r.x};
    const float cy[4] = {r.y, r.y, r.y + r.height, r.y + r.height};
    bool identity = a == 1 && b == 0 && c == 0 && d == 1;
    for (int i = 0; i < 4; i++) {
        if (identity) {
            xs[i] = cx[i] + tx;
            ys[i] = cy[i] + ty;
        } else {
            apply(cx[i], cy[i], xs[i], ys[i]);
        }
    }
    // One unit of margin on each side: an untransformed 10 by 20 box becomes 12 by 22 with area
    // 264.
    p.left = std::min({xs[0], xs[1], xs[2], xs[3]}) - 1;
    p.top = std::min({ys[0], ys[1], ys[2], ys[3]}) - 1;
    p.right = std::max({xs[0], xs[1], xs[2], xs[3]}) + 1;
    p.bottom = std::max({ys[0], ys[1], ys[2], ys[3]}) + 1;
    p.width = p.right - p.left;
    p.height = p.bottom - p.top;
    p.area = p.width * p.height;
    return p;
}

void Matrix::prepend(float na, float nb, float nc, float nd, float ntx, float nty) {
    Matrix other{na, nb, nc, nd, ntx, nty};
    // A pure translation only moves the offset, so a to d stay bit for bit the same.
    if (na == 1 && nb == 0 && nc == 0 && nd == 1) {
        float ox, oy;
        apply(ntx, nty, ox, oy);
        tx = ox;
        ty = oy;
        return;
    }
    *this = concat(*this, other);
}

} // namespace nimbo
