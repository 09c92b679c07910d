// The program's pictures: the start-up logo, the program icon and the drop
// target's icon, drawn here pixel by pixel (no image files to find at run time).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/resources.h"

namespace app {

namespace {

using Pixel = std::uint32_t;  // 0xRRGGBB, as gdi::Image holds it

constexpr Pixel px(int r, int g, int b) { return static_cast<Pixel>((r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF)); }

gdi::Image blank(int w, int h, Pixel p) {
    gdi::Image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(static_cast<std::size_t>(w) * h, p);
    return img;
}

void put(gdi::Image& img, int x, int y, Pixel p) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
    img.pixels[static_cast<std::size_t>(y) * img.width + x] = p;
}

void fill(gdi::Image& img, int x0, int y0, int x1, int y1, Pixel p) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) put(img, x, y, p);
}

// A rectangle with its corners cut round by radius r.
void fill_round(gdi::Image& img, int x0, int y0, int x1, int y1, int r, Pixel p) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int cx = x < x0 + r ? x0 + r : x >= x1 - r ? x1 - r - 1 : x;
            const int cy = y < y0 + r ? y0 + r : y >= y1 - r ? y1 - r - 1 : y;
            const int dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy <= r * r) put(img, x, y, p);
        }
}

Pixel mix(Pixel a, Pixel b, double t) {
    auto ch = [&](int shift) {
        const double v = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
        return static_cast<Pixel>(std::lround(v)) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}

// Our own 5 x 7 dot-matrix letters: seven rows of five bits, the leftmost
// pixel in the highest bit.
struct Glyph {
    char ch;
    std::uint8_t rows[7];
};

constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'$', {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
};

const Glyph* glyph_of(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.ch == c) return &g;
    return nullptr;
}

// Draws text with dots of `scale` pixels; with `dotted` each dot leaves a
// one-pixel gutter, as on a dot-matrix display. Returns the x after the text.
int draw_text(gdi::Image& img, int x, int y, const std::string& text, int scale, int spacing, Pixel p, bool dotted) {
    const int dot = dotted && scale > 2 ? scale - 1 : scale;
    for (char c : text) {
        if (const Glyph* g = glyph_of(c))
            for (int r = 0; r < 7; ++r)
                for (int b = 0; b < 5; ++b)
                    if (g->rows[r] & (0x10 >> b)) fill(img, x + b * scale, y + r * scale, x + b * scale + dot, y + r * scale + dot, p);
        x += 5 * scale + spacing;
    }
    return x;
}

int text_width(const std::string& text, int scale, int spacing) {
    return text.empty() ? 0 : static_cast<int>(text.size()) * (5 * scale + spacing) - spacing;
}

// A terminal of the 1980s: a beige monitor with a green screen and its keyboard.
void draw_terminal(gdi::Image& img, int x, int y) {
    const Pixel case_light = px(214, 206, 184), case_dark = px(160, 152, 132), glass = px(8, 22, 12);
    const Pixel phosphor = px(64, 255, 120), dim = px(32, 150, 70);
    fill_round(img, x + 4, y + 4, x + 184, y + 144, 12, px(6, 12, 20));  // shadow
    fill_round(img, x, y, x + 180, y + 140, 12, case_dark);
    fill_round(img, x + 2, y + 2, x + 178, y + 136, 11, case_light);
    fill_round(img, x + 12, y + 12, x + 168, y + 114, 8, glass);
    for (int sy = y + 14; sy < y + 112; sy += 3) fill(img, x + 16, sy, x + 164, sy + 1, px(12, 30, 18));  // scan lines
    draw_text(img, x + 20, y + 22, "CONNECT 9600", 2, 2, phosphor, false);
    draw_text(img, x + 20, y + 44, "LOGIN: DEC", 2, 2, dim, false);
    const int after = draw_text(img, x + 20, y + 66, "$ VTTEST", 2, 2, phosphor, false);
    fill(img, after + 2, y + 66, after + 12, y + 80, phosphor);  // the cursor block
    fill(img, x + 140, y + 122, x + 160, y + 127, px(90, 200, 110));  // power lamp
    // The keyboard.
    fill_round(img, x - 6, y + 152, x + 190, y + 196, 6, case_dark);
    fill_round(img, x - 4, y + 154, x + 188, y + 192, 5, case_light);
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 15; ++k) {
            const int kx = x + 2 + k * 12 + (row == 1 ? 4 : 0), ky = y + 158 + row * 11;
            if (kx + 10 > x + 184) continue;
            fill(img, kx, ky, kx + 10, ky + 9, case_dark);
            fill(img, kx + 1, ky + 1, kx + 9, ky + 7, px(236, 230, 214));
        }
}

gdi::Image make_logo() {
    constexpr int W = 500, H = 300;
    gdi::Image img = blank(W, H, 0);
    const Pixel top = px(14, 27, 44), bottom = px(30, 56, 86);
    for (int y = 0; y < H; ++y) fill(img, 0, y, W, y + 1, mix(top, bottom, static_cast<double>(y) / (H - 1)));
    draw_terminal(img, 26, 48);

    const int tx = 232;
    draw_text(img, tx + 3, 63, "NORLEK", 7, 8, px(20, 110, 60), true);  // shadow
    draw_text(img, tx, 60, "NORLEK", 7, 8, px(250, 250, 245), true);
    draw_text(img, tx, 128, "VT220 TERMINAL", 3, 3, px(160, 200, 255), false);
    draw_text(img, tx, 166, "KERMIT XMODEM ZMODEM", 2, 2, px(190, 196, 204), false);
    draw_text(img, tx, 186, "YMODEM B-PLUS", 2, 2, px(190, 196, 204), false);
    fill(img, tx, 214, tx + text_width("KERMIT XMODEM ZMODEM", 2, 2), 216, px(64, 255, 120));

    // A frame, so that the logo stands off any background.
    for (int x = 0; x < W; ++x) {
        put(img, x, 0, px(90, 120, 160));
        put(img, x, H - 1, px(6, 12, 20));
    }
    for (int y = 0; y < H; ++y) {
        put(img, 0, y, px(90, 120, 160));
        put(img, W - 1, y, px(6, 12, 20));
    }
    return img;
}

gdi::Image make_program_icon() {
    gdi::Image img = blank(32, 32, px(255, 255, 255));
    fill_round(img, 1, 2, 31, 24, 4, px(160, 152, 132));
    fill_round(img, 2, 3, 30, 23, 3, px(214, 206, 184));
    fill(img, 5, 6, 27, 19, px(8, 22, 12));
    fill(img, 7, 8, 10, 9, px(64, 255, 120));
    fill(img, 7, 11, 16, 12, px(64, 255, 120));
    fill(img, 7, 14, 9, 17, px(64, 255, 120));
    fill(img, 4, 25, 28, 30, px(160, 152, 132));
    fill(img, 5, 26, 27, 29, px(236, 230, 214));
    return img;
}

// A bull's eye in red and white on the light grey of the drop square.
gdi::Image make_target_icon() {
    gdi::Image img = blank(32, 32, px(192, 192, 192));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double d = std::hypot(x - 15.5, y - 15.5);
            if (d > 15) continue;
            const int ring = static_cast<int>(d / 3.75);
            put(img, x, y, ring % 2 == 0 ? px(220, 30, 30) : px(255, 255, 255));
        }
    return img;
}

}  // namespace

gdi::Image load_bitmap(const std::string& name) {
    if (name == "logo") return make_logo();
    return {};
}

gdi::Image load_icon(const std::string& name) {
    if (name == "nrk") return make_program_icon();
    if (name == "target") return make_target_icon();
    return {};
}

}  // namespace app
