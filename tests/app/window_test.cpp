// The main window: closing, scrolling through the history, the menu's state
// and the commands of the File and Transfer menus.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/resources.h"
#include "app/selection.h"
#include "app/vtwndproc.h"
#include "app_fixture.h"
#include "comm/dialer.h"
#include "comm/port.h"
#include "config/session.h"
#include "keyboard/keyboard.h"
#include "display/display.h"
#include "platform/dialog.h"

namespace apptest {
namespace {

using namespace app;

// These tests start the program themselves, because some first write a session file or change the
// state between several starts. `Scrolling` does it in its `SetUp` instead.
class MainWindow : public AppTest {};

// ------------------------------------------------------------ closing --

TEST_F(MainWindow, ClosingWhileTheHoldKeyHoldsTheHostDoesNothing) {
    ASSERT_TRUE(start());
    // The flag is set directly in the global keyboard state, without pressing the key. It is put
    // back at the end because a close is ignored for as long as it is set.
    keyboard.hold_active = 1;
    ui::test::user_close(w);
    ui::pump_for(50);
    EXPECT_TRUE(ui::is_window(w));
    EXPECT_EQ(port_open, 1);
    keyboard.hold_active = 0;
}

TEST_F(MainWindow, ClosingAsksOnlyWhileACallIsUp) {
    // The question needs a carrier and also a sign of a dialled call: either a last number or at
    // least one entry in the phone list. A carrier alone closes without asking, as the second case
    // shows, and so does a number without a carrier, as in the first.
    const struct Case {
        const char* what;
        bool carrier;
        const char* number;
        int phones;
        int answer;
        bool asked, closed;
    } cases[] = {
        {"no carrier", false, "5551234", 1, ui::IDYES, false, true},
        {"carrier, no number, no list", true, "", 0, ui::IDYES, false, true},
        {"carrier and a number, yes", true, "5551234", 0, ui::IDYES, true, true},
        {"carrier and a number, no", true, "5551234", 0, ui::IDNO, true, false},
        {"carrier and a phone list, no", true, "", 1, ui::IDNO, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start());
        line_->set_carrier(c.carrier);
        // Gives the program time to notice the new carrier state before the close is tried.
        ui::pump_for(20);
        dialer.last_number = c.number;
        session.phone_count = c.phones;
        ui::test::reset();  // no answers left over from the cases before
        // An answer is queued even where no question is expected. Such an unused answer is what
        // the reset above has to clear in the next pass.
        ui::test::answer_boxes({c.answer});
        const int beeps = ui::test::beeps();
        ui::test::user_close(w);
        ui::pump_for(20);
        if (c.asked) {
            ASSERT_EQ(ui::test::boxes().size(), 1u);
            EXPECT_EQ(ui::test::boxes()[0].text, "You have a live phone connection!\r\nDo you still want to exit?");
            EXPECT_EQ(ui::test::boxes()[0].caption, "Exit Norlek");
            EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONQUESTION | ui::MB_YESNO);
            // The question comes with exactly one beep.
            EXPECT_EQ(ui::test::beeps(), beeps + 1);
        } else {
            EXPECT_TRUE(ui::test::boxes().empty());
        }
        EXPECT_EQ(ui::is_window(w), !c.closed);
        if (c.closed) {
            // The line is hung up: DTR dropped and the port closed.
            EXPECT_FALSE(line_->opened());
            EXPECT_FALSE(line_->dtr());
            EXPECT_EQ(port_open, 0);
        } else {
            EXPECT_TRUE(line_->opened());
        }
        stop();
        dialer.reset();
        // A new line under the same name, so that the next case does not inherit this one's
        // carrier or its closed state.
        line_ = serial::mem::create("app");
    }
}

TEST_F(MainWindow, TheSystemEndingAsksOnlyWhileACallIsUp) {
    ASSERT_TRUE(start());
    // Called directly because the answer to the system is the return value. Without a carrier it
    // is true and no question is needed.
    EXPECT_TRUE(main_window_procedure().on_query_end_session(w));
    EXPECT_EQ(port_open, 0);  // closed, the answer being yes

    // The yes above has closed the port, so the second half needs a fresh start.
    stop();
    ASSERT_TRUE(start());
    line_->set_carrier(true);
    ui::pump_for(20);
    dialer.last_number = "5551234";
    ui::test::answer_boxes({ui::IDNO});
    // Answering No refuses the end of the session, and the port has to stay open with it.
    EXPECT_FALSE(main_window_procedure().on_query_end_session(w));
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "OK to End Session?");
    EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
    EXPECT_EQ(port_open, 1);
    dialer.reset();
}

