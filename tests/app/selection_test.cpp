// Mouse selection, copy and paste, and the drag to the drop target.
#include <gtest/gtest.h>

#include "app/resources.h"
#include "app/selection.h"
#include "app/vtwndproc.h"
#include "app_fixture.h"
#include "comm/port.h"
#include "display/display.h"

namespace apptest {
namespace {

using namespace app;

// Drives selecting, copying, pasting and dragging to the drop target with mouse events and menu
// commands on a started terminal, and checks the selection state, the clipboard, the window's
// pixels and the bytes sent to the host. SetUp starts the program with a port and empties the
// clipboard, so that text from an earlier test cannot pass for a result. In the usual course
// host() puts text on the screen, select() drags across it with the left button, and a command or
// another mouse event then acts on the selection.
class Select : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(start());
        ui::empty_clipboard();
    }
    // Selects from cell (r0, c0) to cell (r1, c1) with the left button.
    void select(int r0, int c0, int r1, int c1) { drag(cell_point(r0, c0), cell_point(r1, c1)); }
    // One pixel stands for the whole cell, which is enough because showing a selection inverts the
    // colour of glyph and background alike.
    std::uint32_t pixel_at_cell(int r, int c) {
        const ui::Point p = cell_point(r, c);
        return ui::dc(w)->image().at(p.x, p.y);
    }
};

TEST_F(Select, TheTextFollowsTheCellsInReadingOrder) {
    // Both end cells belong to the selection: columns 6 to 10 of "hello world" give the five
    // letters of "world". `made` is kept apart from `text` because a selection of blanks exists
    // although its text is empty.
    const struct Case {
        const char* what;
        const char* screen;  // host output
        int r0, c0, r1, c1;
        bool made;
        const char* text;
    } cases[] = {
        {"one character", "abc", 0, 1, 0, 1, true, "b"},
        {"a blank cell gives an empty line", "abc", 0, 5, 0, 5, true, ""},
        {"within one row", "hello world", 0, 6, 0, 10, true, "world"},
        {"trailing blanks are dropped", "ab    \r\ncd", 0, 0, 0, 9, true, "ab"},
        {"dragging backwards selects nothing", "hello", 0, 4, 0, 1, false, ""},
        {"dragging upwards selects nothing", "a\r\nb", 1, 0, 0, 0, false, ""},
        {"three rows with an empty middle", "first row   \r\n\r\nlast row", 0, 6, 2, 3, true, "row\r\n\r\nlast"},
        {"whole rows in between", "one\r\ntwo\r\nthree", 0, 1, 2, 1, true, "ne\r\ntwo\r\nth"},
        {"line drawing becomes plain text", "\x1b(0lqqk\r\nx  x\r\nmqqj\x1b(B", 0, 0, 2, 3, true,
         "+--+\r\n|  |\r\n+--+"},
        {"the other graphics characters", "\x1b(0jklmnopqrstuvwx`a\x1b(Bjo", 0, 0, 0, 21, true,
         "+++++-----++++|`ajo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Homes the cursor and clears the screen, since all cases run on the same terminal.
        host("\x1b[H\x1b[2J");
        host(c.screen);
        select(c.r0, c.c0, c.r1, c.c1);
        EXPECT_EQ(selection.selection_active, c.made ? 1 : 0);
        EXPECT_EQ(selection.selection_text, c.text);
        // A press while a selection is active just removes it, so without this the next case's
        // drag would select nothing.
        remove_selection(w);
        ui::pump_for(20);
    }
}

TEST_F(Select, TheSelectionIsShownInvertedUntilItIsRemoved) {
    host("abc");
    ui::pump_for(50);
    // Column 3 lies just past the selected columns 1 and 2, so it shows whether the inversion goes
    // too far.
    const std::uint32_t before = pixel_at_cell(0, 1), outside = pixel_at_cell(0, 3);
    select(0, 1, 0, 2);
    ASSERT_EQ(selection.selection_active, 1);
    // XOR with 0xFFFFFF flips every colour bit, so black turns white, and a second XOR brings the
    // old colour back.
    EXPECT_EQ(pixel_at_cell(0, 1), before ^ 0xFFFFFFu);
    EXPECT_EQ(pixel_at_cell(0, 3), outside);
    // A click removes it (and starts nothing new).
    ui::test::user_mouse(w, ui::MouseEvent::LButtonDown, cell_point(5, 5));
    ui::test::user_mouse(w, ui::MouseEvent::LButtonUp, cell_point(5, 5));
    EXPECT_EQ(selection.selection_active, 0);
    EXPECT_EQ(pixel_at_cell(0, 1), before);
}

TEST_F(Select, ARepaintOfPartOfTheWindowKeepsTheWholeSelectionShown) {
    host("first line\r\nsecond line");
    ui::pump_for(50);
    const std::uint32_t plain0 = pixel_at_cell(0, 0), plain1 = pixel_at_cell(1, 0);
    select(0, 0, 1, 5);
    ASSERT_EQ(selection.selection_active, 1);
    // Only the first row is painted again.
    const ui::Rect row0{0, 0, ui::client_rect(w).right, row_height()};
    // Row 0 is painted afresh and has to be inverted again, while row 1 is still inverted from
    // before. Inverting the whole selection once more would turn row 1 back to plain, which the
    // check on it would catch.
    ui::invalidate(w, &row0, true);
    ui::update_window(w);
    EXPECT_EQ(pixel_at_cell(0, 0), plain0 ^ 0xFFFFFFu);
    EXPECT_EQ(pixel_at_cell(1, 0), plain1 ^ 0xFFFFFFu);
    // And the whole window.
    ui::invalidate(w, nullptr, true);
    ui::update_window(w);
    EXPECT_EQ(pixel_at_cell(0, 0), plain0 ^ 0xFFFFFFu);
    EXPECT_EQ(pixel_at_cell(1, 0), plain1 ^ 0xFFFFFFu);
    // Removal must bring back the exact colours, which fails if a repaint left some cell inverted
    // an odd number of extra times.
    remove_selection(w);
    EXPECT_EQ(pixel_at_cell(0, 0), plain0);
    EXPECT_EQ(pixel_at_cell(1, 0), plain1);
}

TEST_F(Select, TheSelectionCopiesWhatTheWindowShowsHistoryIncluded) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "\r\nline " + std::to_string(i);
    host(text.substr(2));
    // Six lines have left the screen; three lines up, the top row shows line 3.
    for (int i = 0; i < 3; ++i) {
        ui::test::user_scroll(w, ui::Bar::Vertical, ui::SB_LINEUP);
        ui::pump_once();
    }
    select(0, 0, 1, 5);
    EXPECT_EQ(selection.selection_text, "line 3\r\nline 4");
}

