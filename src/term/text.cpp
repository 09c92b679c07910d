// The screen as text, for the headless tool and for anyone who reads it back.
#include <string>

#include "term/term.h"

namespace {

// Glyphs of the DEC special graphics set from 0x5F to 0x7E.
const char* const kSpecial[32] = {
    " ", "◆", "▒", "␉", "␌", "␍", "␊", "°", "±", "␤", "␋", "┘", "┐", "┌", "└", "┼",
    "⎺", "⎻", "─", "⎼", "⎽", "├", "┤", "┴", "┬", "│", "≤", "≥", "π", "≠", "£", "·",
};

void append_latin1(std::string& out, unsigned ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else {
        out += static_cast<char>(0xC0 | ch >> 6);
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

}  // namespace

int row_width(int r) {
    const int w = term.wide_mode ? 132 : 80;
    return (term.line_attr[r] & LINE_DOUBLE_WIDTH) ? w / 2 : w;
}

std::string cells_utf8(const cell* line, int width) {
    std::string out;
    std::size_t kept = 0;  // length without the trailing blanks
    for (int c = 0; c < width && c < LINE_CELLS; ++c) {
        const unsigned ch = line[c] & 0xFF;
        if ((line[c] & CELL_GRAPHICS) && ch >= 0x5F && ch <= 0x7E)
            out += kSpecial[ch - 0x5F];
        else
            append_latin1(out, ch);
        if (out.back() != ' ') kept = out.size();
    }
    out.resize(kept);
    return out;
}

std::string screen_row_utf8(int r) { return cells_utf8(term.row(r), row_width(r)); }
