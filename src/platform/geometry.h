#pragma once
// Plain geometry and colour values shared by the window, drawing and dialog calls.
#include <algorithm>
#include <cstdint>

namespace ui {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// A rectangle in pixels; right and bottom are exclusive, as the program's
// drawing arithmetic assumes (a cell at column c spans c*w .. (c+1)*w).
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    Rect united(const Rect& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    Rect intersected(const Rect& o) const {
        Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
        return r.empty() ? Rect{} : r;
    }
    bool operator==(const Rect&) const = default;
};

}  // namespace ui

namespace gdi {

// A colour as the program stores it: red | green << 8 | blue << 16.
using Colour = std::uint32_t;

constexpr Colour rgb(int r, int g, int b) {
    return static_cast<Colour>((r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16);
}
constexpr int red_of(Colour c) { return c & 0xFF; }
constexpr int green_of(Colour c) { return (c >> 8) & 0xFF; }
constexpr int blue_of(Colour c) { return (c >> 16) & 0xFF; }

}  // namespace gdi
