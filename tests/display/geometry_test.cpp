// The window's size and the screen's size in step: the font sizes by display
// size, rows, 80 and 132 columns, font size and character set switches,
// resizing by the user, maximising and snapping to whole cells.
#include <gtest/gtest.h>

#include "display/window.h"

namespace display_test {
namespace {

// Checks that the terminal's rows and columns, its font cells and its window keep in step
// whichever of them changes first. A test opens the terminal on a display of a chosen size, then
// changes something through the window, through host sequences or through the setup functions, and
// compares term, display and the window's rectangles. A resize that the test itself asks for is
// followed by settle before the new window size is read, while host sequences are checked straight
// after feed. On 1024x768 the cell is 11x20, so 80x24 cells give a client area of 880x480.
int frame_height() {
    return ui::system_metric(ui::SM_CYCAPTION) + ui::system_metric(ui::SM_CYMENU) + ui::system_metric(ui::SM_CYHSCROLL) +
           2 * ui::system_metric(ui::SM_CYFRAME);
}

class Geometry : public TerminalWindow {
protected:
    // Resizes the window as a user dragging its frame would.
    void drag_to(int width, int height) {
        // The old corner is passed back in, so only the size changes and a test can rely on the
        // window's position afterwards.
        const ui::Rect r = ui::window_rect(w);
        ui::set_window_pos(w, r.left, r.top, width, height);
        settle();
    }
    // The rectangle starts at 0,0, so right and bottom can be read as the width and height in
    // pixels.
    ui::Rect client() { return ui::client_rect(w); }
    int vrange_max() {
        int lo = 0, hi = 0;
        // lo and hi are output arguments. Only the upper end is returned, as it is the part that
        // grows with hidden rows.
        ui::scroll_range(w, ui::Bar::Vertical, lo, hi);
        return hi;
    }
    int hrange_max() {
        int lo = 0, hi = 0;
        ui::scroll_range(w, ui::Bar::Horizontal, lo, hi);
        return hi;
    }
};

// One display size with the cells and faces expected for it. The initialisers further down are
// positional, so a new member has to be added in the same place in each of them.
struct SizeCase {
    int display_w, display_h;
    // The 132-column cell has only a width of its own and shares height with the normal cell; the
    // small font has both.
    int width, height, width_132, small_width, small_height;
    // A face need not be named after its cell: the 9x16 cell takes "9x15" and the 11x20 cell takes
    // "10x20".
    const char *face, *face_132, *face_small;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of SizeCase.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.display_w << "x" << c.display_h; }

// Geometry already brings in the test base class, so the parameter comes from WithParamInterface;
// TestWithParam would add that base a second time.
class FontSizes : public Geometry, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FontSizes, FollowTheDisplayAndSizeTheWindow) {
    const SizeCase& c = GetParam();
    open(c.display_w, c.display_h);
    EXPECT_EQ(display.base_char_width, c.width);
    EXPECT_EQ(display.base_line_height, c.height);
    EXPECT_EQ(display.char_width_132, c.width_132);
    EXPECT_EQ(display.small_char_width, c.small_width);
    EXPECT_EQ(display.small_line_height, c.small_height);
    EXPECT_EQ(terminal_face_name(c.width, c.height, false), c.face);
    EXPECT_EQ(terminal_face_name(c.width_132, c.height, false), c.face_132);
    EXPECT_EQ(terminal_face_name(c.small_width, c.small_height, false), c.face_small);
    // For 640x480 this is 80 * 7 = 560 by 24 * 14 = 336 pixels, with no part of a cell left over.
    EXPECT_EQ(client(), (ui::Rect{0, 0, 80 * c.width, 24 * c.height}));
    EXPECT_EQ(ui::window_rect(w).height(), 24 * c.height + frame_height());

