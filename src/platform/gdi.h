#pragma once
// Drawing: bitmap fonts, the window's own drawing context and its backing image.
//
// Every window keeps one image of its client area between paints (the window's
// "own device context"). Drawing calls change that image at once; what the user
// sees is that image. Areas that must be drawn again are invalidated through the
// window calls of ui.h and repainted by the window's paint handler.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace gdi {

// A fixed-pitch bitmap font. Each glyph is `height` rows; bit x of a row
// (x = 0 is the leftmost pixel) is a set pixel. Glyphs up to 64 pixels wide.
struct Font {
    std::string face;          // the name the program asks for, e.g. "vtascii_normal"
    int width = 8;             // cell width in pixels (average char width)
    int height = 16;           // cell height in pixels
    int ascent = 12;           // baseline from the top of the cell
    int external_leading = 0;  // extra space between rows
    int charset = 0;           // 220 ASCII faces, 221 DEC special graphics, 255 OEM, 0 ANSI
    int weight = 400;          // 400 normal, 700 bold (informational)
    bool underline = false;    // text drawn with this font is underlined
    std::array<std::vector<std::uint64_t>, 256> glyphs;  // empty vector = blank glyph
};

using FontHandle = std::shared_ptr<const Font>;

// A copy of `f` that differs only in its underline flag.
FontHandle with_underline(const FontHandle& f, bool underline);

// The text metrics the program reads after selecting a font.
struct TextMetrics {
    int ave_char_width = 0;    // tmAveCharWidth
    int height = 0;            // tmHeight
    int external_leading = 0;  // tmExternalLeading
    int ascent = 0;
};
TextMetrics metrics_of(const Font& f);

// An RGB image (a logo, an icon, a screenshot). Pixels are 0x00RRGGBB.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Loads a PNG, BMP or PPM image; an empty image when it cannot be read.
Image load_image(const std::string& path);
bool save_image(const Image& img, const std::string& path);  // PNG by the file's extension

// The drawing context of a window. It holds the state that the drawing calls
// use: the selected font, text colour, background colour (the text background
// mode is always transparent), and the clip rectangle (the client area unless
// set otherwise).
class DC {
public:
    virtual ~DC() = default;

    void select_font(FontHandle f) { font_ = std::move(f); }
    const FontHandle& font() const { return font_; }
    TextMetrics text_metrics() const { return font_ ? metrics_of(*font_) : TextMetrics{}; }

    void set_text_colour(Colour c) { text_colour_ = c; }
    Colour text_colour() const { return text_colour_; }
    void set_bk_colour(Colour c) { bk_colour_ = c; }
    Colour bk_colour() const { return bk_colour_; }

    // Clip rectangle in client coordinates; an empty rect means the whole client area.
    void set_clip(const ui::Rect& r) { clip_ = r; }
    const ui::Rect& clip() const { return clip_; }

    // The image that the calls below draw into (the window's backing image).
    virtual Image& image() = 0;
    // Called after pixels in `r` changed so that the screen can show them.
    virtual void changed(const ui::Rect& r) = 0;

private:
    FontHandle font_;
    Colour text_colour_ = 0;
    Colour bk_colour_ = 0xFFFFFF;
    ui::Rect clip_;
};

// A drawing context of its own image, not shown anywhere (tests, off-screen
// drawing).
class ImageDC : public DC {
public:
    ImageDC(int width, int height, std::uint32_t pixel = 0xFFFFFF) {
        img_.width = width;
        img_.height = height;
        img_.pixels.assign(static_cast<std::size_t>(width) * height, pixel);
    }
    Image& image() override { return img_; }
    void changed(const ui::Rect&) override {}

private:
    Image img_;
};

// Fills r (clipped) with a solid brush of colour c.
void fill_rect(DC& dc, const ui::Rect& r, Colour c);
// Draws n bytes of text with the selected font and the text colour, the cell
// of the first character at (x, y) (top-left), background untouched. With an
// underlined font a line is drawn under each cell.
void text_out(DC& dc, int x, int y, const std::uint8_t* text, int n);
// Draws a single line of text into r, clipped to r, left-aligned, top-aligned
// or (bottom = true) with the cell's bottom on r's bottom edge.
void draw_text(DC& dc, const ui::Rect& r, const std::uint8_t* text, int n, bool bottom);
// Inverts every pixel of r (clipped).
void invert_rect(DC& dc, const ui::Rect& r);
// Copies the area src of img to (x, y).
void draw_image(DC& dc, int x, int y, const Image& img, const ui::Rect& src);

}  // namespace gdi
