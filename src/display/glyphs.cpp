// The glyphs of the terminal's fonts: bitmap faces read from the PCF files
// that Debian's xfonts-base (misc-fixed) and xfonts-terminus install, fitted
// into the cells the display size asks for.
//
// A cell keeps the size the font table asks for, whatever face draws into it,
// so that the window geometry is the same on every machine. The face is the
// nearest one that fits the cell (table below); it sits in the middle of the
// cell, and line-drawing glyphs are stretched to the cell's edges so that box
// pieces meet their neighbours. Double width and double height are the
// normal cell's glyphs scaled by two.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "display/display.h"
#include "display/pcf.h"

namespace {

// ------------------------------------------------------------ the faces --

// The face that draws each cell size of the font table, by display size:
//
//   cell    face            bold face        used for
//   11x20   10x20           (emboldened)     normal, display wider than 800 and taller than 600
//    9x20   9x18            9x18B
//    8x20   ter-u16n        ter-u16b
//    7x20   7x14            7x14B            132 columns, display wider than 800 and taller than 600
//    6x20   6x13            6x13B
//    5x20   5x8             (emboldened)
//   11x16   9x15            9x15B
//    9x16   9x15            9x15B            normal at 800x600
//    8x16   ter-u16n        ter-u16b         also the OEM fixed and Terminal faces
//    7x16   7x14            7x14B
//    6x16   6x13            6x13B            132 columns at 800x600
//    5x16   5x8             (emboldened)
//   11x14   ter-u14n        ter-u14b
//    9x14   ter-u14n        ter-u14b
//    8x14   ter-u14n        ter-u14b
//    7x14   7x14            7x14B            normal at 640x480
//    6x14   6x13            6x13B
//    5x14   5x8             (emboldened)     132 columns at 640x480
//   up to 11x11: 6x10 (emboldened)           small, displays wider than 640 and taller than 480
//    5x11   5x8             (emboldened)
//    7x9    6x9             (emboldened)
//    5x9    5x8             (emboldened)     small at 640x480
//    8x13   8x13            8x13B            the ANSI fixed face
//
// "NxM" is misc-fixed's N×M face (file NxM.pcf.gz, B: bold), "ter-uMn" and
// "ter-uMb" Terminus's M-pixel faces (ter-uMn_unicode.pcf.gz); all are the
// Unicode (ISO 10646) encodings. Any other size takes the largest face that
// fits in it. A face without a bold form is emboldened by doubling each pixel
// to the right, as terminals have always done.
struct FaceChoice {
    int cw, ch;
    const char* regular;
    const char* bold;
};

const FaceChoice kFaceTable[] = {
    {11, 20, "10x20", nullptr},
    {9, 20, "9x18", "9x18B"},
    {8, 20, "ter-u16n", "ter-u16b"},
    {7, 20, "7x14", "7x14B"},
    {6, 20, "6x13", "6x13B"},
    {5, 20, "5x8", nullptr},
    {11, 16, "9x15", "9x15B"},
    {9, 16, "9x15", "9x15B"},
    {8, 16, "ter-u16n", "ter-u16b"},
    {7, 16, "7x14", "7x14B"},
    {6, 16, "6x13", "6x13B"},
    {5, 16, "5x8", nullptr},
    {11, 14, "ter-u14n", "ter-u14b"},
    {9, 14, "ter-u14n", "ter-u14b"},
    {8, 14, "ter-u14n", "ter-u14b"},
    {7, 14, "7x14", "7x14B"},
    {6, 14, "6x13", "6x13B"},
    {5, 14, "5x8", nullptr},
    {11, 11, "6x10", nullptr},
    {9, 11, "6x10", nullptr},
    {8, 11, "6x10", nullptr},
    {7, 11, "6x10", nullptr},
    {6, 11, "6x10", nullptr},
    {5, 11, "5x8", nullptr},
    {7, 9, "6x9", nullptr},
    {5, 9, "5x8", nullptr},
    {8, 13, "8x13", "8x13B"},
};

// Every face we know, with its cell, for sizes outside the table.
struct KnownFace {
    const char* name;
    int w, h;
};
const KnownFace kKnownFaces[] = {
    {"10x20", 10, 20}, {"9x18", 9, 18},    {"9x15", 9, 15},    {"ter-u16n", 8, 16}, {"ter-u14n", 8, 14},
    {"8x13", 8, 13},   {"7x14", 7, 14},    {"7x13", 7, 13},    {"6x13", 6, 13},     {"6x12", 6, 12},
    {"6x10", 6, 10},   {"6x9", 6, 9},      {"5x8", 5, 8},      {"5x7", 5, 7},       {"4x6", 4, 6},
};

FaceChoice choose_face(int cw, int ch) {
    for (const FaceChoice& c : kFaceTable)
        if (c.cw == cw && c.ch == ch) return c;
    const KnownFace* best = nullptr;
    for (const KnownFace& f : kKnownFaces)
        if (f.w <= cw && f.h <= ch && (!best || f.w * f.h > best->w * best->h)) best = &f;
    return {cw, ch, best ? best->name : "4x6", nullptr};
}

std::string face_file(const std::string& name) {
    if (name.rfind("ter-", 0) == 0) return name + "_unicode.pcf.gz";
    return name + ".pcf.gz";
}

// ------------------------------------------------------ code pages --

enum class Repertoire { Latin1, DecSpecial, Cp437, Cp1252 };

// DEC special graphics, bytes 0x5F..0x7E.
const std::uint16_t kDecSpecial[32] = {
    0x0020, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

// Code page 437: bytes 0x00..0x1F and 0x7F..0xFF (0x20..0x7E are ASCII).
const std::uint16_t kCp437Low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
const std::uint16_t kCp437High[129] = {
    0x2302,  // 0x7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Windows-1252, bytes 0x80..0x9F (0: no character).
const std::uint16_t kCp1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The character byte b stands for; 0 where it shows nothing.
std::uint32_t code_of(Repertoire r, int b) {
    switch (r) {
    case Repertoire::Cp437:
        if (b < 0x20) return kCp437Low[b];
        if (b >= 0x7F) return kCp437High[b - 0x7F];
        return static_cast<std::uint32_t>(b);
    case Repertoire::DecSpecial:
        if (b >= 0x5F && b <= 0x7E) return kDecSpecial[b - 0x5F];
        break;
    case Repertoire::Cp1252:
        if (b >= 0x80 && b <= 0x9F) return kCp1252[b - 0x80];
        break;
    case Repertoire::Latin1:
        break;
    }
    if ((b >= 0x20 && b <= 0x7E) || b >= 0xA0) return static_cast<std::uint32_t>(b);
    return 0;
}

// Whether a code point is drawn by any font (so the faces keep only those).
bool wanted_code(std::uint32_t code) {
    if (code < 0x100) return true;
    for (std::uint16_t c : kDecSpecial)
        if (c == code) return true;
    for (std::uint16_t c : kCp437Low)
        if (c == code) return true;
    for (std::uint16_t c : kCp437High)
        if (c == code) return true;
    for (std::uint16_t c : kCp1252)
        if (c == code) return true;
    return false;
}

// --------------------------------------------------------- loading faces --

std::string g_font_dir_override;

std::vector<std::string> font_dirs() {
    std::vector<std::string> dirs;
    if (!g_font_dir_override.empty()) dirs.push_back(g_font_dir_override);
    if (const char* env = std::getenv("NRK_FONT_DIR")) {
        std::string s = env;
        for (std::size_t start = 0; start <= s.size();) {
            std::size_t end = s.find(':', start);
            if (end == std::string::npos) end = s.size();
            if (end > start) dirs.push_back(s.substr(start, end - start));
            start = end + 1;
        }
    }
    dirs.push_back("/usr/share/fonts/X11/misc");
    return dirs;
}

// Faces read so far, by face name; nullptr for a face that could not be read.
std::map<std::string, std::shared_ptr<const PcfFace>>& face_cache() {
    static std::map<std::string, std::shared_ptr<const PcfFace>> cache;
    return cache;
}

std::shared_ptr<const PcfFace> load_face(const std::string& name) {
    auto& cache = face_cache();
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    std::shared_ptr<const PcfFace> result;
    for (const std::string& dir : font_dirs()) {
        auto face = std::make_shared<PcfFace>();
        std::string error;
        if (read_pcf(dir + "/" + face_file(name), *face, error, wanted_code)) {
            result = face;
            break;
        }
    }
    cache[name] = result;
    return result;
}

// --------------------------------------------------------- drawn glyphs --

using Rows = std::vector<std::uint64_t>;

std::uint64_t span(int from, int to) {  // bits from..to-1
    if (to <= from) return 0;
    const std::uint64_t hi = to >= 64 ? ~0ull : (1ull << to) - 1;
    return hi & ~((1ull << from) - 1);
}

bool is_box_piece(std::uint32_t c) { return c >= 0x2500 && c <= 0x257F; }
bool is_block(std::uint32_t c) { return c >= 0x2580 && c <= 0x259F; }
bool is_shade(std::uint32_t c) { return c >= 0x2591 && c <= 0x2593; }
bool is_scan_line(std::uint32_t c) { return c >= 0x23BA && c <= 0x23BD; }

// Where a cell's lines run: the column of vertical lines and the row of
// horizontal lines (scan line 5), taken from the face's cross when it has one.
struct LinePlace {
    int x, y;
};

LinePlace line_place(const PcfFace* face, int cw, int ch, int left, int top) {
    LinePlace p{(cw - 1) / 2, (ch - 1) / 2};
    if (!face) return p;
    const Rows* cross = face->glyph(0x253C);
    if (!cross) return p;
    for (int y = 0; y < face->height; ++y) {
        const std::uint64_t r = (*cross)[static_cast<std::size_t>(y)];
        if (r == span(0, face->width)) p.y = top + y;
        else if (r) p.x = left + __builtin_ctzll(r);
    }
    return p;
}

// The glyphs we draw ourselves when a face lacks them, or when the face's own
// pattern would not tile across a cell of another size.
bool draw_glyph(std::uint32_t c, int cw, int ch, LinePlace lp, Rows& g) {
    const std::uint64_t full = span(0, cw);
    const std::uint64_t vline = 1ull << lp.x;
    auto hline = [&](int y, int from, int to) { g[static_cast<std::size_t>(y)] |= span(from, to); };
    auto vrun = [&](int from, int to) {
        for (int y = from; y < to; ++y) g[static_cast<std::size_t>(y)] |= vline;
    };
    const int hy = lp.y;
    switch (c) {
    case 0x2500: hline(hy, 0, cw); return true;
    case 0x2502: vrun(0, ch); return true;
    case 0x250C: hline(hy, lp.x, cw); vrun(hy, ch); return true;
    case 0x2510: hline(hy, 0, lp.x + 1); vrun(hy, ch); return true;
    case 0x2514: hline(hy, lp.x, cw); vrun(0, hy + 1); return true;
    case 0x2518: hline(hy, 0, lp.x + 1); vrun(0, hy + 1); return true;
    case 0x251C: hline(hy, lp.x, cw); vrun(0, ch); return true;
    case 0x2524: hline(hy, 0, lp.x + 1); vrun(0, ch); return true;
    case 0x252C: hline(hy, 0, cw); vrun(hy, ch); return true;
    case 0x2534: hline(hy, 0, cw); vrun(0, hy + 1); return true;
    case 0x253C: hline(hy, 0, cw); vrun(0, ch); return true;
    // Scan lines 1, 3, 7 and 9 of the nine: the top row, the bottom row, and
    // halfway between those and scan line 5 (the horizontal line).
    case 0x23BA: hline(0, 0, cw); return true;
    case 0x23BB: hline(hy / 2, 0, cw); return true;
    case 0x23BC: hline((hy + ch) / 2, 0, cw); return true;
    case 0x23BD: hline(ch - 1, 0, cw); return true;
    case 0x2591:
    case 0x2592:
    case 0x2593:
        for (int y = 0; y < ch; ++y) {
            std::uint64_t r = 0;
            for (int x = 0; x < cw; ++x) {
                const bool on = c == 0x2592 ? ((x + y) & 1) : (x % 2 == 0 && y % 2 == 0);
                if (on) r |= 1ull << x;
            }
            g[static_cast<std::size_t>(y)] = c == 0x2593 ? (~r & full) : r;
        }
        return true;
    case 0x2588:
        for (auto& r : g) r = full;
        return true;
    case 0x25C6: {  // the diamond, as wide as the cell allows
        const int r = std::max(1, std::min(cw, ch) / 2 - 1);
        const int cx = lp.x, cy = hy;
        for (int y = cy - r; y <= cy + r; ++y) {
            if (y < 0 || y >= ch) continue;
            const int half = r - std::abs(y - cy);
            hline(y, std::max(0, cx - half), std::min(cw, cx + half + 1));
        }
        return true;
    }
    default: break;
    }
    return false;
}

// --------------------------------------------------------- fitting --

}  // namespace

std::vector<std::uint64_t> unknown_glyph(int cw, int ch) {
    Rows g(static_cast<std::size_t>(std::max(ch, 0)), 0);
    const int r = std::max(1, ch / 5);
    const std::uint64_t sides = cw >= 3 ? (1ull << 1 | 1ull << (cw - 2)) : span(0, cw);
    for (int y = r; y < ch - r; ++y) g[static_cast<std::size_t>(y)] = (y == r || y == ch - r - 1) ? span(1, cw - 1) : sides;
    return g;
}

namespace {

// The glyph of `code` from `face`, in a cell of cw × ch with the face in the
// middle. Line-drawing glyphs reach the cell's edges as they reach the face's.
Rows fit_glyph(const PcfFace* face, std::uint32_t code, int cw, int ch, int left, int top) {
    Rows g(static_cast<std::size_t>(ch), 0);
    if (code == 0 || code == 0x20 || code == 0xA0) return g;
    const LinePlace lp = line_place(face, cw, ch, left, top);
    const Rows* src = face ? face->glyph(code) : nullptr;
    const bool padded = face && (face->width != cw || face->height != ch);
    // Shades tile only at the face's own size.
    if (!src || (padded && is_shade(code))) {
        if (draw_glyph(code, cw, ch, lp, g)) return g;
        if (!src) return unknown_glyph(cw, ch);
    }
    const int fw = std::min(face->width, cw), fh = std::min(face->height, ch);
    const std::uint64_t fmask = span(0, fw);
    for (int y = 0; y < fh; ++y) g[static_cast<std::size_t>(top + y)] = ((*src)[static_cast<std::size_t>(y)] & fmask) << left;
    if (!padded) return g;
    if (is_box_piece(code) || is_block(code) || is_scan_line(code) || code == '_') {
        for (int y = top; y < top + fh; ++y) {
            std::uint64_t& r = g[static_cast<std::size_t>(y)];
            if (r & (1ull << left)) r |= span(0, left);
            if (r & (1ull << (left + fw - 1))) r |= span(left + fw, cw);
        }
    }
    if (is_box_piece(code) || is_block(code)) {
        for (int y = 0; y < top; ++y) g[static_cast<std::size_t>(y)] = g[static_cast<std::size_t>(top)];
        for (int y = top + fh; y < ch; ++y) g[static_cast<std::size_t>(y)] = g[static_cast<std::size_t>(top + fh - 1)];
    }
    return g;
}

Rows embolden(Rows g, int cw) {
    const std::uint64_t mask = span(0, cw);
    for (auto& r : g) r = (r | r << 1) & mask;
    return g;
}

Rows scale(const Rows& g, int sx, int sy) {
    Rows out;
    out.reserve(g.size() * static_cast<std::size_t>(sy));
    for (std::uint64_t r : g) {
        std::uint64_t w = r;
        if (sx == 2) {
            w = 0;
            for (int x = 0; x < 32; ++x)
                if (r & (1ull << x)) w |= 3ull << (2 * x);
        }
        for (int i = 0; i < sy; ++i) out.push_back(w);
    }
    return out;
}

Repertoire repertoire_of(int charset) {
    switch (charset) {
    case FONT_CHARSET_SPECIAL: return Repertoire::DecSpecial;
    case FONT_CHARSET_OEM: return Repertoire::Cp437;
    case FONT_CHARSET_ANSI: return Repertoire::Cp1252;
    default: return Repertoire::Latin1;
    }
}

struct FontKey {
    std::string face;
    int width, height, charset, weight;
    bool operator<(const FontKey& o) const {
        return std::tie(face, width, height, charset, weight) < std::tie(o.face, o.width, o.height, o.charset, o.weight);
    }
};

std::map<FontKey, gdi::FontHandle>& font_cache() {
    static std::map<FontKey, gdi::FontHandle> cache;
    return cache;
}

}  // namespace

gdi::FontHandle make_terminal_font(const char* face_name, int width, int height, int charset, int weight) {
    const FontKey key{face_name, width, height, charset, weight};
    auto& cache = font_cache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    // Double width and double height are the normal cell scaled by two.
    const std::string name = face_name;
    int sx = 1, sy = 1;
    if (name.find("dblhiwide") != std::string::npos) sx = sy = 2;
    else if (name.find("dblwide") != std::string::npos) sx = 2;
    const int cw = std::max(1, width / sx), ch = std::max(1, height / sy);

    const FaceChoice choice = choose_face(cw, ch);
    const bool bold = weight >= 700;
    std::shared_ptr<const PcfFace> regular = load_face(choice.regular);
    std::shared_ptr<const PcfFace> bold_face = bold && choice.bold ? load_face(choice.bold) : nullptr;
    // A bold face must share the regular face's cell, or it would not line up.
    if (bold_face && regular && (bold_face->width != regular->width || bold_face->height != regular->height))
        bold_face.reset();
    const PcfFace* base = regular.get();
    const int left = base ? std::max(0, (cw - base->width) / 2) : 0;
    const int top = base ? std::max(0, (ch - base->height) / 2) : 0;

    auto f = std::make_shared<gdi::Font>();
    f->face = face_name;
    f->width = cw * sx;
    f->height = ch * sy;
    f->ascent = (base ? base->ascent + top : ch - std::max(1, ch / 5)) * sy;
    f->external_leading = 0;
    f->charset = charset;
    f->weight = weight;
    f->underline = false;
    const Repertoire rep = repertoire_of(charset);
    for (int b = 0; b < 256; ++b) {
        const std::uint32_t code = code_of(rep, b);
        Rows g;
        if (bold_face && bold_face->glyph(code))
            g = fit_glyph(bold_face.get(), code, cw, ch, left, top);
        else {
            g = fit_glyph(base, code, cw, ch, left, top);
            // Doubling the pixels of a shade would fill it solid.
            if (bold && !is_shade(code)) g = embolden(std::move(g), cw);
        }
        bool blank = true;
        for (std::uint64_t r : g) blank = blank && r == 0;
        if (blank) continue;
        f->glyphs[static_cast<std::size_t>(b)] = (sx == 1 && sy == 1) ? std::move(g) : scale(g, sx, sy);
    }
    gdi::FontHandle handle = f;
    cache[key] = handle;
    return handle;
}

int load_terminal_faces() {
    std::set<std::string> names;
    for (const FaceChoice& c : kFaceTable) {
        names.insert(c.regular);
        if (c.bold) names.insert(c.bold);
    }
    int found = 0;
    for (const std::string& n : names)
        if (load_face(n)) ++found;
    return found;
}

std::string terminal_face_name(int cell_width, int cell_height, bool bold) {
    const FaceChoice c = choose_face(cell_width, cell_height);
    return bold ? (c.bold ? c.bold : std::string(c.regular) + " (emboldened)") : c.regular;
}

void set_font_dir(const std::string& dir) {
    g_font_dir_override = dir;
    face_cache().clear();
    font_cache().clear();
}

gdi::FontHandle underline_variant(const gdi::FontHandle& f, bool underline) {
    if (!f || f->underline == underline) return f;
    // Each font and its other variant, both ways, for as long as the fonts live.
    static std::map<const gdi::Font*, gdi::FontHandle> other;
    if (auto it = other.find(f.get()); it != other.end()) return it->second;
    gdi::FontHandle copy = gdi::with_underline(f, underline);
    other[f.get()] = copy;
    other[copy.get()] = f;
    return copy;
}