// ------------------------------------------------------------ scrolling --

class Scrolling : public AppTest {
protected:
    // Builds the history that each scrolling test counts on. With 50 lines above a 24-row screen,
    // `view_pos` is 50 at the bottom and 0 at the oldest line.
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(start());
        // 74 numbered lines: 50 in the history, the last 24 on the screen.
        std::string text;
        for (int i = 0; i < 74; ++i) text += "\r\n" + std::to_string(i);
        // Drops the line break in front of the first number. The text then starts on the first row
        // and ends without a break, so "73" stays on the last row and exactly 50 lines have
        // scrolled off.
        host(text.substr(2));
    }
    // Sends one scroll bar action and handles it before returning, so the caller can check the
    // position at once. The position matters only for the thumb codes.
    void scroll(int code, int pos = 0) {
        ui::test::user_scroll(w, ui::Bar::Vertical, code, pos);
        ui::pump_once();
    }
};

TEST_F(Scrolling, TheScrollBarWalksThroughTheHistory) {
    ASSERT_EQ(row_text(23), "73");
    // Each step starts where the one before ended. From 50 a line up gives 49, and pages of 24
    // give 25 and 1; the next page is cut short at 0 without a beep, because the view still moved.
    // Further steps up beep. At the bottom a line down beeps but a page down stays silent.
    const struct Step {
        int code, pos;
        int view_pos;
        int beeps;
    } steps[] = {
        {ui::SB_LINEUP, 0, 49, 0},  {ui::SB_PAGEUP, 0, 25, 0},   {ui::SB_PAGEUP, 0, 1, 0},
        {ui::SB_PAGEUP, 0, 0, 0},   {ui::SB_PAGEUP, 0, 0, 1},    {ui::SB_LINEUP, 0, 0, 1},
        {ui::SB_LINEDOWN, 0, 1, 0}, {ui::SB_PAGEDOWN, 0, 25, 0}, {ui::SB_BOTTOM, 0, 50, 0},
        {ui::SB_LINEDOWN, 0, 50, 1}, {ui::SB_PAGEDOWN, 0, 50, 0}, {ui::SB_TOP, 0, 0, 0},
        {ui::SB_THUMBPOSITION, 30, 30, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "code " << s.code << " to " << s.view_pos);
        const int beeps = ui::test::beeps();
        scroll(s.code, s.pos);
        EXPECT_EQ(term.view_pos, s.view_pos);
        EXPECT_EQ(ui::scroll_pos(w, ui::Bar::Vertical), s.view_pos);
        EXPECT_EQ(ui::test::beeps() - beeps, s.beeps);
        // With all 24 rows on view the offset into the screen stays 0, however far back the
        // history is scrolled.
        EXPECT_EQ(term.view_top, 0);
    }
}