    // Small font and back again: on 640x480 the client area goes from 560x336 to 400x216 and
    // returns, which shows that the switch leaves the base sizes intact.
    set_font_size(w, 1, 1);
    settle();
    EXPECT_EQ(client(), (ui::Rect{0, 0, 80 * c.small_width, 24 * c.small_height}));
    set_font_size(w, 0, 1);
    settle();
    EXPECT_EQ(client(), (ui::Rect{0, 0, 80 * c.width, 24 * c.height}));
}

INSTANTIATE_TEST_SUITE_P(Displays, FontSizes,
                         ::testing::Values(SizeCase{640, 480, 7, 14, 5, 5, 9, "7x14", "5x8", "5x8"},
                                           SizeCase{800, 600, 9, 16, 6, 7, 11, "9x15", "6x13", "6x10"},
                                           SizeCase{1024, 768, 11, 20, 7, 7, 11, "10x20", "7x14", "6x10"}),
                         [](const ::testing::TestParamInfo<SizeCase>& i) {
                             // The display size becomes the test's name, and names must be unique,
                             // so two cases for the same display size would clash.
                             return std::to_string(i.param.display_w) + "x" + std::to_string(i.param.display_h);
                         });

TEST_F(Geometry, ATallScreenOnASmallDisplayGetsTheRowsThatFit) {
    open(640, 480);
    resize_to_rows(w, 60);
    settle();
    // 65 pixels of frame and 14 a row: 29 rows fit below 480.
    EXPECT_EQ(term.screen_rows, 29);
    EXPECT_EQ(term.view_rows, 29);
    EXPECT_EQ(term.scroll_bottom, 28);
    // 29 rows give 29 * 14 + 65 = 471 pixels, which leaves 9 below 480 and puts the top at 4 after
    // integer division.
    const ui::Rect r = ui::window_rect(w);
    EXPECT_EQ(r.height(), 29 * 14 + frame_height());
    EXPECT_EQ(r.top, (480 - r.height()) / 2) << "centred on the display";
}

// At most (200 - 65) / 14 = 9 rows can be seen here, so the request for 30 is not taken as the
// screen's height. The screen stays at 24 rows and the remainder counts as hidden.
TEST_F(Geometry, AScreenTallerThanTheDisplayKeepsTwentyFourRows) {
    open(640, 200);
    resize_to_rows(w, 30);
    settle();
    EXPECT_EQ(term.screen_rows, 24);
    EXPECT_LT(ui::window_rect(w).height(), 200);
    EXPECT_LT(term.view_rows, 24);
    EXPECT_EQ(term.hidden_rows, 24 - term.view_rows);
}

TEST_F(Geometry, ShrinkingTheWindowHidesTheTopRowsOfTheScreen) {
    open(1024, 768);
    // Puts a reverse cell at row 14 counted from 0, then sends the cursor home. The cursor's row
    // is thus among the hidden ones, and the view must still stay with the bottom of the screen.
    feed("\x1b[15H\x1b[7mX\x1b[m\x1b[1;1H");
    drag_to(outer_width(80, 11), outer_height(10, 20));
    EXPECT_EQ(term.screen_rows, 24);
    EXPECT_EQ(term.view_rows, 10);
    EXPECT_EQ(term.hidden_rows, 14);
    EXPECT_EQ(term.view_top, 14);
    // The range is 50 with nothing hidden, and each hidden row adds one step. The position sits at
    // the end of the range, 64.
    EXPECT_EQ(vrange_max(), 50 + 14);
    EXPECT_EQ(ui::scroll_pos(w, ui::Bar::Vertical), 50 + 14);
    ui::update_window(w);
    EXPECT_EQ(pixel(1, 1), BLACK) << "screen row 14 at the top of the window";
}

TEST_F(Geometry, EnlargingTheWindowMakesTheScreenTallerAndMovesTheRegionsBottom) {
    open(1024, 768);
    // Rows 5 to 20 are 4 to 19 counted from 0. After growing to 30 rows the top margin stays at 4,
    // while the bottom margin goes to the new last row, 29.
    feed("\x1b[5;20r");
    drag_to(outer_width(80, 11), outer_height(30, 20));
    EXPECT_EQ(term.screen_rows, 30);
    EXPECT_EQ(term.view_rows, 30);
    EXPECT_EQ(term.hidden_rows, 0);
    EXPECT_EQ(term.scroll_top, 4);
    EXPECT_EQ(term.scroll_bottom, 29);
    EXPECT_EQ(vrange_max(), 50);
}

TEST_F(Geometry, RowsAndColumnsBeyondAWhollyVisibleScreenAreBlanked) {
    open(1024, 768);
    // Written straight into the line store, past the 24 rows and 80 columns in use, so that the
    // resize has something to blank. The 'z' lies inside the new 85x26 screen and must survive.
    term.row(30)[0] = 'x';
    term.row(3)[120] = 'y';
    term.row(3)[10] = 'z';
    drag_to(outer_width(85, 11), outer_height(26, 20));
    EXPECT_EQ(term.screen_rows, 26);
    EXPECT_EQ(term.screen_cols, 85);
    EXPECT_EQ(term.row(30)[0], BLANK_CELL);
    EXPECT_EQ(term.row(3)[120], BLANK_CELL);
    EXPECT_EQ(term.row(3)[10], 'z');
}

TEST_F(Geometry, AWiderWindowGivesLongerLinesAndHalfOnDoubleWidthLines) {
    open(1024, 768);
    drag_to(outer_width(100, 11), outer_height(24, 20));
    EXPECT_EQ(term.view_cols, 100);
    EXPECT_EQ(term.screen_cols, 100);
    // The horizontal range is what remains of 160 columns: 160 - 100 = 60 here, and 160 - 60 = 100
    // for the narrow window below.
    EXPECT_EQ(display.hscroll_range, 60);
    EXPECT_EQ(hrange_max(), 60);
    // Column 200 is beyond the line, so the cursor stops at the last column, 99. Making that line
    // double width halves its length to 50, and moving to a normal line restores 100.
    feed("\x1b[1;200H");
    EXPECT_EQ(term.cursor_col, 99);
    feed("\x1b#6");
    EXPECT_EQ(term.screen_cols, 50);
    feed("\x1b[2H");
    EXPECT_EQ(term.screen_cols, 100);
    // A narrower window than 80 columns keeps 80-column lines, reached by scrolling.
    drag_to(outer_width(60, 11), outer_height(24, 20));
    EXPECT_EQ(term.view_cols, 60);
    EXPECT_EQ(term.screen_cols, 80);
    EXPECT_EQ(hrange_max(), 100);
}

TEST_F(Geometry, MaximisingFillsTheDisplay) {
    open(1024, 768);
    ui::show_window(w, ui::SizeKind::Maximized);
    settle();
    EXPECT_EQ(display.window_maximized, 1);
    const ui::Rect c = client();
    // The client area spans the display except for the vertical scroll bar, and need not be a
    // whole number of cells; the divisions below round down.
    EXPECT_EQ(c.right, 1024 - ui::system_metric(ui::SM_CXVSCROLL));
    EXPECT_GT(c.bottom, 24 * 20);
    EXPECT_EQ(term.screen_rows, std::min(c.bottom / 20, 60));
    EXPECT_EQ(term.view_rows, term.screen_rows);
    EXPECT_EQ(term.scroll_bottom, term.screen_rows - 1);
    // Right after maximising, a line has 160 columns although at most 1024 / 11 = 93 can be seen;
    // the horizontal range covers the difference.
    EXPECT_EQ(term.screen_cols, 160);
    EXPECT_EQ(term.view_cols, c.right / 11);
    EXPECT_EQ(hrange_max(), 160 - c.right / 11);
    EXPECT_EQ(vrange_max(), 50);
    // A line's width then follows the display (the cursor's line changes font).
    feed("\x1b#6\x1b[2H");
    EXPECT_EQ(term.screen_cols,
              std::min((ui::system_metric(ui::SM_CXFULLSCREEN) - ui::system_metric(ui::SM_CXVSCROLL)) / 11, 160));

    // Restoring has to bring back the 80-column width, not one worked out from the maximised
    // screen's 160 columns.
    ui::show_window(w, ui::SizeKind::Restored);
    settle();
    EXPECT_EQ(display.window_maximized, 0);
    EXPECT_EQ(ui::window_rect(w).width(), outer_width(80, 11)) << "the size before maximising";
}

TEST_F(Geometry, MaximisingWithTheCursorBelowTheNewLastRowKeepsItOnTheScreen) {
    // On a display this low the maximised window shows fewer rows than the screen has.
    open(640, 200);
    feed("\x1b[21H");
    ASSERT_EQ(term.cursor_row, 20);
    ui::show_window(w, ui::SizeKind::Maximized);
    settle();
    // Makes sure that the display really is too low: if 21 rows still fitted, the cursor would not
    // have to move and the next check would prove nothing.
    ASSERT_LT(term.screen_rows, 21);
    EXPECT_EQ(term.cursor_row, term.screen_rows - 1);
    // A line feed on the last row must scroll and leave the cursor there, which shows that the
    // scrolling region shrank along with the screen.
    feed("x\r\n");
    EXPECT_EQ(term.cursor_row, term.screen_rows - 1);
}

TEST_F(Geometry, AWindowBetweenWholeCellsSnapsToThem) {
    open(1024, 768);
    // 5 and 7 pixels are less than a cell of 11x20, so the surplus is dropped. The second drag is
    // one pixel short of another column and row, and still rounds down rather than to the nearest
    // cell.
    drag_to(outer_width(80, 11) + 5, outer_height(24, 20) + 7);
    EXPECT_EQ(client(), (ui::Rect{0, 0, 80 * 11, 24 * 20}));
    drag_to(outer_width(81, 11) - 1, outer_height(25, 20) - 1);
    EXPECT_EQ(client(), (ui::Rect{0, 0, 80 * 11, 24 * 20})) << "a cell short of 81 columns and 25 rows";
}

TEST_F(Geometry, HostColumnModeClearsTheScreenAndResizesTheWindow) {
    open(1024, 768);
    feed("text\x1b[5;5H\x1b[?3h");
    EXPECT_EQ(term.wide_mode, 1);
    EXPECT_EQ(term.screen_cols, 132);
    EXPECT_EQ(screen_row_utf8(0), "");
    EXPECT_EQ(term.cursor_row, 0);
    EXPECT_EQ(term.cursor_col, 0);
    // The 132-column cell is narrower but equally high: 132 * 7 = 924 pixels by 480, against 880
    // by 480 with 80 columns.
    EXPECT_EQ(client(), (ui::Rect{0, 0, 132 * 7, 24 * 20}));
    feed("more\x1b[?3h");
    EXPECT_EQ(term.wide_mode, 1);
    EXPECT_EQ(screen_row_utf8(0), "") << "the same mode again still clears";
    feed("\x1b[?3l");
    EXPECT_EQ(client(), (ui::Rect{0, 0, 80 * 11, 24 * 20}));
}

TEST_F(Geometry, A132ColumnWindowPastTheRightEdgeMovesLeftAndBack) {
    open(1024, 768);
    // From 200 the wide client area would end at 200 + 924 = 1124, past the display's 1024. The
    // window moves to the left edge and keeps its top; moved_for_wide records this so that the
    // return to 80 columns can undo it.
    ui::set_window_pos(w, 200, 30, ui::window_rect(w).width(), ui::window_rect(w).height());
    settle();
    feed("\x1b[?3h");
    EXPECT_EQ(ui::window_rect(w).left, 0);
    EXPECT_EQ(ui::window_rect(w).top, 30);
    EXPECT_EQ(display.moved_for_wide, 1);
    feed("\x1b[?3l");
    EXPECT_EQ(ui::window_rect(w).left, 200);
    EXPECT_EQ(display.moved_for_wide, 0);
}

TEST_F(Geometry, ColumnModeIsIgnoredOnAVeryLowDisplay) {
    open(640, 340);
    // The sequence has to be ignored as a whole: the mode stays off and the clearing that goes
    // with it must not happen either.
    feed("keep\x1b[?3h");
    EXPECT_EQ(term.wide_mode, 0);
    EXPECT_EQ(screen_row_utf8(0), "keep");
}

TEST_F(Geometry, WindowSetupColumnsKeepTheFirstEightyColumnsAndTheCursor) {
    open(1024, 768);
    feed("hello\x1b[3;40H");
    // Unlike the host's sequence, this switch keeps the text and leaves the cursor at row 2,
    // column 39.
    set_columns(w, 1);
    settle();
    EXPECT_EQ(term.wide_mode, 1);
    EXPECT_EQ(term.screen_cols, 132);
    EXPECT_EQ(screen_row_utf8(0), "hello");
    EXPECT_EQ(term.cursor_row, 2);
    EXPECT_EQ(term.cursor_col, 39);
    EXPECT_EQ(client(), (ui::Rect{0, 0, 132 * 7, 24 * 20}));
    // Writes at columns 99 to 101, which exist only in the wide screen. Going back to 80 columns
    // must blank them, or they would reappear at the next widening.
    feed("\x1b[1;100Hfar");
    set_columns(w, 0);
    settle();
    EXPECT_EQ(client(), (ui::Rect{0, 0, 80 * 11, 24 * 20}));
    EXPECT_EQ(term.row(0)[99], BLANK_CELL);
    EXPECT_EQ(screen_row_utf8(0), "hello");
    // Nothing with another character set.
    term.charset_mode = CHARSET_IBM;
    set_columns(w, 1);
    EXPECT_EQ(term.wide_mode, 0);
}

TEST_F(Geometry, CharacterSetFontsSizeTheWindow) {
    open(1024, 768);
    // Kept for the caret check in the loop, which is left out when the window system gives no
    // focus; the sizes are checked either way.
    const bool has_focus = focus();
    struct Case {
        int mode, w, h;
    } cases[] = {{CHARSET_IBM, 8, 16}, {CHARSET_ANSI, 8, 13}, {CHARSET_TERMINAL, 8, 16}, {CHARSET_DEC, 11, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        term.charset_mode = c.mode;
        apply_charset_fonts(w, 1);
        settle();
        EXPECT_EQ(display.cur_char_width, c.w);
        EXPECT_EQ(display.cur_line_height, c.h);
        EXPECT_EQ(client(), (ui::Rect{0, 0, 80 * c.w, 24 * c.h}));
        EXPECT_EQ(term.screen_cols, 80);
        // The resize makes the caret again: half a cell wide.
        if (has_focus) {
            EXPECT_EQ(ui::caret_size(), (ui::Point{c.w / 2, c.h}));
        }
    }
}

TEST_F(Geometry, SmallFontInAMaximisedWindowTakesTheClientArea) {
    open(1024, 768);
    if (!focus()) GTEST_SKIP() << "the window system gives no focus";
    ui::show_window(w, ui::SizeKind::Maximized);
    settle();
    // The window keeps its size here, so the smaller cells must give more rows and columns. The
    // checks follow without settle: the new figures have to be in place when the call returns.
    set_font_size(w, 1, 1);
    const ui::Rect c = client();
    EXPECT_EQ(term.screen_cols, std::min((c.right + 1) / 7, 160));
    EXPECT_EQ(term.screen_rows, std::min((c.bottom + 1) / 11, 60));
    EXPECT_EQ(term.view_rows, term.screen_rows);
    EXPECT_EQ(display.requested_rows, term.screen_rows);
    // The window setup's column switch is refused there.
    set_columns(w, 1);
    EXPECT_EQ(term.wide_mode, 0);
}

}  // namespace
}  // namespace display_test
