#include "engine/graphics/raster/PathHitTest.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics/raster/VectorContext.h"

namespace nimbo {

namespace {

struct Pt {
    double x, y;
};
struct Polyline {
    std::vector<Pt> points;
    bool closed = false;
};

// Curves become this many lines: finer than any answer a page asks of a
// point a pixel off the outline.
constexpr int kCurveSteps = 32;

std::vector<Polyline> flatten(const std::vector<float>& cmds) {
    std::vector<Polyline> out;
    const std::size_t n = cmds.size();
    Pt last{0, 0};
    auto open = [&]() -> Polyline& {
        if (out.empty() || out.back().closed) {
            out.emplace_back();
            out.back().points.push_back(last);
        }
        return out.back();
    };
    for (std::size_t i = 0; i < n;) {
        switch (static_cast<int>(cmds[i])) {
        case VectorContext::CMD_MOVETO:
            if (i + 2 >= n)
                return out;
            last = {cmds[i + 1], cmds[i + 2]};
            out.emplace_back();
            out.back().points.push_back(last);
            i += 3;
            break;
        case VectorContext::CMD_LINETO:
            if (i + 2 >= n)
                return out;
            last = {cmds[i + 1], cmds[i + 2]};
            open().points.push_back(last);
            i += 3;
            break;
        case VectorContext::CMD_BEZIERTO: {
            if (i + 6 >= n)
                return out;
            Polyline& p = open();
            const Pt a = p.points.back(), b{cmds[i + 1], cmds[i + 2]}, c{cmds[i + 3], cmds[i + 4]},
                     d{cmds[i + 5], cmds[i + 6]};
            for (int s = 1; s <= kCurveSteps; s++) {
                const double t = static_cast<double>(s) / kCurveSteps, u = 1 - t;
                const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
                p.points.push_back(
                    {w0 * a.x + w1 * b.x + w2 * c.x + w3 * d.x, w0 * a.y + w1 * b.y + w2 * c.y + w3 * d.y});
            }
            last = d;
            i += 7;
            break;
        }
        case VectorContext::CMD_CLOSE:
            if (!out.empty() && !out.back().closed) {
                out.back().closed = true;
                // The next subpath starts where this one did.
                last = out.back().points.front();
            }
            i++;
            break;
        case VectorContext::CMD_WINDING:
            i += 2;
            break;
        default:
            i++;
        }
    }
    return out;
}

double segmentDistance(const Pt& p, const Pt& a, const Pt& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The convex polygon's corners in either order round it.
bool inConvex(const Pt& p, const Pt* q, int count) {
    int sign = 0;
    for (int i = 0; i < count; i++) {
        const Pt& a = q[i];
        const Pt& b = q[(i + 1) % count];
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (std::fabs(cross) < 1e-9)
            continue;
        const int s = cross > 0 ? 1 : -1;
        if (sign && s != sign)
            return false;
        sign = s;
    }
    return true;
}

// Inside the band of half width `h` along the segment, its ends cut square
// and pushed out by `extend`.
bool inBand(const Pt& p, const Pt& a, const Pt& b, double h, double extendA, double extendB) {
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    if (len <= 0)
        return false;
    const double ux = dx / len, uy = dy / len;
    const double along = (p.x - a.x) * ux + (p.y - a.y) * uy;
    const double across = -(p.x - a.x) * uy + (p.y - a.y) * ux;
    return along >= -extendA && along <= len + extendB && std::fabs(across) <= h;
}

bool inJoin(const Pt& p, const Pt& prev, const Pt& v, const Pt& next, double h, const StrokeShape& shape) {
    if (shape.join == JOIN_ROUND)
        return std::hypot(p.x - v.x, p.y - v.y) <= h;
    double d0x = v.x - prev.x, d0y = v.y - prev.y, d1x = next.x - v.x, d1y = next.y - v.y;
    const double l0 = std::hypot(d0x, d0y), l1 = std::hypot(d1x, d1y);
    if (l0 <= 0 || l1 <= 0)
        return false;
    d0x /= l0, d0y /= l0, d1x /= l1, d1y /= l1;
    const double cross = d0x * d1y - d0y * d1x;
    if (std::fabs(cross) < 1e-12)
        return false;
    // The outer side of the turn.
    const double s = cross > 0 ? -1 : 1;
    const Pt a{v.x - s * d0y * h, v.y + s * d0x * h}, b{v.x - s * d1y * h, v.y + s * d1x * h};
    if (shape.join == JOIN_MITER) {
        const double mx = (a.x + b.x) / 2 - v.x, my = (a.y + b.y) / 2 - v.y, m = std::hypot(mx, my);
        // cos of half the angle between the normals; the miter reaches h / c.
        const double c = m / h;
        if (c > 1e-9 && 1 / c <= shape.miterLimit) {
            const Pt tip{v.x + mx / m * h / c, v.y + my / m * h / c};
            const Pt quad[4] = {v, a, tip, b};
            return inConvex(p, quad, 4);
        }
    }
    const Pt tri[3] = {v, a, b};
    return inConvex(p, tri, 3);
}

// Past this many dashes a stroke is drawn and hit solid: a pattern far
// finer than the path would cost time and memory for a line that looks
// solid anyway.
constexpr double kMaxDashes = 100000;

// One dash of a polyline (user space): an open polyline, and the unit
// direction of the line where it starts, which orients the caps of a dash
// of no length.
struct Dash {
    std::vector<Pt> points;
    Pt dir{1, 0};
};

// The dashes of a polyline (user space), the pattern started `offset`
// along it. On a closed polyline a dash running through the starting point
// is one dash, joined there. False when the pattern draws a solid line.
bool dashes(const std::vector<Pt>& line, bool closed, const std::vector<float>& dash, float offset,
            std::vector<Dash>& out) {
    out.clear();
    double total = 0;
    for (float d : dash)
        total += d;
    std::vector<Pt> pts = line;
    if (closed && !pts.empty())
        pts.push_back(pts.front());
    if (!(total > 0) || !std::isfinite(total))
        return false;
    if (pts.size() < 2)
        return true;
    double length = 0;
    for (std::size_t i = 0; i + 1 < pts.size(); i++)
        length += std::hypot(pts[i + 1].x - pts[i].x, pts[i + 1].y - pts[i].y);
    if (length / total * static_cast<double>(dash.size()) > kMaxDashes)
        return false;
    // Where in the pattern the line starts: its entry and the length left
    // of it.
    double phase = std::fmod(static_cast<double>(offset), total);
    if (phase < 0)
        phase += total;
    std::size_t entry = 0;
    while (phase > 0 && phase >= dash[entry]) {
        phase -= dash[entry];
        entry = (entry + 1) % dash.size();
    }
    double left = dash[entry] - phase;
    bool on = entry % 2 == 0;
    const bool startsOn = on;
    const auto direction = [](const Pt& a, const Pt& b, double len) {
        return Pt{(b.x - a.x) / len, (b.y - a.y) / len};
    };
    if (on)
        out.push_back(
            {{pts[0]}, direction(pts[0], pts[1], std::hypot(pts[1].x - pts[0].x, pts[1].y - pts[0].y))});
    for (std::size_t i = 0; i + 1 < pts.size(); i++) {
        const Pt a = pts[i], b = pts[i + 1];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        double at = 0;
        while (len - at > left) {
            at += left;
            const Pt cut{a.x + (b.x - a.x) * at / len, a.y + (b.y - a.y) * at / len};
            if (on)
                out.back().points.push_back(cut);
            else
                out.push_back({{cut}, direction(a, b, len)});
            on = !on;
            entry = (entry + 1) % dash.size();
            left = dash[entry];
        }
        left -= len - at;
        if (on)
            out.back().points.push_back(b);
    }
    if (closed && startsOn && on && out.size() > 1) {
        out.back().points.insert(out.back().points.end(), out.front().points.begin() + 1,
                                 out.front().points.end());
        out.erase(out.begin());
    }
    return true;
}

// Inside the stroke of half width `h` along the polyline (user space).
bool inStroke(const Pt& p, const std::vector<Pt>& pts, bool closed, double h, const StrokeShape& shape) {
    const std::size_t n = pts.size();
    if (n < 2)
        return false;
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; i++) {
        const Pt& a = pts[i];
        const Pt& b = pts[(i + 1) % n];
        const bool first = !closed && i == 0, lastSegment = !closed && i + 1 == segments;
        const double square = shape.cap == CAP_SQUARE ? h : 0;
        if (inBand(p, a, b, h, first ? square : 0, lastSegment ? square : 0))
            return true;
        if (shape.cap == CAP_ROUND && ((first && std::hypot(p.x - a.x, p.y - a.y) <= h) ||
                                       (lastSegment && std::hypot(p.x - b.x, p.y - b.y) <= h)))
            return true;
    }
    for (std::size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); i++)
        if (inJoin(p, pts[(i + n - 1) % n], pts[i], pts[(i + 1) % n], h, shape))
            return true;
    return false;
}

Pt userPoint(const float inv[6], double px, double py) {
    return Pt{px * inv[0] + py * inv[2] + inv[4], px * inv[1] + py * inv[3] + inv[5]};
}

// The path's subpaths in user space (`inv`: target pixels to user space),
// without repeated points, which make no segment and turn no corner.
std::vector<Polyline> userLines(const std::vector<float>& commands, const float inv[6]) {
    std::vector<Polyline> lines = flatten(commands);
    for (Polyline& line : lines) {
        std::vector<Pt> pts;
        for (const Pt& q : line.points) {
            const Pt u = userPoint(inv, q.x, q.y);
            if (pts.empty() || std::hypot(u.x - pts.back().x, u.y - pts.back().y) > 1e-9)
                pts.push_back(u);
        }
        if (line.closed && pts.size() > 1 &&
            std::hypot(pts.front().x - pts.back().x, pts.front().y - pts.back().y) <= 1e-9)
            pts.pop_back();
        line.points = std::move(pts);
    }
    return lines;
}

bool isDot(const Dash& piece) {
    return piece.points.size() == 2 &&
           std::hypot(piece.points[1].x - piece.points[0].x, piece.points[1].y - piece.points[0].y) <= 1e-9;
}

} // namespace

