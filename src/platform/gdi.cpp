// Drawing into a window's backing image with bitmap fonts.
#include <QImage>

#include <cstring>

#include "platform/gdi.h"
#include "platform/internal.h"

namespace gdi {

namespace {

constexpr std::uint32_t pixel_of(Colour c) {
    return static_cast<std::uint32_t>(red_of(c)) << 16 | static_cast<std::uint32_t>(green_of(c)) << 8 | static_cast<std::uint32_t>(blue_of(c));
}

// The drawing area: the clip rectangle (the whole image when empty) within the image.
ui::Rect area_of(DC& dc) {
    Image& img = dc.image();
    ui::Rect all{0, 0, img.width, img.height};
    return dc.clip().empty() ? all : dc.clip().intersected(all);
}

void draw_glyphs(DC& dc, int x, int y, const std::uint8_t* text, int n, const ui::Rect& clip) {
    const FontHandle& fh = dc.font();
    if (!fh || n <= 0 || clip.empty()) return;
    const Font& f = *fh;
    Image& img = dc.image();
    const std::uint32_t fg = pixel_of(dc.text_colour());
    const int underline_row = std::min(f.ascent + 1, f.height - 1);
    // Only the cells that meet the clip are drawn.
    int first = 0, last = n;
    if (f.width > 0) {
        if (clip.left > x) first = std::max(0, (clip.left - x) / f.width);
        if (clip.right < x + n * f.width) last = std::min(n, (clip.right - x + f.width - 1) / f.width);
    }
    const int y0 = std::max(y, clip.top), y1 = std::min(y + f.height, clip.bottom);
    for (int i = first; i < last; ++i) {
        const int cx = x + i * f.width;
        const int x0 = std::max(cx, clip.left), x1 = std::min(cx + f.width, clip.right);
        if (x0 >= x1) continue;
        const std::vector<std::uint64_t>& g = f.glyphs[text[i]];
        for (int py = y0; py < y1; ++py) {
            const int row = py - y;
            std::uint64_t bits = row < static_cast<int>(g.size()) ? g[static_cast<std::size_t>(row)] : 0;
            if (f.underline && row == underline_row) bits = f.width >= 64 ? ~0ull : ((1ull << f.width) - 1);
            if (!bits) continue;
            // Drop the columns outside the clip.
            const int lo = x0 - cx, hi = x1 - cx;
            if (lo > 0) bits &= ~((1ull << lo) - 1);
            if (hi < 64) bits &= (1ull << hi) - 1;
            std::uint32_t* line = img.pixels.data() + static_cast<std::size_t>(py) * img.width + cx;
            while (bits) {
                int b = __builtin_ctzll(bits);
                line[b] = fg;
                bits &= bits - 1;
            }
        }
    }
}

}  // namespace

FontHandle with_underline(const FontHandle& f, bool underline) {
    if (!f || f->underline == underline) return f;
    auto copy = std::make_shared<Font>(*f);
    copy->underline = underline;
    return copy;
}

TextMetrics metrics_of(const Font& f) { return {f.width, f.height, f.external_leading, f.ascent}; }

Image from_qimage(const QImage& image) {
    const QImage q = image.convertToFormat(QImage::Format_RGB32);
    Image out;
    out.width = q.width();
    out.height = q.height();
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(q.constScanLine(y));
        for (int x = 0; x < out.width; ++x) out.pixels[static_cast<std::size_t>(y) * out.width + x] = src[x] & 0xFFFFFF;
    }
    return out;
}

Image load_image(const std::string& path) {
    QImage q;
    if (!q.load(QString::fromLocal8Bit(path.c_str()))) return Image{};
    return from_qimage(q);
}

bool save_image(const Image& img, const std::string& path) {
    if (img.width <= 0 || img.height <= 0) return false;
    QImage q(img.width, img.height, QImage::Format_RGB32);
    for (int y = 0; y < img.height; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(q.scanLine(y));
        for (int x = 0; x < img.width; ++x) dst[x] = img.at(x, y) | 0xFF000000u;
    }
    return q.save(QString::fromLocal8Bit(path.c_str()));
}

void fill_rect(DC& dc, const ui::Rect& r, Colour c) {
    ui::Rect a = r.intersected(area_of(dc));
    if (a.empty()) return;
    Image& img = dc.image();
    const std::uint32_t p = pixel_of(c);
    for (int y = a.top; y < a.bottom; ++y) {
        std::uint32_t* line = img.pixels.data() + static_cast<std::size_t>(y) * img.width;
        std::fill(line + a.left, line + a.right, p);
    }
    dc.changed(a);
}

void text_out(DC& dc, int x, int y, const std::uint8_t* text, int n) {
    if (!dc.font() || n <= 0) return;
    ui::Rect clip = area_of(dc);
    draw_glyphs(dc, x, y, text, n, clip);
    ui::Rect cells{x, y, x + n * dc.font()->width, y + dc.font()->height};
    ui::Rect changed = cells.intersected(clip);
    if (!changed.empty()) dc.changed(changed);
}

void draw_text(DC& dc, const ui::Rect& r, const std::uint8_t* text, int n, bool bottom) {
    if (!dc.font() || n <= 0) return;
    ui::Rect clip = r.intersected(area_of(dc));
    if (clip.empty()) return;
    int y = bottom ? r.bottom - dc.font()->height : r.top;
    draw_glyphs(dc, r.left, y, text, n, clip);
    dc.changed(clip);
}

void invert_rect(DC& dc, const ui::Rect& r) {
    ui::Rect a = r.intersected(area_of(dc));
    if (a.empty()) return;
    Image& img = dc.image();
    for (int y = a.top; y < a.bottom; ++y) {
        std::uint32_t* line = img.pixels.data() + static_cast<std::size_t>(y) * img.width;
        for (int x = a.left; x < a.right; ++x) line[x] ^= 0xFFFFFF;
    }
    dc.changed(a);
}

void draw_image(DC& dc, int x, int y, const Image& src_img, const ui::Rect& src) {
    ui::Rect s = src.intersected({0, 0, src_img.width, src_img.height});
    if (s.empty()) return;
    ui::Rect dst{x, y, x + s.width(), y + s.height()};
    ui::Rect a = dst.intersected(area_of(dc));
    if (a.empty()) return;
    Image& img = dc.image();
    for (int py = a.top; py < a.bottom; ++py) {
        const std::uint32_t* from = src_img.pixels.data() + static_cast<std::size_t>(s.top + py - y) * src_img.width + (s.left + a.left - x);
        std::uint32_t* to = img.pixels.data() + static_cast<std::size_t>(py) * img.width + a.left;
        for (int i = 0; i < a.width(); ++i) to[i] = from[i] & 0xFFFFFF;
    }
    dc.changed(a);
}

}  // namespace gdi
