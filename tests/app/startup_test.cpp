// Start-up: the session file of the command line or "default.vt", the
// window, the logo, the port and the first command.
#include <gtest/gtest.h>

#include "app/resources.h"
#include "app/vtwndproc.h"
#include "app_fixture.h"
#include "comm/port.h"
#include "config/session.h"
#include "display/display.h"
#include "settings/settings.h"

namespace apptest {
namespace {

using namespace app;

// Looks at the state the program is in once start() returns: the session loaded, the title, the
// port, the window's size and the messages shown. What start-up reads has to be in place
// beforehand, so tests write session files to dir_ and change ini_ before calling start(). The
// logo holds start() up, so the tests that end it set a timer first and act from there. The last
// two tests close the window themselves and then clear w, which would otherwise point to a window
// that is gone.
class Startup : public AppTest {};

TEST_F(Startup, WithoutCommandLineOrDefaultVtTheBuiltInSettingsStay) {
    ASSERT_TRUE(start());
    EXPECT_EQ(session.session_file, "");
    EXPECT_EQ(ui::title(w), "Norlek");
    EXPECT_EQ(port_open, 1);  // COM1 of the built-in session
    EXPECT_TRUE(ui::test::boxes().empty());
}

TEST_F(Startup, DefaultVtInTheCurrentDirectoryIsLoaded) {
    dir_.write("default.vt", "name=Lab VAX\r\nport=1\r\n");
    ASSERT_TRUE(start());
    EXPECT_EQ(session.session_file, "DEFAULT.VT");
    EXPECT_EQ(ui::title(w), "Norlek - Lab VAX");
}

TEST_F(Startup, TheCommandLineNamesTheSessionFileInAnyLetterCase) {
    dir_.write("lab.vt", "port=1\r\n");
    ASSERT_TRUE(start("Lab.vt"));
    // The name is kept as DOS would have it, and the file found all the same.
    EXPECT_EQ(session.session_file, "LAB.VT");
    // The file has no name= line, so the title falls back to the file's own name.
    EXPECT_EQ(ui::title(w), "Norlek - LAB.VT");
}

TEST_F(Startup, ASessionFileThatDoesNotOpenIsPassedOverSilently) {
    ASSERT_TRUE(start("nothere.vt"));
    EXPECT_TRUE(ui::test::boxes().empty());
    EXPECT_EQ(port_open, 1);
}

TEST_F(Startup, AnUnavailablePortIsReportedAndItsItemsStayGrayed) {
    dir_.write("two.vt", "port=2\r\n");
    // The second argument adds settings: COM2 is mapped to a device path that does not exist, so
    // opening it fails.
    ASSERT_TRUE(start("two.vt", "com2=/nonexistent/tty\n"));
    // More boxes may follow the port warning. Only the first is examined, and it must be there
    // before it is read.
    ASSERT_GE(ui::test::boxes().size(), 2u);
    EXPECT_EQ(ui::test::boxes()[0].text, "Warning: Requested COM port is unavailable!");
    EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
    // The mask keeps the icon bits of the flags and drops the low four, which choose the buttons.
    EXPECT_EQ(ui::test::boxes()[0].flags & 0xF0, ui::MB_ICONEXCLAMATION);
    EXPECT_EQ(port_open, 0);
    // The menu is opened first, so that the items are read in the state a user would see.
    ui::open_menu(w);
    EXPECT_FALSE(ui::menu_enabled(w, CMD_HANGUP));
    EXPECT_FALSE(ui::menu_enabled(w, CMD_PASTE));
}

TEST_F(Startup, DownloadConfirmStartsChecked) {
    ASSERT_TRUE(start());
    EXPECT_TRUE(ui::menu_checked(w, CMD_DOWNLOAD_CONFIRM));
}

TEST_F(Startup, TheWindowHas24RowsOf80ColumnsAndTheLiveScreenAtTheBottomOfTheHistory) {
    ASSERT_TRUE(start());
    const int cw = display.cur_char_width, ch = display.cur_line_height;
    const ui::Rect r = ui::window_rect(w);
    // The window is sized from the inside out: 80 character cells, then the vertical scroll bar
    // and a frame on both sides. The height adds up caption, menu, horizontal scroll bar and
    // frames in the same way.
    EXPECT_EQ(r.width(), 2 * ui::system_metric(ui::SM_CXFRAME) + 80 * cw + ui::system_metric(ui::SM_CXVSCROLL));
    EXPECT_EQ(r.height(), ui::system_metric(ui::SM_CYCAPTION) + 24 * ch + ui::system_metric(ui::SM_CYMENU) +
                              ui::system_metric(ui::SM_CYHSCROLL) + 2 * ui::system_metric(ui::SM_CYFRAME));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    // 50 is the lowest position of the scroll bar, where the live screen is. view_pos must agree
    // with it.
    EXPECT_EQ(ui::scroll_pos(w, ui::Bar::Vertical), 50);
    EXPECT_EQ(term.view_pos, 50);
    EXPECT_EQ(term.screen_rows, 24);
}

TEST_F(Startup, AKeyDuringTheLogoEndsItAndGoesNoFurther) {
    // hello=on turns the logo on. The settings are read during start(), so they are replaced
    // before it.
    ini_ = "[Norlek]\nhello=on\nselect_on_load=no\ncom1=mem:app\n";
    // The key comes while the logo waits; the port is opened only after it.
    int id = ui::set_timer_proc(300, [&] { ui::test::user_key(shell.main_window, 'A'); });
    const std::uint32_t t0 = ui::tick_ms();
    ASSERT_TRUE(start());
    ui::kill_timer_proc(id);
    const std::uint32_t took = ui::tick_ms() - t0;
    EXPECT_LT(took, 2500u) << "the logo waited its full time";
    // The key is sent after about 300 ms, so an earlier return would mean the logo had not waited
    // at all.
    EXPECT_GE(took, 300u);
    // Typed without a port, the key would have beeped.
    ui::pump_for(200);
    EXPECT_EQ(ui::test::beeps(), 0);
    // The key was used up by the logo: once the port is open, it must not turn up on the line
    // either.
    EXPECT_EQ(line_->take(), "");
}

TEST_F(Startup, AClickDuringTheLogoEndsIt) {
    ini_ = "[Norlek]\nhello=on\nselect_on_load=no\ncom1=mem:app\n";
    int id = ui::set_timer_proc(300, [&] { ui::test::user_mouse(shell.main_window, ui::MouseEvent::LButtonDown, {40, 40}); });
    const std::uint32_t t0 = ui::tick_ms();
    ASSERT_TRUE(start());
    ui::kill_timer_proc(id);
    EXPECT_LT(ui::tick_ms() - t0, 2500u);
}

TEST_F(Startup, TheLogoIsShownWhileItWaits) {
    ini_ = "[Norlek]\nhello=on\nselect_on_load=no\ncom1=mem:app\n";
    const gdi::Image logo = load_bitmap("logo");
    ASSERT_EQ(logo.width, 500);
    ASSERT_EQ(logo.height, 300);
    bool matched = false;
    int id = ui::set_timer_proc(200, [&] {
        ui::Window* mw = shell.main_window;
        // A tick may come before the window or the logo is there. It then does nothing and leaves
        // the comparison to a later tick.
        if (!mw || !shell.logo_on_show) return;
        const gdi::Image shown = ui::test::grab_client(mw);
        // The logo is drawn 30 pixels from the left and 10 from the top, so its point (250, 60)
        // appears at (280, 70). The width of 530 is that margin plus the logo's 500.
        matched = shown.width >= 530 && shown.at(30 + 250, 10 + 60) == logo.at(250, 60) &&
                  shown.at(30 + 10, 10 + 290) == logo.at(10, 290);
        // Ends the logo once it has been compared, so that start() can go on.
        ui::test::user_key(mw, ui::VK_ESCAPE);
    });
    ASSERT_TRUE(start());
    ui::kill_timer_proc(id);
    EXPECT_TRUE(matched);
}

TEST_F(Startup, SelectOnLoadBringsUpTheOpenDialogOnlyWithoutACommandLine) {
    ini_ = "[Norlek]\nhello=off\nselect_on_load=yes\ncom1=mem:app\n";
    ASSERT_TRUE(start());
    ui::pump_for(50);
    EXPECT_EQ(ui::test::dialogs_opened(), std::vector<int>{340});
    stop();

    // "default.vt" loaded: the command line is still empty.
    ui::test::reset();
    dir_.write("default.vt", "name=Lab\r\n");
    ASSERT_TRUE(start());
    ui::pump_for(50);
    EXPECT_EQ(ui::test::dialogs_opened(), std::vector<int>{340});
    stop();

    // Clears the record of opened dialogs. The same file is then named on the command line, and
    // that alone keeps the open dialog away.
    ui::test::reset();
    ASSERT_TRUE(start("default.vt"));
    ui::pump_for(50);
    EXPECT_TRUE(ui::test::dialogs_opened().empty());
}

TEST_F(Startup, ATallSessionOnASmallDisplayGetsTheRowsThatFitAndIsCentred) {
    // Set before start(), because the font and the window's size are worked out from the display
    // during start-up.
    ui::set_virtual_display(640, 480);
    dir_.write("tall.vt", "win_height=tall\r\n");
    ASSERT_TRUE(start("tall.vt"));
    const int ch = display.cur_line_height;
    ASSERT_EQ(ch, 14);  // the font a 640 x 480 display gets
    const int overhead = ui::system_metric(ui::SM_CYCAPTION) + ui::system_metric(ui::SM_CYMENU) +
                         ui::system_metric(ui::SM_CYHSCROLL) + 2 * ui::system_metric(ui::SM_CYFRAME);
    // Finds the largest row count whose window is strictly lower than the display. If the overhead
    // were 60, 30 rows of 14 would make exactly 480 and be refused, leaving 29.
    int rows = 60;
    while (overhead + rows * ch >= 480) --rows;
    ASSERT_GT(rows, 24);
    EXPECT_EQ(term.screen_rows, rows);
    const ui::Rect r = ui::window_rect(w);
    EXPECT_EQ(r.height(), overhead + rows * ch);
    EXPECT_EQ(r.top, (480 - r.height()) / 2);
    EXPECT_EQ(r.left, 10);
    // Puts the larger display back for the tests that run after this one.
    ui::set_virtual_display(1024, 768);
}

TEST_F(Startup, ASessionInInverseVideoExchangesTheColours) {
    dir_.write("inv.vt", "screen=inverse\r\n");
    ASSERT_TRUE(start("inv.vt"));
    EXPECT_EQ(term.reverse_screen, 1);
    // Black on white is the built-in pair, so inverse video gives white on black.
    EXPECT_EQ(display.fg_colour, gdi::rgb(255, 255, 255));
    EXPECT_EQ(display.bg_colour, gdi::rgb(0, 0, 0));
}

// The automatic first command, by what the session and settings hold.
TEST_F(Startup, FirstCommandFollowsTheSessionAndTheSettings) {
    ASSERT_TRUE(start());
    // The rows set the globals directly and ask first_command for its choice. Stored numbers come
    // before everything else in a named session: two give the list, and one is dialled even with a
    // login script present. Without a command line they are not considered, so two numbers still
    // give CMD_OPEN. A command line starting with a blank counts neither as a named session nor as
    // an empty one.
    struct Case {
        const char* what;
        const char* command_line;
        bool port;
        int phones;
        const char* login;
        int dial_on_load;
        const char* phone_book;
        int select_on_load;
        // The menu command that start-up would carry out, or 0 for none.
        int expected;
    } cases[] = {
        {"two numbers", "a.vt", true, 2, "", 0, "", 1, CMD_NUMBERS},
        {"one number", "a.vt", true, 1, "x.scr", 1, "", 1, CMD_DIAL},
        {"phone book, no login, dial on load", "a.vt", true, 0, "", 1, "book.txt", 1, CMD_NUMBERS},
        {"phone book but a login", "a.vt", true, 0, "x.scr", 1, "book.txt", 1, CMD_LOGIN},
        {"phone book, no dial on load", "a.vt", true, 0, "", 0, "book.txt", 1, 0},
        {"login and dial on load", "a.vt", true, 0, "x.scr", 1, "", 1, CMD_LOGIN},
        {"login without dial on load", "a.vt", true, 0, "x.scr", 0, "", 1, 0},
        {"named, no port, select on load", "a.vt", false, 2, "", 0, "", 1, 0},
        {"blank first character", " a.vt", true, 2, "", 0, "", 1, 0},
        {"no command line, select on load", "", true, 2, "", 1, "", 1, CMD_OPEN},
        {"no command line, no select on load", "", true, 0, "", 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell.command_line = c.command_line;
        port_open = c.port ? 1 : 0;
        session.phone_count = c.phones;
        session.login = c.login;
        session.dial_on_load = c.dial_on_load;
        settings.phone_book = c.phone_book;
        settings.select_on_load = c.select_on_load;
        EXPECT_EQ(first_command(w), c.expected);
    }
    // The rows changed only the flag while the real port stayed open, so the flag is set right
    // again before the program is shut down.
    port_open = 1;
    session.phone_count = 0;
}

TEST_F(Startup, ClosingTheWindowEndsTheMessageLoopWithCodeZero) {
    ASSERT_TRUE(start());
    // message_loop() keeps control until the window is closed, so the close has to come from a
    // timer set beforehand.
    int id = ui::set_timer_proc(50, [&] { ui::test::user_close(w); });
    EXPECT_EQ(message_loop(), 0);
    ui::kill_timer_proc(id);
    EXPECT_FALSE(ui::is_window(w));
    // Closing must release the port on both sides: the program's own flag and the line behind it.
    EXPECT_EQ(port_open, 0);
    EXPECT_FALSE(line_->opened());
    w = nullptr;
}

TEST_F(Startup, FileExitClosesTheWindow) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(ui::test::user_menu(w, CMD_EXIT));
    // The command is carried out through the message queue, so the window may still exist when
    // user_menu returns.
    EXPECT_TRUE(wait_for([&] { return !ui::is_window(w); }));
    // No message loop runs in this test to take the quit message, so it can still be seen as
    // posted.
    EXPECT_TRUE(ui::quit_posted());
    w = nullptr;
}

}  // namespace
}  // namespace apptest
