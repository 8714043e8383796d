#pragma once
// Geometry and colour values of the view layer, in points.
#include <algorithm>
#include <string>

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
        if (met)
            *met = overlap;
        if (!overlap)
            return CGRect();
        return CGRect(x0, y0, x1 - x0, y1 - y0);
    }
};

inline bool rectContainsPoint(const CGRect& r, CGPoint p) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

inline CGRect rectUnion(const CGRect& a, const CGRect& b) {
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return CGRect(x0, y0, x1 - x0, y1 - y0);
}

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
    static UIColor rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static UIColor whiteColor() { return {1, 1, 1, 1}; }
    static UIColor gray() { return {0.5, 0.5, 0.5, 1}; }
    static UIColor lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static UIColor redColor() { return {1, 0, 0, 1}; }
    static UIColor blueColor() { return {0, 0, 1, 1}; }
    // The platform's tint for buttons and bar items.
    static UIColor tint() { return {0, 122.0 / 255, 1, 1}; }
    // 0xRRGGBB.
    static UIColor fromRGBValue(unsigned v, double a = 1) {
        return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, a};
    }
    UIColor withAlpha(double a) const { return {red, green, blue, a}; }
};

// A font by family, point size and weight. The empty family is the system
// font, a Latin face with a CJK face behind it for Chinese text.
struct UIFont {
    std::string family;
    double size = 17;
    bool bold = false;
    bool operator==(const UIFont&) const = default;

    static UIFont systemFont(double size) { return {"", size > 0 ? size : 13, false}; }
    static UIFont boldSystemFont(double size) { return {"", size > 0 ? size : 13, true}; }
    // Ascent plus descent plus leading of one line, in points.
    double lineHeight() const;
};

} // namespace platform
