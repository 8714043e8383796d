#pragma once
// Geometry and colour values of the view layer, in points.
#include <algorithm>

namespace platform {

struct CGPoint {
    double x = 0, y = 0;
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    double width = 0, height = 0;
    bool operator==(const CGSize&) const = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;

    CGRect() = default;
    CGRect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    bool operator==(const CGRect&) const = default;

    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double width() const { return size.width < 0 ? -size.width : size.width; }
    double height() const { return size.height < 0 ? -size.height : size.height; }
    bool isEmpty() const { return size.width == 0 || size.height == 0; }

    // The common part of two rectangles; `met` tells whether they overlap at all.
    static CGRect intersection(const CGRect& a, const CGRect& b, bool* met = nullptr) {
        double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
        double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
        bool overlap = x1 >= x0 && y1 >= y0;
        if (met) *met = overlap;
        if (!overlap) return CGRect();
        return CGRect(x0, y0, x1 - x0, y1 - y0);
    }
};

struct UIEdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const UIEdgeInsets&) const = default;
};

struct UIColor {
    double red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const UIColor&) const = default;
    static UIColor clear() { return {0, 0, 0, 0}; }
    static UIColor white(double w, double a) { return {w, w, w, a}; }
    static UIColor black() { return {0, 0, 0, 1}; }
};

} // namespace platform