bool pathContainsPoint(const std::vector<float>& commands, float x, float y, bool evenOdd) {
    const Pt p{x, y};
    int winding = 0;
    for (const Polyline& line : flatten(commands)) {
        const std::vector<Pt>& pts = line.points;
        const std::size_t n = pts.size();
        if (n < 2)
            continue;
        for (std::size_t i = 0; i < n; i++) {
            const Pt& a = pts[i];
            const Pt& b = pts[(i + 1) % n];
            if (segmentDistance(p, a, b) < 1e-6)
                return true;
            if (a.y <= p.y) {
                if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0)
                    winding++;
            } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
                winding--;
            }
        }
    }
    return evenOdd ? (winding & 1) != 0 : winding != 0;
}

bool strokeContainsPoint(const std::vector<float>& commands, float x, float y, const StrokeShape& shape) {
    float inv[6];
    if (!VectorContext::transformInverse(inv, shape.transform) || !(shape.width > 0))
        return false;
    const Pt p = userPoint(inv, x, y);
    const double h = shape.width / 2.0;
    std::vector<Dash> pieces;
    for (const Polyline& line : userLines(commands, inv)) {
        if (shape.dash.empty() || !dashes(line.points, line.closed, shape.dash, shape.dashOffset, pieces)) {
            if (inStroke(p, line.points, line.closed, h, shape))
                return true;
            continue;
        }
        for (Dash& piece : pieces) {
            // A dash of no length is a pen mark along the line: caps only,
            // nothing under butt ones.
            if (isDot(piece) && shape.cap == CAP_BUTT)
                continue;
            if (isDot(piece))
                piece.points[1] = {piece.points[0].x + piece.dir.x * 1e-9,
                                   piece.points[0].y + piece.dir.y * 1e-9};
            if (inStroke(p, piece.points, false, h, shape))
                return true;
        }
    }
    return false;
}