TEST_F(Select, ColumnsCountFromTheFirstColumnShown) {
    host("0123456789abcdefghij");
    ui::test::user_scroll(w, ui::Bar::Horizontal, ui::SB_PAGERIGHT);
    ui::pump_once();
    // With ten columns scrolled off, the first column shown holds "a"; columns 0 to 3 of the
    // window are therefore cells 10 to 13.
    ASSERT_EQ(term.view_left, 10);
    select(0, 0, 0, 3);
    EXPECT_EQ(selection.selection_text, "abcd");
}

TEST_F(Select, KeysAndCopyRemoveTheSelection) {
    host("copy me");
    select(0, 0, 0, 6);
    ASSERT_EQ(selection.selection_active, 1);
    ASSERT_TRUE(ui::test::user_menu(w, CMD_COPY));
    EXPECT_EQ(ui::clipboard_text(), "copy me");
    EXPECT_EQ(selection.selection_active, 0);
    // Opening the menu brings its items up to date, and with the selection gone Copy has to be
    // grayed.
    ui::open_menu(w);
    EXPECT_FALSE(ui::menu_enabled(w, CMD_COPY));
}

TEST_F(Select, ARightClickCopiesTheSelection) {
    host("right");
    select(0, 0, 0, 4);
    // The click is away from the selected text: without Ctrl, the right button copies wherever it
    // is pressed.
    ui::test::user_mouse(w, ui::MouseEvent::RButtonDown, cell_point(3, 3));
    ui::test::user_mouse(w, ui::MouseEvent::RButtonUp, cell_point(3, 3));
    EXPECT_EQ(ui::clipboard_text(), "right");
    EXPECT_EQ(selection.selection_active, 0);
}