TEST_F(Scrolling, AWindowShorterThanTheScreenScrollsThroughTheHiddenRowsToo) {
    // Ten rows on view: the screen keeps 24, the window shows its bottom.
    const ui::Rect r = ui::window_rect(w);
    // What the window needs besides its rows, measured from the current size. Adding ten row
    // heights to it gives a window that shows exactly ten rows, whatever the font.
    const int overhead = r.height() - 24 * row_height();
    ui::set_window_pos(w, r.left, r.top, r.width(), overhead + 10 * row_height());
    ui::pump_for(50);
    ASSERT_EQ(term.view_rows, 10);
    ASSERT_EQ(term.hidden_rows, 14);
    // The bottom is now 50 history lines plus the 14 hidden rows, 24 - 10, which makes 64.
    EXPECT_EQ(term.view_pos, 64);
    EXPECT_EQ(ui::scroll_pos(w, ui::Bar::Vertical), 64);

    scroll(ui::SB_LINEUP);
    EXPECT_EQ(term.view_pos, 63);
    // At 63 the view starts on screen row 63 - 50 = 13, so it is still inside the screen and has
    // not reached the history.
    EXPECT_EQ(term.view_top, 13);
    // Screen rows above the window are not history: reading goes on.
    line_->send("x");
    EXPECT_TRUE(wait_for([] { return port_pending() == 0; }, 500));

    // Only one line is left below, so the page is cut short at 64.
    scroll(ui::SB_PAGEDOWN);
    EXPECT_EQ(term.view_pos, 64);
    const int beeps = ui::test::beeps();
    scroll(ui::SB_LINEDOWN);
    EXPECT_EQ(ui::test::beeps(), beeps + 1);
    scroll(ui::SB_TOP);
    scroll(ui::SB_BOTTOM);
    EXPECT_EQ(term.view_pos, 64);
    // Going to the top and back must restore both values: position 64 and the first visible screen
    // row 14.
    EXPECT_EQ(term.view_top, 14);
}

TEST_F(Scrolling, TheClickThatActivatesTheWindowIsSwallowed) {
    // Reports an activation by mouse straight to the window procedure. The first scroll action
    // after it is spent on the activating click, and the second one moves from 50 to 49.
    main_window_procedure().on_activate(w, true, true);
    scroll(ui::SB_LINEUP);
    EXPECT_EQ(term.view_pos, 50);  // only armed again
    scroll(ui::SB_LINEUP);
    EXPECT_EQ(term.view_pos, 49);
}

TEST_F(Scrolling, HorizontalScrollingStaysInItsRange) {
    int lo = 0, hi = 0;
    ui::scroll_range(w, ui::Bar::Horizontal, lo, hi);
    // The range depends on the window's size, so it is read instead of assumed. It must exceed 10
    // because a page to the right moves by 10 and should not be cut short here.
    ASSERT_GT(hi, 10);
    ui::test::user_scroll(w, ui::Bar::Horizontal, ui::SB_LINELEFT);
    ui::pump_once();
    EXPECT_EQ(term.view_left, 0);
    ui::test::user_scroll(w, ui::Bar::Horizontal, ui::SB_PAGERIGHT);
    ui::pump_once();
    EXPECT_EQ(term.view_left, 10);
    // On a horizontal bar the bottom and top codes mean the right and left ends.
    ui::test::user_scroll(w, ui::Bar::Horizontal, ui::SB_BOTTOM);
    ui::pump_once();
    EXPECT_EQ(term.view_left, hi);
    // A step beyond the right end must leave the view where it is.
    ui::test::user_scroll(w, ui::Bar::Horizontal, ui::SB_LINERIGHT);
    ui::pump_once();
    EXPECT_EQ(term.view_left, hi);
    EXPECT_EQ(ui::scroll_pos(w, ui::Bar::Horizontal), hi);
    ui::test::user_scroll(w, ui::Bar::Horizontal, ui::SB_TOP);
    ui::pump_once();
    EXPECT_EQ(term.view_left, 0);
}

// ------------------------------------------------------------ menu --

TEST_F(MainWindow, EditItemsFollowTheSelectionThePortAndTheClipboard) {
    ASSERT_TRUE(start());
    ui::empty_clipboard();
    // Opening the menu is what brings its items up to date, so it is repeated after each change
    // before the states are read.
    ui::open_menu(w);
    EXPECT_FALSE(ui::menu_enabled(w, CMD_COPY));
    EXPECT_FALSE(ui::menu_enabled(w, CMD_PASTE));
    EXPECT_FALSE(ui::menu_enabled(w, CMD_CLEAR));

    ui::set_clipboard_text("ls");
    ui::open_menu(w);
    EXPECT_TRUE(ui::menu_enabled(w, CMD_PASTE));
    EXPECT_TRUE(ui::menu_enabled(w, CMD_CLEAR));

    // Paste and Clear need an open port as well as the clipboard text, which is still there at
    // this point.
    close_port();
    ui::open_menu(w);
    EXPECT_FALSE(ui::menu_enabled(w, CMD_PASTE));
    EXPECT_FALSE(ui::menu_enabled(w, CMD_CLEAR));

    // The port is still closed here, which shows that Copy depends on the selection and not on the
    // line.
    selection.selection_active = 1;
    ui::open_menu(w);
    EXPECT_TRUE(ui::menu_enabled(w, CMD_COPY));
    selection.reset();
}

