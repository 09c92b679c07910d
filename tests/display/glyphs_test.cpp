// The terminal's glyphs: the PCF reader, the faces chosen for each cell size,
// every character of every character set present, box pieces that meet their
// neighbours, and the glyphs we draw where a face has none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/pcf.h"
#include "term/term.h"

namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::uint64_t>;

const char* const kMiscFixed = "/usr/share/fonts/X11/misc";

// A folder of this test's own (ctest runs tests in parallel processes).
fs::path temp_dir(const std::string& name) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string id = std::string(t->test_suite_name()) + "." + t->name();
    for (char& c : id)
        if (c == '/') c = '_';
    fs::path d = fs::temp_directory_path() / ("nrk-display-" + name + "-" + id);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// ------------------------------------------------------------------ PCF --

// tests/fixtures/display/tiny.bdf: a 9x10 cell, ascent 8.
const Rows kTinyA = {0, 0x10, 0x28, 0x44, 0x44, 0x7C, 0x44, 0x44, 0, 0};
const Rows kTinyHorizontal = {0, 0, 0, 0, 0x1FF, 0, 0, 0, 0, 0};
const Rows kTinyVertical = Rows(10, 0x10);

// bdftopcf writes the tables in either byte order and bit order, with rows
// padded to 1, 2 or 4 bytes; the reader must see the same glyphs in every
// layout. (Where byte and bit order differ with scan units above one byte,
// bdftopcf itself writes broken bitmaps, so those layouts are not asked for.)
class PcfLayouts : public ::testing::TestWithParam<std::string> {};

