// The display side the terminal relies on: font sizes, underlined variants,
// colour names; and the terminal's calls up into the application.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "comm/host_line.h"
#include "display/display.h"
#include "display/headless.h"
#include "term/harness.h"
#include "term/term.h"

namespace {

void feed(std::string s) { term_input(nullptr, reinterpret_cast<std::uint8_t*>(s.data()), static_cast<int>(s.size())); }

// The font object under a face's name now.
gdi::FontHandle under_name(Face f) { return font_of(named_font(f)); }

struct SizeCase {
    int horz, vert;
    int width, height, width_132, small_width, small_height;
};

TEST(Fonts, SizesFollowTheDisplay) {
    const SizeCase cases[] = {
        {640, 480, 7, 14, 5, 5, 9},
        {800, 600, 9, 16, 6, 7, 11},
        {1024, 768, 11, 20, 7, 7, 11},
        {640, 350, 7, 11, 5, 5, 9},
        {720, 400, 8, 14, 5, 7, 9},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.horz) + "x" + std::to_string(c.vert));
        make_fonts(c.horz, c.vert);
        EXPECT_EQ(display.base_char_width, c.width);
        EXPECT_EQ(display.base_line_height, c.height);
        EXPECT_EQ(display.char_width_132, c.width_132);
        EXPECT_EQ(display.small_char_width, c.small_width);
        EXPECT_EQ(display.small_line_height, c.small_height);
        EXPECT_EQ(display.fonts.vtascii_dblhiwide->width, 2 * c.width);
        EXPECT_EQ(display.fonts.vtascii_dblhiwide->height, 2 * c.height);
        EXPECT_EQ(display.fonts.vtspecl_132_dblwide->width, 2 * c.width_132);
    }
}

TEST(Fonts, KindsAndFaceNames) {
    start_headless_terminal(24, false, LEVEL_VT200);
    const Fonts& f = display.fonts;
    EXPECT_EQ(f.vtspecl_normal->charset, FONT_CHARSET_SPECIAL);
    EXPECT_EQ(f.vtascii_normal->charset, FONT_CHARSET_ASCII);
    // The special graphics bold face has the ASCII bold's name but stays special.
    EXPECT_EQ(f.vtspecl_bold->face, "vtascii_bold");
    EXPECT_EQ(f.vtspecl_bold->charset, FONT_CHARSET_SPECIAL);
    EXPECT_EQ(font_of(font_for_attr(true, LINE_DOUBLE_WIDTH | LINE_DOUBLE_HEIGHT)), f.vtspecl_dblhiwide);
    EXPECT_EQ(font_of(font_for_attr(false, LINE_DOUBLE_WIDTH)), f.vtascii_dblwide);
    term.wide_mode = 1;
    EXPECT_EQ(font_of(font_for_attr(true, 0)), f.vtspecl_132);
    term.small_font = 1;
    EXPECT_EQ(font_of(font_for_attr(true, LINE_DOUBLE_WIDTH)), f.vtspecl_small);
}

TEST(Fonts, UnderlineReplacesTheFontUnderItsNameEverywhere) {
    start_headless_terminal(24, false, LEVEL_VT200);
    const gdi::FontHandle plain = under_name(Face::vtascii_normal);
    feed("\x1b" "7");  // the saved cursor holds the plain font too
    feed("\x1b[4m");
    const gdi::FontHandle underlined = under_name(Face::vtascii_normal);
    ASSERT_NE(underlined, plain);
    EXPECT_TRUE(underlined->underline);
    EXPECT_EQ(font_of(term.gset_font[0]), underlined);
    EXPECT_EQ(font_of(term.saved_cursor.gset_font[0]), underlined);
    EXPECT_EQ(display.selected_font, underlined);
    // Every other name keeps its own font.
    EXPECT_FALSE(under_name(Face::vtspecl_normal)->underline);
    // A soft reset puts the plain variant back under the name.
    feed("\x1b[!p");
    EXPECT_FALSE(under_name(Face::vtascii_normal)->underline);
    EXPECT_FALSE(font_of(term.gset_font[0])->underline);
}