TEST_F(Select, CtrlClickWhileTheHistoryIsShownSelectsNothing) {
    host("a\r\nb\r\n");
    ui::test::user_scroll(w, ui::Bar::Vertical, ui::SB_LINEUP);
    ui::pump_once();
    drag(cell_point(0, 0), cell_point(0, 3), ui::MK_LBUTTON, ui::MK_CONTROL);
    EXPECT_EQ(selection.selection_active, 0);
    // The click must not send anything to the host either.
    EXPECT_EQ(line_->take(), "");
}

// ------------------------------------------------------------ paste --

class Paste : public Select {};

TEST_F(Paste, LineEndsGoOutAsCarriageReturns) {
    const struct {
        const char* clip;
        const char* sent;
    } cases[] = {
        {"A\r\nB", "A\rB"},
        {"one\ntwo\n", "one\rtwo\r"},  // the clipboard gives CR LF for a lone LF
        {"tab\there", "tab\there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        ui::set_clipboard_text(c.clip);
        ASSERT_TRUE(ui::test::user_menu(w, CMD_PASTE));
        ui::pump_for(20);
        EXPECT_EQ(line_->take(), c.sent);
    }
}

TEST_F(Paste, WhatArrivesWhileThePasteGoesOutIsShownByThePaste) {
    // The polling timer is stopped (as the command stops it): only the paste
    // itself can show what the host sends meanwhile.
    stop_poll_timer(w);
    line_->send("ECHO");
    // Waits until the bytes are in the receive queue, so that they are sure to be there when the
    // paste starts.
    ASSERT_TRUE(wait_for([] { return port_pending() == 4; }));
    ui::set_clipboard_text("echo");
    ASSERT_TRUE(ui::test::user_menu(w, CMD_PASTE));
    // Checked straight after the command, with no pumping in between that could have shown the
    // text some other way.
    EXPECT_EQ(row_text(0), "ECHO");
    EXPECT_EQ(line_->take(), "echo");
}

TEST_F(Paste, ReceptionGoesOnAfterAPaste) {
    ui::set_clipboard_text("ls\r\n");
    ASSERT_TRUE(ui::test::user_menu(w, CMD_PASTE));
    ASSERT_EQ(line_->take(), "ls\r");
    line_->send("file1  file2\r\n");
    // The command stops the polling timer while it sends; this text can appear only if polling is
    // running again afterwards.
    EXPECT_TRUE(wait_for([] { return row_text(0) == "file1  file2"; }, 1000));
}

TEST_F(Paste, ARightClickWithoutASelectionPastesTheClipboard) {
    // Without text to paste, the click must neither send anything nor put up a message.
    ui::test::user_mouse(w, ui::MouseEvent::RButtonDown, cell_point(2, 2));
    ui::pump_for(20);
    EXPECT_EQ(line_->take(), "");  // nothing on the clipboard: nothing happens
    EXPECT_TRUE(ui::test::boxes().empty());

    ui::set_clipboard_text("date\r\n");
    ui::test::user_mouse(w, ui::MouseEvent::RButtonDown, cell_point(2, 2));
    ui::pump_for(20);
    EXPECT_EQ(line_->take(), "date\r");
}

TEST_F(Paste, PasteIsGrayedWithoutAPort) {
    ui::set_clipboard_text("x");
    // The clipboard still has text, so the closed port alone is the reason for the graying;
    // user_menu returns false for an item that cannot be chosen.
    close_port();
    EXPECT_FALSE(ui::test::user_menu(w, CMD_PASTE));
}

TEST_F(Paste, ClearEmptiesTheClipboard) {
    ui::set_clipboard_text("x");
    ASSERT_TRUE(ui::test::user_menu(w, CMD_CLEAR));
    EXPECT_FALSE(ui::clipboard_has_text());
}

TEST_F(Paste, TheFirstWordIsTakenInCapitals) {
    const struct {
        const char* clip;
        const char* word;
    } cases[] = {
        {"readme.txt  1234 bytes", "README.TXT"},
        {"tar.gz\r\nnext", "TAR.GZ"},
        {" leading", ""},
        {"caf\xe9.txt", "CAF"},  // a byte from 0x80 up ends the word
    };
    // A blank, a line end or a byte from 0x80 up ends the word, but a dot does not. A leading
    // blank ends it at once, which gives an empty word.
    for (const auto& c : cases) {
        ui::set_clipboard_text(c.clip);
        char buf[16] = {};
        clipboard_first_word(w, buf, sizeof buf);
        EXPECT_STREQ(buf, c.word);
    }
    ui::set_clipboard_text("averyveryverylongfilename");
    // Eight bytes hold seven characters and the terminator, hence AVERYVE.
    char buf[8] = {};
    clipboard_first_word(w, buf, sizeof buf);
    EXPECT_STREQ(buf, "AVERYVE");  // never past the caller's buffer
}

// ------------------------------------------------------------ drop target --

TEST_F(Select, TheDropTargetSitsInTheCornerAwayFromThePress) {
    const ui::Rect client{0, 0, 800, 480};
    // The target is 48 pixels square, on the bottom edge and 2 pixels in from the side: its right
    // edge is 800 - 2 = 798 and its left 798 - 48 = 750. For a press at the lower right it moves
    // to the left side, from 2 to 50.
    EXPECT_EQ(drop_target_rect(client, {10, 10}), (ui::Rect{750, 432, 798, 480}));
    EXPECT_EQ(drop_target_rect(client, {760, 450}), (ui::Rect{2, 432, 50, 480}));
}

TEST_F(Select, DraggingTheSelectionOntoTheTargetCopiesIt) {
    host("zmodem.zip");
    select(0, 0, 0, 9);
    ASSERT_EQ(selection.selection_active, 1);
    // Worked out before the drag begins, from the press that the selection recorded.
    const ui::Rect target = drop_target_rect(ui::client_rect(w), selection.press);
    const ui::Point on_target{target.left + 20, target.top + 20};
    // Ctrl with the right button starts the drag; without Ctrl the press would copy at once and
    // the target would not be tested.
    drag(cell_point(0, 3), on_target, ui::MK_RBUTTON, ui::MK_CONTROL);
    EXPECT_EQ(ui::clipboard_text(), "zmodem.zip");
    EXPECT_EQ(selection.selection_active, 0);
}

TEST_F(Select, ReleasingOutsideTheTargetCopiesNothing) {
    host("zmodem.zip");
    select(0, 0, 0, 9);
    drag(cell_point(0, 3), cell_point(5, 5), ui::MK_RBUTTON, ui::MK_CONTROL);
    EXPECT_FALSE(ui::clipboard_has_text());
    // A drag that misses leaves the selection in place, so the user can try again.
    EXPECT_EQ(selection.selection_active, 1);
}

TEST_F(Select, TheTargetIsDrawnWhileTheDragLasts) {
    host("zmodem.zip");
    select(0, 0, 0, 9);
    const ui::Rect target = drop_target_rect(ui::client_rect(w), selection.press);
    std::uint32_t frame = 0, inside = 0;
    int step = 0;
    // The press below does not return until the drag ends, so a timer has to look at the screen
    // and release the button meanwhile. `id` is captured by reference because it gets its value
    // only when set_timer_proc returns, before the first tick uses it.
    int id = ui::set_timer_proc(5, [&] {
        const gdi::Image& img = ui::dc(w)->image();
        if (step == 0) {
            // The first sample is on the left edge, where the frame is drawn; the second is 3
            // pixels in from both edges, past the frame.
            frame = img.at(target.left, target.top + 20);
            inside = img.at(target.left + 3, target.top + 3);
        }
        // Sampling and releasing take separate ticks, so the pixels are read while the drag is
        // still going on. The release point is outside the target, and the timer is removed in the
        // same tick.
        if (step == 1) ui::test::user_mouse(w, ui::MouseEvent::RButtonUp, cell_point(5, 5), 0);
        if (step == 1) ui::kill_timer_proc(id);
        ++step;
    });
    ui::test::user_mouse(w, ui::MouseEvent::RButtonDown, cell_point(0, 2), ui::MK_CONTROL);
    EXPECT_EQ(frame, 0xFF0000u);   // red: the pointer is not over it
    EXPECT_EQ(inside, 0xC0C0C0u);  // light grey
}

}  // namespace
}  // namespace apptest