TEST_F(MainWindow, DownloadConfirmTogglesItsMarkAndTheSettingTogether) {
    ASSERT_TRUE(start());
    // The starting value is fixed first, so that two clicks must lead through 0 back to 1, with
    // the mark following each time.
    ASSERT_EQ(session.download_confirm, 1);
    ASSERT_TRUE(ui::test::user_menu(w, CMD_DOWNLOAD_CONFIRM));
    EXPECT_EQ(session.download_confirm, 0);
    EXPECT_FALSE(ui::menu_checked(w, CMD_DOWNLOAD_CONFIRM));
    ASSERT_TRUE(ui::test::user_menu(w, CMD_DOWNLOAD_CONFIRM));
    EXPECT_EQ(session.download_confirm, 1);
    EXPECT_TRUE(ui::menu_checked(w, CMD_DOWNLOAD_CONFIRM));
}

TEST_F(MainWindow, CommandsAreRefusedWithABeepWhileTheHostIsHeld) {
    ASSERT_TRUE(start());
    keyboard.hold_active = 1;
    const int beeps = ui::test::beeps();
    // Handed straight to the procedure, so it is the command handler that must refuse, whatever
    // state the menu shows. The unchanged setting proves that the beep replaced the command.
    main_window_procedure().on_command(w, CMD_DOWNLOAD_CONFIRM);
    EXPECT_EQ(ui::test::beeps(), beeps + 1);
    EXPECT_EQ(session.download_confirm, 1);
    keyboard.hold_active = 0;
}