TEST_P(PcfLayouts, ReadTheSameGlyphs) {
    if (std::system("command -v bdftopcf >/dev/null 2>&1") != 0) GTEST_SKIP() << "bdftopcf is not installed";
    const fs::path dir = temp_dir("pcf");
    const fs::path out = dir / "tiny.pcf";
    const std::string cmd = "bdftopcf " + GetParam() + " -o " + out.string() + " " NRK_FIXTURES "/display/tiny.bdf";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (bool gz : {false, true}) {
        fs::path path = out;
        if (gz) {
            ASSERT_EQ(std::system(("gzip -kf " + out.string()).c_str()), 0);
            path += ".gz";
        }
        SCOPED_TRACE(path.string());
        PcfFace face;
        std::string error;
        ASSERT_TRUE(read_pcf(path.string(), face, error)) << error;
        EXPECT_EQ(face.width, 9);
        EXPECT_EQ(face.height, 10);
        EXPECT_EQ(face.ascent, 8);
        ASSERT_NE(face.glyph('A'), nullptr);
        EXPECT_EQ(*face.glyph('A'), kTinyA);
        ASSERT_NE(face.glyph(0x2500), nullptr);
        EXPECT_EQ(*face.glyph(0x2500), kTinyHorizontal);
        ASSERT_NE(face.glyph(0x2502), nullptr);
        EXPECT_EQ(*face.glyph(0x2502), kTinyVertical);
        EXPECT_EQ(*face.glyph(' '), Rows(10, 0));
        EXPECT_EQ(face.glyph('B'), nullptr);
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Bdftopcf, PcfLayouts,
                         ::testing::Values("-p1 -u1 -m -M", "-p1 -u1 -l -L", "-p1 -u1 -l -M", "-p1 -u1 -m -L",
                                           "-p2 -u2 -l -L", "-p2 -u2 -m -M", "-p4 -u4 -m -M", "-p4 -u4 -l -L",
                                           "-p4 -u1 -l -M", "-p2 -u1 -m -L -t"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return "layout" + std::to_string(i.index); });

TEST(Pcf, RefusesWhatIsNotAFontWithoutFailingHard) {
    const fs::path dir = temp_dir("bad");
    PcfFace face;
    std::string error;
    EXPECT_FALSE(read_pcf((dir / "missing.pcf").string(), face, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
    EXPECT_FALSE(read_pcf(NRK_FIXTURES "/display/tiny.bdf", face, error));
    EXPECT_NE(error.find("not a PCF"), std::string::npos);

    // A cut face is refused, or (cut in a table the reader does not need)
    // read whole; never read past its end.
    std::string real;
    {
        const fs::path src = dir / "tiny.pcf";
        if (std::system(("bdftopcf -o " + src.string() + " " NRK_FIXTURES "/display/tiny.bdf 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "bdftopcf is not installed";
        std::ifstream in(src, std::ios::binary);
        real.assign(std::istreambuf_iterator<char>(in), {});
    }
    int refused = 0;
    for (std::size_t cut = 0; cut < real.size(); cut += 29) {
        const fs::path p = dir / "cut.pcf";
        std::ofstream(p, std::ios::binary).write(real.data(), static_cast<std::streamsize>(cut));
        PcfFace f;
        if (!read_pcf(p.string(), f, error)) {
            ++refused;
            continue;
        }
        ASSERT_NE(f.glyph('A'), nullptr) << "cut at " << cut;
        EXPECT_EQ(*f.glyph('A'), kTinyA) << "cut at " << cut;
    }
    EXPECT_GT(refused, static_cast<int>(real.size() / 29) * 9 / 10);
    fs::remove_all(dir);
}

// ----------------------------------------------------------- the family --

struct DisplaySize {
    int w, h;
};
void PrintTo(const DisplaySize& d, std::ostream* os) { *os << d.w << "x" << d.h; }
const DisplaySize kDisplays[] = {{640, 480}, {800, 600}, {1024, 768}, {640, 350}, {720, 348}};

bool has_pixels(const gdi::Font& f, int byte) {
    for (std::uint64_t r : f.glyphs[byte])
        if (r) return true;
    return false;
}

class Family : public ::testing::TestWithParam<DisplaySize> {
protected:
    void SetUp() override { make_fonts(GetParam().w, GetParam().h); }
    // Glyphs a face lacks show as the empty box; none of the family's may.
    void expect_present(const gdi::FontHandle& f, const std::vector<int>& bytes) {
        const Rows unknown = unknown_glyph(f->width, f->height);
        for (int b : bytes) {
            EXPECT_TRUE(has_pixels(*f, b)) << f->face << " byte " << b;
            EXPECT_NE(f->glyphs[b], unknown) << f->face << " byte " << b << " is not in its face";
        }
    }
};

std::vector<int> range(int from, int to, std::vector<int> skip = {}) {
    std::vector<int> out;
    for (int b = from; b <= to; ++b)
        if (std::find(skip.begin(), skip.end(), b) == skip.end()) out.push_back(b);
    return out;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_P(Family, HasEveryCharacterOfItsCharacterSet) {
    const Fonts& F = display.fonts;
    // Latin-1 in the ASCII faces (0xAD, the soft hyphen, shows as a hyphen).
    const std::vector<int> latin1 = range(0x21, 0x7E) + range(0xA1, 0xFF);
    for (const gdi::FontHandle& f : {F.vtascii_normal, F.vtascii_bold, F.vtascii_132, F.vtascii_small}) expect_present(f, latin1);
    // DEC special graphics (0x5F is a blank), and ASCII below it.
    const std::vector<int> special = range(0x21, 0x5E) + range(0x60, 0x7E);
    for (const gdi::FontHandle& f : {F.vtspecl_normal, F.vtspecl_bold, F.vtspecl_132, F.vtspecl_small}) expect_present(f, special);
    // Code page 437 (0x00, 0x20 and 0xFF are blank).
    const std::vector<int> cp437 = range(0x01, 0x1F) + range(0x21, 0xFE);
    expect_present(F.oem_fixed, cp437);
    expect_present(F.terminal, cp437);
    // Windows-1252: five bytes of 0x80..0x9F stand for nothing.
    const std::vector<int> cp1252 = range(0x21, 0x7E) + range(0x80, 0x9F, {0x81, 0x8D, 0x8F, 0x90, 0x9D}) + range(0xA1, 0xFF);
    expect_present(F.ansi_fixed, cp1252);
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_FALSE(has_pixels(*F.ansi_fixed, b));
}

// The arms of each line-drawing piece of DEC special graphics.
struct Piece {
    char ch;
    bool left, right, up, down;
};
const Piece kPieces[] = {
    {'j', true, false, true, false}, {'k', true, false, false, true}, {'l', false, true, false, true},
    {'m', false, true, true, false}, {'n', true, true, true, true},   {'q', true, true, false, false},
    {'t', false, true, true, true},  {'u', true, false, true, true},  {'v', true, true, true, false},
    {'w', true, true, false, true},  {'x', false, false, true, true},
};

// Each arm reaches the cell's edge on the line where the neighbouring piece's
// arm starts, so boxes have no gaps; a piece without an arm leaves that edge
// empty.
void expect_pieces_meet(const gdi::Font& f) {
    SCOPED_TRACE(f.face);
    const std::uint64_t full = f.width >= 64 ? ~0ull : (1ull << f.width) - 1;
    auto row = [&](int b, int y) { return y < static_cast<int>(f.glyphs[b].size()) ? f.glyphs[b][y] : 0; };
    std::vector<int> hrows;
    for (int y = 0; y < f.height; ++y)
        if (row('q', y) == full) hrows.push_back(y);
    ASSERT_FALSE(hrows.empty()) << "the horizontal line spans the cell";
    std::uint64_t vcols = full;
    for (int y = 0; y < f.height; ++y) vcols &= row('x', y);
    ASSERT_NE(vcols, 0u) << "the vertical line spans the cell";
    for (const Piece& p : kPieces) {
        SCOPED_TRACE(std::string(1, p.ch));
        for (int y : hrows) {
            EXPECT_EQ((row(p.ch, y) & 1) != 0, p.left);
            EXPECT_EQ((row(p.ch, y) >> (f.width - 1) & 1) != 0, p.right);
        }
        EXPECT_EQ((row(p.ch, 0) & vcols) == vcols, p.up);
        EXPECT_EQ((row(p.ch, f.height - 1) & vcols) == vcols, p.down);
        if (!p.up) {
            EXPECT_EQ(row(p.ch, 0), 0u);
        }
        if (!p.down) {
            EXPECT_EQ(row(p.ch, f.height - 1), 0u);
        }
    }
    // Scan lines 1, 3, 5, 7 and 9 are full-width lines from top to bottom.
    int last = -1;
    for (char c : std::string("opqrs")) {
        int at = -1;
        for (int y = 0; y < f.height && at < 0; ++y)
            if (row(c, y) == full) at = y;
        EXPECT_GT(at, last) << "scan line " << c;
        last = at;
    }
}

TEST_P(Family, BoxPiecesMeetAtTheCellEdges) {
    const Fonts& F = display.fonts;
    for (const gdi::FontHandle& f : {F.vtspecl_normal, F.vtspecl_bold, F.vtspecl_132, F.vtspecl_small, F.vtspecl_dblwide,
                                     F.vtspecl_dblhiwide, F.vtspecl_132_dblwide, F.vtspecl_132_dblhiwide})
        expect_pieces_meet(*f);
}

TEST_P(Family, DoubleSizesAreTheNormalGlyphsScaledByTwo) {
    const Fonts& F = display.fonts;
    struct Pair {
        gdi::FontHandle normal, scaled;
        int sy;
    } pairs[] = {{F.vtascii_normal, F.vtascii_dblwide, 1},       {F.vtascii_normal, F.vtascii_dblhiwide, 2},
                 {F.vtspecl_normal, F.vtspecl_dblhiwide, 2},     {F.vtascii_132, F.vtascii_132_dblwide, 1},
                 {F.vtspecl_132, F.vtspecl_132_dblhiwide, 2}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.scaled->face);
        ASSERT_EQ(p.scaled->width, 2 * p.normal->width);
        ASSERT_EQ(p.scaled->height, p.sy * p.normal->height);
        EXPECT_EQ(p.scaled->ascent, p.sy * p.normal->ascent);
        for (int b = 0x21; b < 0x7F; ++b)
            for (int y = 0; y < p.scaled->height; ++y)
                for (int x = 0; x < p.scaled->width; ++x) {
                    const std::uint64_t src = y / p.sy < static_cast<int>(p.normal->glyphs[b].size()) ? p.normal->glyphs[b][y / p.sy] : 0;
                    const std::uint64_t dst = y < static_cast<int>(p.scaled->glyphs[b].size()) ? p.scaled->glyphs[b][y] : 0;
                    ASSERT_EQ(src >> (x / 2) & 1, dst >> x & 1) << "byte " << b << " at " << x << "," << y;
                }
    }
}

TEST_P(Family, BoldFacesAreHeavierButNotSolid) {
    const Fonts& F = display.fonts;
    int normal = 0, bold = 0;
    for (int b = 0x21; b < 0x7F; ++b)
        for (int y = 0; y < F.vtascii_normal->height; ++y) {
            normal += __builtin_popcountll(F.vtascii_normal->glyphs[b].empty() ? 0 : F.vtascii_normal->glyphs[b][y]);
            bold += __builtin_popcountll(F.vtascii_bold->glyphs[b].empty() ? 0 : F.vtascii_bold->glyphs[b][y]);
        }
    EXPECT_GT(bold, normal + normal / 5);
    EXPECT_EQ(F.vtascii_bold->width, F.vtascii_normal->width);
    EXPECT_EQ(F.vtascii_bold->height, F.vtascii_normal->height);
    // The checkerboard stays a checkerboard.
    const Rows& board = F.vtspecl_bold->glyphs['a'];
    int set = 0;
    for (std::uint64_t r : board) set += __builtin_popcountll(r);
    EXPECT_LT(set, F.vtspecl_bold->width * F.vtspecl_bold->height * 3 / 4);
}

INSTANTIATE_TEST_SUITE_P(Displays, Family, ::testing::ValuesIn(kDisplays),
                         [](const ::testing::TestParamInfo<DisplaySize>& i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

TEST(Faces, EveryFaceOfTheTableIsInstalled) {
    // 10x20 9x18 9x18B 9x15 9x15B ter-u16n ter-u16b ter-u14n ter-u14b 7x14 7x14B
    // 6x13 6x13B 6x10 6x9 5x8 8x13 8x13B
    EXPECT_EQ(load_terminal_faces(), 18);
}

TEST(Faces, TheSameRequestGivesTheSameFont) {
    make_fonts(1024, 768);
    const gdi::FontHandle first = display.fonts.vtascii_normal;
    make_fonts(1024, 768);
    EXPECT_EQ(display.fonts.vtascii_normal, first);
    EXPECT_NE(display.fonts.vtascii_bold, display.fonts.vtspecl_bold);
    const gdi::FontHandle u = underline_variant(first, true);
    EXPECT_TRUE(u->underline);
    EXPECT_EQ(underline_variant(first, true), u);
    EXPECT_EQ(underline_variant(u, false), first);
}

// A face without the scan lines (Terminus has none) standing in for the
// normal face: the lines we draw take their place and meet the box pieces.
TEST(Faces, GlyphsAFaceLacksAreDrawn) {
    const fs::path dir = temp_dir("faces");
    fs::copy_file(fs::path(kMiscFixed) / "ter-u16n_unicode.pcf.gz", dir / "10x20.pcf.gz");
    set_font_dir(dir.string());
    make_fonts(1024, 768);
    const gdi::Font& f = *display.fonts.vtspecl_normal;
    EXPECT_EQ(f.width, 11);
    EXPECT_EQ(f.height, 20);
    expect_pieces_meet(f);
    const std::uint64_t full = (1ull << 11) - 1;
    EXPECT_EQ(f.glyphs['o'][0], full) << "scan line 1 at the top";
    EXPECT_EQ(f.glyphs['s'][19], full) << "scan line 9 at the bottom";
    set_font_dir("");
    make_fonts(1024, 768);
    EXPECT_EQ(terminal_face_name(11, 20, false), "10x20");
    fs::remove_all(dir);
}

TEST(Faces, CellsKeepTheirSizeWhateverFaceDrawsThem) {
    // Every size the font table can ask for.
    for (int h : {9, 11, 14, 16, 20})
        for (int w : {5, 6, 7, 8, 9, 11}) {
            const gdi::FontHandle f = make_terminal_font("vtascii_normal", w, h, FONT_CHARSET_ASCII, 400);
            EXPECT_EQ(f->width, w);
            EXPECT_EQ(f->height, h);
            EXPECT_GT(f->ascent, h / 2);
            EXPECT_LT(f->ascent, h);
            for (const Rows& g : f->glyphs) EXPECT_LE(g.size(), static_cast<std::size_t>(h));
            EXPECT_TRUE(has_pixels(*f, 'W')) << w << "x" << h;
        }
}

}  // namespace