TEST(Fonts, UnderlineDoesNothingWithTheSmallFontOrTheIbmSet) {
    start_terminal("small");
    feed("\x1b[4m");
    EXPECT_FALSE(display.selected_font->underline);
    start_terminal("charset=ibm");
    feed("\x1b[4m");
    EXPECT_FALSE(under_name(Face::vtascii_normal)->underline);
    start_terminal("charset=ansi");
    feed("\x1b[4m");
    EXPECT_TRUE(under_name(Face::ansi_fixed)->underline);
}

TEST(Colours, NamesAndNumbers) {
    struct Case {
        const char* text;
        bool valid;
        gdi::Colour value;
    };
    const Case cases[] = {
        {"0,128,255", true, gdi::rgb(0, 128, 255)},
        {"1,2", false, 0},
        {"300,0,0", false, gdi::rgb(300 & 255, 0, 0)},
        {"brown", true, gdi::rgb(255, 255, 0)},
        {"White", true, gdi::rgb(255, 255, 255)},
        {"BLUE", true, gdi::rgb(0, 0, 255)},
        {"PURPLE", false, 0},
        {"10,20,30,99", true, gdi::rgb(10, 20, 30)},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colour_name_valid(c.text), c.valid) << c.text;
        if (c.valid || std::string(c.text).find(',') == std::string::npos) {
            EXPECT_EQ(colour_value(c.text), c.value) << c.text;
        }
    }
}

TEST(Colours, BoldColourOnlyWhenConfigured) {
    start_headless_terminal(24, false, LEVEL_VT200);
    feed("\x1b[1m");
    EXPECT_EQ(display.text_colour, display.fg_colour);
    display.bold_colour = gdi::rgb(0, 0, 255);
    display.bold_colour_set = 1;
    feed("\x1b[22m\x1b[1m");
    EXPECT_EQ(display.text_colour, gdi::rgb(0, 0, 255));
    feed("\x1b[7m");
    EXPECT_EQ(display.text_colour, display.bg_colour);
    EXPECT_EQ(display.text_bk_colour, gdi::rgb(0, 0, 255));
    EXPECT_EQ(cell_brush(CELL_REVERSE | CELL_BOLD), gdi::rgb(0, 0, 255));
}

// -------------------------------------------------------------- hooks --

std::vector<std::string> calls;

TEST(Hooks, TheLogGetsEveryChunkUnchangedBeforeItIsInterpreted) {
    start_terminal("");
    calls.clear();
    term_hooks.log_append = [](const std::uint8_t* d, int n) {
        calls.emplace_back(reinterpret_cast<const char*>(d), n);
        calls.back() += "|" + screen_row_utf8(0);
    };
    feed("ab\x9b" "C");
    feed("cd");
    term_hooks = TermHooks{};
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "ab\x9b" "C|");
    EXPECT_EQ(calls[1], "cd|ab");
}

TEST(Hooks, AHardResetReloadsTheSession) {
    start_terminal("");
    calls.clear();
    term_hooks.reload_session = [](ui::Window*) { calls.push_back("reload"); };
    feed("\x1b[!p");
    EXPECT_TRUE(calls.empty());
    feed("\x1b" "c");
    term_hooks = TermHooks{};
    EXPECT_EQ(calls, std::vector<std::string>{"reload"});
}

TEST(Hooks, EscIGoesToTheBPlusEnquiry) {
    start_terminal("");
    calls.clear();
    term_hooks.bplus_enquiry = [](ui::Window*) { calls.push_back("bplus"); };
    feed("\x1bI");
    term_hooks = TermHooks{};
    feed("\x1bI");
    EXPECT_EQ(calls, std::vector<std::string>{"bplus"});
}

TEST(Answerback, IsSentOneByteEvery55Milliseconds) {
    start_terminal("answerback=hello^M");
    HostLine line;
    const auto start = std::chrono::steady_clock::now();
    feed("\x05");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(line.take(), "hello\r");
    EXPECT_GE(took, std::chrono::milliseconds(6 * 55 - 10));
}

}  // namespace