std::vector<float> dashedCommands(const std::vector<float>& commands, const float transform[6],
                                  const std::vector<float>& dash, float offset, bool dots) {
    std::vector<float> out;
    float inv[6];
    if (!VectorContext::transformInverse(inv, transform))
        return commands;
    const auto place = [&](const Pt& q) {
        return Pt{q.x * transform[0] + q.y * transform[2] + transform[4],
                  q.x * transform[1] + q.y * transform[3] + transform[5]};
    };
    std::vector<Dash> pieces;
    for (const Polyline& line : userLines(commands, inv)) {
        if (!dashes(line.points, line.closed, dash, offset, pieces))
            return commands;
        for (const Dash& piece : pieces) {
            if (piece.points.size() < 2)
                continue;
            Pt a = place(piece.points[0]);
            out.insert(out.end(),
                       {VectorContext::CMD_MOVETO, static_cast<float>(a.x), static_cast<float>(a.y)});
            if (isDot(piece)) {
                if (!dots)
                    continue;
                // Long enough in target pixels to outlast the rasteriser's
                // merging of near points, too short to show.
                Pt d{piece.dir.x * transform[0] + piece.dir.y * transform[2],
                     piece.dir.x * transform[1] + piece.dir.y * transform[3]};
                const double len = std::hypot(d.x, d.y);
                if (!(len > 0))
                    continue;
                const double step = 0.05 / len;
                out.insert(out.end(), {VectorContext::CMD_LINETO, static_cast<float>(a.x + d.x * step),
                                       static_cast<float>(a.y + d.y * step)});
                continue;
            }
            for (std::size_t i = 1; i < piece.points.size(); i++) {
                a = place(piece.points[i]);
                out.insert(out.end(),
                           {VectorContext::CMD_LINETO, static_cast<float>(a.x), static_cast<float>(a.y)});
            }
        }
    }
    return out;
}

} // namespace nimbo
