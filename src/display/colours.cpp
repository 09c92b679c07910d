// Screen colours: the colour names of the session file and the setup dialog,
// and the drawing context's colours that follow the character attributes.
#include <cctype>
#include <cstring>
#include <string>

#include "display/display.h"
#include "platform/ui.h"
#include "term/term.h"

namespace {

struct NamedColour {
    const char* name;
    gdi::Colour value;
};

const NamedColour kNamed[8] = {
    {"BLACK", gdi::rgb(0, 0, 0)},     {"BLUE", gdi::rgb(0, 0, 255)},
    {"GREEN", gdi::rgb(0, 255, 0)},   {"CYAN", gdi::rgb(0, 255, 255)},
    {"RED", gdi::rgb(255, 0, 0)},     {"MAGENTA", gdi::rgb(255, 0, 255)},
    {"BROWN", gdi::rgb(255, 255, 0)}, {"WHITE", gdi::rgb(255, 255, 255)},
};

// SGR 30..37 and 40..47 in their order.
const char* const kSgrOrder[8] = {"BLACK", "RED", "GREEN", "BROWN", "BLUE", "MAGENTA", "CYAN", "WHITE"};

const NamedColour* find_named(const char* text) {
    for (const NamedColour& c : kNamed) {
        std::size_t i = 0;
        for (; c.name[i] && text[i]; ++i)
            if (std::toupper(static_cast<unsigned char>(text[i])) != c.name[i]) break;
        if (!c.name[i] && !text[i]) return &c;
    }
    return nullptr;
}

// atoi on a part of the text that ends at a comma or the end; large numbers
// stop at a value that is surely out of range rather than overflowing.
long read_number(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < 100000) v = v * 10 + (*p - '0');
        ++p;
    }
    return neg ? -v : v;
}

// The starts of the first three comma-separated parts; false with fewer.
bool three_parts(const char* text, const char* part[3]) {
    part[0] = text;
    int n = 1;
    for (const char* p = text; *p && n < 3; ++p)
        if (*p == ',') part[n++] = p + 1;
    return n == 3;
}

}  // namespace

bool colour_name_valid(const char* text) {
    if (!std::strchr(text, ',')) return find_named(text) != nullptr;
    const char* part[3];
    if (!three_parts(text, part)) return false;
    for (const char* p : part)
        if (read_number(p) >= 256) return false;
    return true;
}

gdi::Colour colour_value(const char* text) {
    if (const NamedColour* c = find_named(text)) return c->value;
    const char* part[3];
    if (!std::strchr(text, ',') || !three_parts(text, part)) return 0;
    return gdi::rgb(static_cast<int>(read_number(part[0])), static_cast<int>(read_number(part[1])),
                    static_cast<int>(read_number(part[2])));
}

const char* sgr_colour_name(int index) { return kSgrOrder[index & 7]; }

void set_fg_colour_name(const std::string& name) {
    display.fg_name = name;
    display.fg_colour = colour_value(name.c_str());
}

void set_bg_colour_name(const std::string& name) {
    display.bg_name = name;
    display.bg_colour = colour_value(name.c_str());
}

namespace {

void apply_dc_colours() {
    if (!display.screen_dc) return;
    display.screen_dc->set_text_colour(display.text_colour);
    display.screen_dc->set_bk_colour(display.text_bk_colour);
}

}  // namespace

gdi::Colour cell_palette(int index) {
    // The eight colours in SGR order at two thirds of full strength, then
    // their bright forms: distinct from one another on both a light and a
    // dark screen.
    static const gdi::Colour kPalette[CELL_COLOUR_COUNT] = {
        gdi::rgb(0, 0, 0),       gdi::rgb(178, 24, 24),   gdi::rgb(24, 178, 24),   gdi::rgb(178, 140, 24),
        gdi::rgb(40, 64, 200),   gdi::rgb(178, 24, 178),  gdi::rgb(24, 166, 178),  gdi::rgb(192, 192, 192),
        gdi::rgb(104, 104, 104), gdi::rgb(255, 84, 84),   gdi::rgb(84, 255, 84),   gdi::rgb(255, 255, 84),
        gdi::rgb(110, 130, 255), gdi::rgb(255, 84, 255),  gdi::rgb(84, 255, 255),  gdi::rgb(255, 255, 255),
    };
    return kPalette[index & (CELL_COLOUR_COUNT - 1)];
}

gdi::Colour cell_foreground(std::uint32_t attr) {
    const int fg = cell_fg(attr);
    if (fg < 0) return ((attr & CELL_BOLD) && display.bold_colour_set) ? display.bold_colour : display.fg_colour;
    // Bold brightens the eight plain colours, as on the PC and the X terminals.
    return cell_palette((attr & CELL_BOLD) && fg < 8 ? fg + 8 : fg);
}

gdi::Colour cell_background(std::uint32_t attr) {
    const int bg = cell_bg(attr);
    return bg < 0 ? display.bg_colour : cell_palette(bg);
}

gdi::Colour cell_text_colour(std::uint32_t attr) {
    return (attr & CELL_REVERSE) ? cell_background(attr) : cell_foreground(attr);
}

void set_bold_colour(int on) {
    if (!display.bold_colour_set) return;
    const gdi::Colour c = on ? display.bold_colour : display.fg_colour;
    if (term.sgr_attr & CELL_REVERSE)
        display.text_bk_colour = c;
    else
        display.text_colour = c;
    apply_dc_colours();
}

void set_colours_for_attr(std::uint32_t attr) {
    display.text_colour = cell_text_colour(attr);
    display.text_bk_colour = cell_brush(attr);
    apply_dc_colours();
}

gdi::Colour cell_brush(std::uint32_t attr) {
    return (attr & CELL_REVERSE) ? cell_foreground(attr) : cell_background(attr);
}