// The setup dialogs that exist: the serial port's stops reception while it is
// up, the key maps' leave it running.
TEST_F(MainWindow, SetupCommandsOpenTheirDialogs) {
    ASSERT_TRUE(start());
    const struct {
        int command, dialog;
        bool receives;
    } cases[] = {{CMD_SETUP_PORT, 320, false}, {CMD_KEYMAP_MAIN, 510, true}, {CMD_KEYMAP_KEYPADS, 520, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ui::test::reset();
        // The sequences move the cursor home and clear the screen, so that the text after them
        // lands on row 0 in each pass.
        line_->send("\x1b[H\x1b[2Jwhile up");
        bool shown = false;
        ui::test::drive_dialog(c.dialog, [&](ui::Dialog& d) {
            // Let the polling timer tick a few times while the dialog is up.
            ui::pump_for(250);
            // Sampled while the dialog is still open, since reception goes on after it closes and
            // the text would then be there in either case.
            shown = row_text(0) == "while up";
            d.user_escape();
        });
        ASSERT_TRUE(ui::test::user_menu(w, c.command));
        ui::pump_for(20);
        EXPECT_EQ(ui::test::dialogs_opened(), std::vector<int>{c.dialog});
        EXPECT_EQ(shown, c.receives);
        // Afterwards reception goes on in every case.
        EXPECT_TRUE(wait_for([] { return row_text(0) == "while up"; }, 500));
    }
}

TEST_F(MainWindow, TheAboutBoxNamesTheProgramAndClosesWithOk) {
    ASSERT_TRUE(start());
    // A known place and size leave room for the box on every side, so its centre can be compared
    // with the window's.
    ui::set_window_pos(w, 100, 60, 900, 560);
    ui::pump_for(20);
    std::vector<std::string> texts;
    ui::Rect box;
    // Starts with a dummy entry, so the empty list expected below can only come from the dialog's
    // own check for cut-off labels.
    std::vector<int> cut{-2};
    ui::test::drive_dialog(120, [&](ui::Dialog& d) {
        texts.push_back(d.text(ui::IDOK));
        box = ui::window_rect(d.window());
        cut = d.cut_labels();
        d.user_click(ui::IDOK);
    });
    ASSERT_TRUE(ui::test::user_menu(w, CMD_ABOUT));
    ui::pump_for(20);
    ASSERT_EQ(ui::test::dialogs_opened(), std::vector<int>{120});
    EXPECT_EQ(texts, std::vector<std::string>{"Ok"});
    EXPECT_EQ(cut, std::vector<int>{});
    // Centred over the main window (give or take its frame), not over its menu bar.
    const ui::Rect main = ui::window_rect(w);
    EXPECT_NEAR((box.left + box.right) / 2, (main.left + main.right) / 2, 16);
    EXPECT_NEAR((box.top + box.bottom) / 2, (main.top + main.bottom) / 2, 16);
    EXPECT_GT(box.top, main.top + 100);
}

TEST_F(MainWindow, AHardResetReadsTheSessionFileAgainAndSetsTheTitle) {
    dir_.write("lab.vt", "name=Lab VAX\r\nport=1\r\n");
    ASSERT_TRUE(start("lab.vt"));
    // Changes the name only in memory and shows it in the title. The title can return to "Lab VAX"
    // only if the reset reads the session file again.
    session.name = "changed";
    set_window_title(w);
    ASSERT_EQ(ui::title(w), "Norlek - changed");
    // ESC c is the terminal's hard reset. The literal is split because c is a hex digit and would
    // otherwise become part of the \x1b escape.
    line_->send("\x1b" "c");
    EXPECT_TRUE(wait_for([&] { return ui::title(w) == "Norlek - Lab VAX"; }, 1000)) << ui::title(w);
    EXPECT_EQ(port_open, 1);
}

TEST_F(MainWindow, TheLogFileGetsWhatTheHostSends) {
    dir_.write("lab.vt", "port=1\r\n");
    ASSERT_TRUE(start("lab.vt"));
    ASSERT_TRUE(ui::test::user_menu(w, CMD_LOG_FILE));
    ASSERT_TRUE(ui::menu_checked(w, CMD_LOG_FILE));
    line_->send("logged\r\n\x1b[1mbytes");
    // The last word on the screen shows that all the bytes have been handled, so the log can be
    // closed without losing the end.
    ASSERT_TRUE(wait_for([] { return row_text(1) == "bytes"; }));
    ASSERT_TRUE(ui::test::user_menu(w, CMD_LOG_FILE));  // closes it
    // The log lies beside the session file and takes its name from it: lab.vt gives LAB.L00. It
    // must hold the raw bytes, line ends and escape sequences included, so it is read in binary
    // mode.
    std::ifstream in(dir_ / "LAB.L00", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "logged\r\n\x1b[1mbytes");
}

TEST_F(MainWindow, CommandsAreRefusedWhileALoginScriptRuns) {
    ASSERT_TRUE(start());
    // Pretends that a script is running by way of the global hook. It is removed right after the
    // command, because commands would be refused for as long as it answers true.
    keyboard_hooks.script_running = [] { return true; };
    const int beeps = ui::test::beeps();
    main_window_procedure().on_command(w, CMD_DOWNLOAD_CONFIRM);
    keyboard_hooks.script_running = nullptr;
    EXPECT_EQ(ui::test::beeps(), beeps + 1);
    EXPECT_EQ(session.download_confirm, 1);
}

TEST_F(MainWindow, TheTitleNamesTheSessionOrItsFile) {
    ASSERT_TRUE(start());
    // The session's name wins over its file, the file name is used only when there is no name, and
    // with neither the title is the bare program name.
    const struct {
        const char* name;
        const char* file;
        const char* title;
    } cases[] = {
        {"", "", "Norlek"},
        {"", "HOST.VT", "Norlek - HOST.VT"},
        {"Lab VAX", "HOST.VT", "Norlek - Lab VAX"},
        {"Lab VAX", "", "Norlek - Lab VAX"},
    };
    for (const auto& c : cases) {
        session.name = c.name;
        session.session_file = c.file;
        set_window_title(w);
        EXPECT_EQ(ui::title(w), c.title);
    }
}

}  // namespace
}  // namespace apptest
