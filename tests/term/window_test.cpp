// The terminal with a window: what the screen operations do to the window's
// pixels, the caret, posted commands, the bell and the title.
//
// Cell backgrounds are sampled above the letters (reverse cells are filled
// with the foreground colour).
#include <gtest/gtest.h>

#include <string>

#include "app/program.h"
#include "display/display.h"
#include "display/headless.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "term/harness.h"
#include "term/term.h"

namespace {

constexpr gdi::Colour BLACK = gdi::rgb(0, 0, 0);
constexpr gdi::Colour WHITE = gdi::rgb(255, 255, 255);
constexpr gdi::Colour RED = gdi::rgb(255, 0, 0);

struct Recorder : ui::WindowHandler {
    std::vector<int> commands;
    void on_command(ui::Window*, int id) override { commands.push_back(id); }
};

class TermWindow : public ::testing::Test {
protected:
    void SetUp() override {
        app::reset_program();
        ui::set_virtual_display(1024, 768);
        ui::WindowOptions opt;
        opt.caption = "Norlek";
        opt.width = 2 * ui::system_metric(ui::SM_CXFRAME) + 80 * 11 + ui::system_metric(ui::SM_CXVSCROLL);
        opt.height = ui::system_metric(ui::SM_CYCAPTION) + 24 * 20 + ui::system_metric(ui::SM_CYMENU) +
                     ui::system_metric(ui::SM_CYHSCROLL) + 2 * ui::system_metric(ui::SM_CYFRAME);
        w = ui::create_window(&rec, opt);
        ASSERT_NE(w, nullptr);
        ui::show_window(w, ui::SizeKind::Restored);
        start_terminal("");
        ASSERT_EQ(create_fonts(w), 1);
        fill_window_rect(w, ui::client_rect(w), WHITE);
    }
    void TearDown() override {
        printer_close();
        display.reset();
        ui::destroy_window(w);
    }
    void feed(std::string s) { term_input(w, reinterpret_cast<std::uint8_t*>(s.data()), static_cast<int>(s.size())); }
    gdi::Colour pixel(int x, int y) {
        const std::uint32_t p = ui::dc(w)->image().at(x, y);
        return gdi::rgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // The colour of a cell of the window, at its top edge (above every letter).
    gdi::Colour cell_colour(int row, int col) {
        return pixel(col * display.base_char_width + display.base_char_width / 2, row * display.base_line_height + 1);
    }

    Recorder rec;
    ui::Window* w = nullptr;
};

TEST_F(TermWindow, FontsFollowTheDisplaySize) {
    EXPECT_EQ(display.base_char_width, 11);
    EXPECT_EQ(display.base_line_height, 20);
    EXPECT_EQ(display.char_width_132, 7);
    EXPECT_EQ(display.small_char_width, 7);
    EXPECT_EQ(display.small_line_height, 11);
    EXPECT_EQ(ui::dc(w)->font(), display.fonts.vtascii_normal);
}

TEST_F(TermWindow, AReverseRunIsFilledWithTheForegroundColour) {
    feed("a\x1b[7mBC\x1b[mD");
    EXPECT_EQ(cell_colour(0, 0), WHITE);
    EXPECT_EQ(cell_colour(0, 1), BLACK);
    EXPECT_EQ(cell_colour(0, 2), BLACK);
    EXPECT_EQ(cell_colour(0, 3), WHITE);
    EXPECT_EQ(cell_colour(1, 1), WHITE);
}

TEST_F(TermWindow, AForegroundColourFillsReverseCells) {
    feed("\x1b[31;7mX");
    EXPECT_EQ(cell_colour(0, 0), RED);
}

TEST_F(TermWindow, ScrollingMovesThePixelsAndBlanksTheNewRow) {
    feed("\x1b[2;3H\x1b[7mX\x1b[m\x1b[24H\n");
    EXPECT_EQ(cell_colour(0, 2), BLACK);
    EXPECT_EQ(cell_colour(1, 2), WHITE);
    EXPECT_EQ(cell_colour(23, 2), WHITE);
}

TEST_F(TermWindow, SmoothScrollingEndsInTheSamePlace) {
    feed("\x1b[?4h\x1b[3;3H\x1b[7mX\x1b[m\x1b[24H\n\n");
    EXPECT_EQ(cell_colour(0, 2), BLACK);
    EXPECT_EQ(cell_colour(2, 2), WHITE);
}

TEST_F(TermWindow, ScrollingARegionLeavesTheRowsOutsideIt) {
    feed("\x1b[7mA\x1b[3;5HB\x1b[5;5HC\x1b[m\x1b[2;4r\x1b[4H\n");
    EXPECT_EQ(cell_colour(0, 0), BLACK);
    EXPECT_EQ(cell_colour(1, 4), BLACK);
    EXPECT_EQ(cell_colour(2, 4), WHITE);
    EXPECT_EQ(cell_colour(4, 4), BLACK);
}

TEST_F(TermWindow, ErasingFillsWithTheBackground) {
    feed("\x1b[7mXYZ\x1b[m\x1b[1;2H\x1b[K");
    EXPECT_EQ(cell_colour(0, 0), BLACK);
    EXPECT_EQ(cell_colour(0, 1), WHITE);
    EXPECT_EQ(cell_colour(0, 2), WHITE);
}

TEST_F(TermWindow, InsertingMovesTheRestOfTheRowRight) {
    feed("\x1b[7mA\x1b[m\r\x1b[2@");
    EXPECT_EQ(cell_colour(0, 0), WHITE);
    EXPECT_EQ(cell_colour(0, 2), BLACK);
}

TEST_F(TermWindow, DeletingMovesTheRestOfTheRowLeft) {
    feed("ab\x1b[7mC\x1b[m\r\x1b[2P");
    EXPECT_EQ(cell_colour(0, 0), BLACK);
    EXPECT_EQ(cell_colour(0, 2), WHITE);
}

TEST_F(TermWindow, ADoubleWidthRunTakesTwoCellsPerCharacter) {
    feed("\x1b#6\x1b[7mA");
    EXPECT_EQ(display.cur_char_width, 22);
    EXPECT_EQ(cell_colour(0, 0), BLACK);
    EXPECT_EQ(cell_colour(0, 1), BLACK);
    EXPECT_EQ(cell_colour(0, 2), WHITE);
}

TEST_F(TermWindow, ReverseScreenExchangesTheColours) {
    feed("\x1b[?5h\x1b[2J");
    EXPECT_EQ(display.bg_colour, BLACK);
    EXPECT_EQ(cell_colour(5, 5), BLACK);
}

TEST_F(TermWindow, NothingIsDrawnWhileMinimised) {
    ui::show_window(w, ui::SizeKind::Minimized);
    ASSERT_TRUE(ui::is_iconic(w));
    ui::show_window(w, ui::SizeKind::Restored);
    fill_window_rect(w, ui::client_rect(w), WHITE);
    ui::show_window(w, ui::SizeKind::Minimized);
    feed("\x1b[7mXYZ");
    EXPECT_EQ(screen_row_utf8(0), "XYZ");
    ui::show_window(w, ui::SizeKind::Restored);
    EXPECT_EQ(cell_colour(0, 0), WHITE);
}

TEST_F(TermWindow, AZmodemStartPostsTheDownloadCommandAndHandsOverTheRest) {
    static std::string handed;
    handed.clear();
    term_hooks.zmodem_hand_over = [](ui::Window*, const std::uint8_t* rest, int len) {
        handed.append(reinterpret_cast<const char*>(rest), static_cast<std::size_t>(len));
    };
    feed("**\x18" "B00000000000000\r\x8a\x11then the file");
    term_hooks.zmodem_hand_over = nullptr;
    EXPECT_EQ(screen_row_utf8(0), "**B0");
    EXPECT_EQ(handed, "000000000000\r\x8a\x11then the file");
    ui::pump_once();
    ASSERT_EQ(rec.commands.size(), 1u);
    EXPECT_EQ(rec.commands[0], CMD_ZMODEM_DOWNLOAD);
}

TEST_F(TermWindow, TheBellBeepsOrFlashes) {
    feed("\x07");
    EXPECT_EQ(ui::test::beeps(), 1);
    term.bell_audible = 0;
    const std::uint32_t start = ui::tick_ms();
    feed("\x07");
    EXPECT_EQ(ui::test::flashes(), 1);
    // The window flashes back a tenth of a second later.
    while (ui::test::flashes() < 2 && ui::tick_ms() - start < 1000) ui::pump_for(5);
    EXPECT_EQ(ui::test::flashes(), 2);
    EXPECT_GE(ui::tick_ms() - start, 90u);  // the event loop's timers are not to the millisecond
}

TEST_F(TermWindow, AutoPrintMarksTheTitle) {
    start_terminal("printer");
    create_fonts(w);
    ui::set_title(w, "Norlek - host");
    feed("\x1b[?5i");
    EXPECT_EQ(ui::title(w), "Norlek - host [P]");
    feed("\x1b[?4i");
    EXPECT_EQ(ui::title(w), "Norlek - host");
    // The VT52 commands leave the title alone.
    feed("\x1b[?2l\x1b^");
    EXPECT_EQ(term.auto_print, 1);
    EXPECT_EQ(ui::title(w), "Norlek - host");
}

TEST_F(TermWindow, TheCaretFollowsTheCursor) {
    ui::set_focus(w);
    ui::pump_for(50);
    if (!ui::has_focus(w)) GTEST_SKIP() << "the offscreen window system gives no focus";
    ui::create_caret(w, 5, 20);
    feed("\x1b[3;5Habc");
    EXPECT_EQ(ui::caret_pos(), (ui::Point{7 * 11, 2 * 20}));
    feed("\x1b[5H\x1b#6ab");
    EXPECT_EQ(ui::caret_pos(), (ui::Point{2 * 22, 4 * 20}));
}

TEST_F(TermWindow, ColumnModeResizesTheWindow) {
    feed("\x1b[?3h");
    EXPECT_EQ(term.screen_cols, 132);
    EXPECT_EQ(ui::client_rect(w).width(), 132 * 7);
    feed("\x1b[?3l");
    EXPECT_EQ(ui::client_rect(w).width(), 80 * 11);
}

TEST_F(TermWindow, AWiderWindowGivesLongerLines) {
    // Outside a maximised window a line is as long as the window is wide.
    term.view_cols = 100;
    feed("\x1b[2J\x1b[1;200H");
    EXPECT_EQ(term.screen_cols, 100);
    EXPECT_EQ(term.cursor_col, 99);
    feed("\x1b#6");
    EXPECT_EQ(term.screen_cols, 50);
}

TEST_F(TermWindow, AMaximisedWindowTakesTheDisplaysWidth) {
    display.window_maximized = 1;
    feed("\x1b[2J");
    const int expect = (ui::system_metric(ui::SM_CXFULLSCREEN) - ui::system_metric(ui::SM_CXVSCROLL)) / 11;
    EXPECT_EQ(term.screen_cols, std::min(expect, 160));
}

}  // namespace
