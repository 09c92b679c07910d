// File > Open... and File > Save as..., driven through their dialogs as a
// user would, on a main window with the program's menu.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/resources.h"
#include "app/session_commands.h"
#include "config/session_fixture.h"
#include "platform/dialog.h"

namespace {

// Runs the Open and Save as commands against real dialogs, with a script acting as the user, and
// checks what they leave in the session, the window, the port and the directory. A script is
// registered first, because the command does not return until its dialog has closed; values seen
// in the dialog are copied out for checking afterwards. The main window's handler records posted
// commands and scrolls, and a hook counts title updates. SaveTest builds on the same fixture with
// the port already open. A test using the same dialog again clears the old scripts before
// registering the next.
constexpr int LOAD_PATH = 3401, LOAD_LIST = 3402, FILE_NAME = 2303;

// Keeps what reaches the main window instead of acting on it, so a follow-up such as dialing can
// be checked without happening. Horizontal scrolls are ignored.
struct MainHandler : ui::WindowHandler {
    std::vector<int> commands;
    std::vector<int> vscrolls;
    void on_command(ui::Window*, int id) override { commands.push_back(id); }
    void on_scroll(ui::Window*, ui::Bar bar, int code, int) override {
        if (bar == ui::Bar::Vertical) vscrolls.push_back(code);
    }
};

// What the session code asks of the application.
struct Calls {
    int titles = 0;
};
// The hook's lambda captures nothing, so it reaches the running test's counters through this
// pointer. It is null outside SetUp and TearDown.
Calls* g_calls = nullptr;

class DialogTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // A fixed display size keeps the window size tests independent of the machine, above all
        // the tall window, which grows to what the display allows.
        ui::set_virtual_display(1024, 768);
        ui::WindowOptions o;
        o.caption = "Norlek";
        o.menu = app::load_menu(app::MENU_MAIN);
        w = ui::create_window(&handler, o);
        ASSERT_NE(w, nullptr);
        ui::show_window(w, ui::SizeKind::Restored);
        ASSERT_EQ(create_fonts(w), 1);
        g_calls = &calls;
        session_hooks.set_window_title = [](ui::Window*) { ++g_calls->titles; };
    }
    void TearDown() override {
        // The display state is reset while its window still exists, and the base fixture is taken
        // down last, in reverse of SetUp.
        display.reset();
        ui::destroy_window(w);
        g_calls = nullptr;
        SessionTest::TearDown();
    }

    // Chooses `name` in the Open list (Ok), after looking at the list.
    void choose(const std::string& name) {
        // Must be called before cmd_open_session, since this only registers the script. The list
        // and path are stored in the fixture because the dialog is gone when the command returns.
        ui::test::drive_dialog(340, [this, name](ui::Dialog& d) {
            list = items(d);
            path = d.text(LOAD_PATH);
            int i = d.find_string(LOAD_LIST, name);
            // A failed ASSERT leaves the script, not the test, so a missing name means that
            // nothing is selected and Ok is not pressed.
            ASSERT_GE(i, 0) << name;
            d.user_select(LOAD_LIST, i);
            d.user_click(ui::IDOK);
        });
    }
    static std::vector<std::string> items(ui::Dialog& d) {
        std::vector<std::string> v;
        for (int i = 0; i < d.count(LOAD_LIST); ++i) v.push_back(d.item_text(LOAD_LIST, i));
        return v;
    }
    std::vector<int> posted() {
        // Posted commands wait in the queue until messages are dispatched. The result holds all
        // commands since the window handler was made, as nothing clears it between calls.
        ui::pump_for(20);
        return handler.commands;
    }
    MainHandler handler;
    ui::Window* w = nullptr;
    Calls calls;
    std::vector<std::string> list;
    std::string path;
};

// ------------------------------------------------------------------ Open --

TEST_F(DialogTest, OpenListsSessionFilesAndDirectoriesAndAppliesTheChoice) {
    // Each key has its check below: the port opens, the baud rate reaches the line, the single
    // phone number posts the dial command, and download_confirm=no takes the check mark off.
    dir.write("work.vt", "name=Work\nport=1\nbaud=9600\nphone=5551234\ndownload_confirm=no\n");
    dir.write("OTHER.VT", "name=Other\n");
    dir.write("notes.txt", "not a session\n");
    dir.write("sub/inner.vt", "name=Inner\n");
    std::string text = "left over";
    // Text on the screen and a set check mark give the load something to undo; on a fresh window
    // the later checks would pass without any clearing.
    term_input(w, reinterpret_cast<std::uint8_t*>(text.data()), static_cast<int>(text.size()));
    ui::menu_check(w, app::CMD_DOWNLOAD_CONFIRM, true);

    choose("work.vt");
    cmd_open_session(w);

    EXPECT_EQ(ui::test::dialogs_opened(), std::vector<int>{340});
    // Directories come before files, notes.txt is left out, and the extension matches in either
    // letter case.
    EXPECT_EQ(list, (std::vector<std::string>{"[..]", "[sub]", "OTHER.VT", "work.vt"}));
    EXPECT_EQ(path, dosfile::current_dir());
    EXPECT_EQ(session.session_file, "work.vt");
    EXPECT_EQ(session.name, "Work");
    EXPECT_EQ(port_open, 1);
    EXPECT_EQ(line->settings().baud_rate, 9600u);
    EXPECT_TRUE(ui::menu_enabled(w, app::CMD_DIAL)) << "the port's items come on";
    EXPECT_FALSE(ui::menu_checked(w, app::CMD_DOWNLOAD_CONFIRM));
    EXPECT_EQ(calls.titles, 1);
    EXPECT_EQ(screen_row_utf8(0), "") << "the screen is cleared";
    EXPECT_EQ(term.cursor_row, 0);
    EXPECT_EQ(term.cursor_col, 0);
    EXPECT_EQ(term.screen_rows, 24);
    // Dialing is posted to the window rather than done inside the command, so it shows up once the
    // queue has been pumped.
    EXPECT_EQ(posted(), std::vector<int>{app::CMD_DIAL});
    EXPECT_TRUE(ui::test::boxes().empty());
}

TEST_F(DialogTest, OpenCancelledChangesNothing) {
    dir.write("work.vt", "name=Work\n");
    // A name that is not in the file shows that cancelling neither loads the choice nor resets the
    // session.
    session.name = "Current";
    ui::test::drive_dialog(340, [](ui::Dialog& d) { d.user_click(ui::IDCANCEL); });
    cmd_open_session(w);
    EXPECT_EQ(session.name, "Current");
    EXPECT_EQ(port_open, 0);
    EXPECT_EQ(calls.titles, 0);
    EXPECT_TRUE(posted().empty());
}

TEST_F(DialogTest, OpenWithNothingSelectedStaysInTheList) {
    dir.write("work.vt", "name=Work\n");
    bool still_open = false;
    ui::test::drive_dialog(340, [&](ui::Dialog& d) {
        d.user_click(ui::IDOK);
        // Has to be read inside the script, right after the click, while the dialog can still be
        // open. The double click then ends it, so the command can return.
        still_open = d.shown();
        d.user_double_click(LOAD_LIST, d.find_string(LOAD_LIST, "work.vt"));
    });
    cmd_open_session(w);
    EXPECT_TRUE(still_open);
    EXPECT_EQ(session.name, "Work");
}

TEST_F(DialogTest, DirectoriesAreEnteredAndLeftUpToTheRoot) {
    dir.write("sub/inner.vt", "name=Inner\n");
    dir.write("sub/deeper/x.txt", "");
    std::vector<std::string> in_sub, back_up, at_root;
    std::string sub_path, root_path;
    // Both ways into a directory are used, a double click and a selection with Ok, and each must
    // refill the list in the same dialog instead of closing it.
    ui::test::drive_dialog(340, [&](ui::Dialog& d) {
        d.user_double_click(LOAD_LIST, d.find_string(LOAD_LIST, "[sub]"));
        in_sub = items(d);
        sub_path = d.text(LOAD_PATH);
        d.user_double_click(LOAD_LIST, d.find_string(LOAD_LIST, "[..]"));
        back_up = items(d);
        // "Open" on a directory enters it too.
        d.user_select(LOAD_LIST, d.find_string(LOAD_LIST, "[sub]"));
        d.user_click(ui::IDOK);
        d.user_double_click(LOAD_LIST, d.find_string(LOAD_LIST, "inner.vt"));
    });
    cmd_open_session(w);
    EXPECT_EQ(in_sub, (std::vector<std::string>{"[..]", "[deeper]", "inner.vt"}));
    EXPECT_EQ(sub_path, dir.path() + "/sub");
    EXPECT_EQ(back_up, (std::vector<std::string>{"[..]", "[sub]"}));
    EXPECT_EQ(session.session_file, "inner.vt");
    EXPECT_EQ(session.name, "Inner");
    // Loading the file leaves the process in the directory the list had reached, so session_file
    // can hold the bare name inner.vt.
    EXPECT_EQ(dosfile::current_dir(), dir.path() + "/sub") << "the list's directory became the current one";

    // Up and up: the root has no "..", and ".." there does nothing.
    ui::test::clear_drivers();
    ui::test::drive_dialog(340, [&](ui::Dialog& d) {
        // The limit of 64 steps stops the test from looping forever if the root should still offer
        // a parent entry.
        for (int guard = 0; guard < 64 && d.find_string(LOAD_LIST, "[..]") >= 0; ++guard)
            d.user_double_click(LOAD_LIST, d.find_string(LOAD_LIST, "[..]"));
        root_path = d.text(LOAD_PATH);
        at_root = items(d);
        d.user_click(ui::IDCANCEL);
    });
    cmd_open_session(w);
    EXPECT_EQ(root_path, "/");
    // The entry is missing at the root, while [tmp] shows that the listing itself was filled. This
    // expects a /tmp directory on the machine.
    EXPECT_EQ(std::count(at_root.begin(), at_root.end(), "[..]"), 0);
    EXPECT_NE(std::find(at_root.begin(), at_root.end(), "[tmp]"), at_root.end());
    EXPECT_EQ(session.session_file, "../") << "a cancelled list keeps the last directory chosen";
    EXPECT_EQ(session.name, "Inner");
}

// From the keyboard alone: every listing starts at its first entry, so Down
// goes to the second and Enter opens it, in the first directory and in one
// just entered.
TEST_F(DialogTest, DownAndEnterOpenTheEntryBelowTheFirstOfEveryListing) {
    dir.write("a.vt", "name=A\n");
    dir.write("b.vt", "name=B\n");
    dir.write("sub/one.vt", "name=One\n");
    dir.write("sub/two.vt", "name=Two\n");
    std::vector<std::string> top, in_sub;
    ui::test::drive_dialog(340, [&](ui::Dialog& d) {
        top = items(d);
        EXPECT_EQ(d.focus(), LOAD_LIST);
        // The list has the focus but no selection. The first Down therefore moves from an
        // unselected first entry to the second one, not onto the first.
        EXPECT_EQ(d.cur_sel(LOAD_LIST), -1) << "nothing chosen yet";
        ui::test::user_key(d.window(), ui::VK_DOWN);  // [sub], below [..]
        ui::test::user_key(d.window(), ui::VK_RETURN);
        in_sub = items(d);
        EXPECT_EQ(d.cur_sel(LOAD_LIST), -1);
        ui::test::user_key(d.window(), ui::VK_DOWN);
        ui::test::user_key(d.window(), ui::VK_RETURN);
        // Closes the dialog if Enter did not, since the command would otherwise wait for it
        // without end and the test would hang rather than fail.
        if (d.shown()) d.user_click(ui::IDCANCEL);
    });
    cmd_open_session(w);
    ASSERT_EQ(top, (std::vector<std::string>{"[..]", "[sub]", "a.vt", "b.vt"}));
    ASSERT_EQ(in_sub, (std::vector<std::string>{"[..]", "one.vt", "two.vt"}));
    EXPECT_EQ(session.name, "One");

    ui::test::clear_drivers();
    // The second dialog starts in sub, where the first one ended. Two Downs go from [..] past
    // one.vt to two.vt.
    ui::test::drive_dialog(340, [&](ui::Dialog& d) {
        ui::test::user_key(d.window(), ui::VK_DOWN);
        ui::test::user_key(d.window(), ui::VK_DOWN);
        ui::test::user_key(d.window(), ui::VK_RETURN);
        if (d.shown()) d.user_click(ui::IDCANCEL);
    });
    cmd_open_session(w);
    EXPECT_EQ(session.name, "Two");
}

TEST_F(DialogTest, AFileThatDoesNotOpenIsReported) {
    std::string victim = dir.write("gone.vt", "name=Gone\n");
    ui::test::drive_dialog(340, [&](ui::Dialog& d) {
        d.user_select(LOAD_LIST, d.find_string(LOAD_LIST, "gone.vt"));
        // The file goes after the list was filled and the entry selected, so the choice is valid
        // in the dialog and the failure comes from opening the file.
        std::filesystem::remove(victim);
        d.user_click(ui::IDOK);
    });
    // Switched on beforehand so that the last check can tell an untouched menu from one the failed
    // load has changed.
    ui::menu_enable(w, app::CMD_SAVE_AS, true);
    cmd_open_session(w);
    ASSERT_EQ(box_texts(), std::vector<std::string>{"Unable to open config file!"});
    EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
    EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONEXCLAMATION);
    EXPECT_EQ(session.name, "");
    EXPECT_TRUE(ui::menu_enabled(w, app::CMD_SAVE_AS)) << "the menu is left alone";
}

TEST_F(DialogTest, AnUnavailablePortIsWarnedAboutAndTheFileLoadedAnyway) {
    settings.com[2] = "mem:no-such-line";
    // COM1 is opened first, so the test also shows that loading a session for another port lets go
    // of the old one even though the new one cannot be opened.
    session.port = 1;
    ASSERT_EQ(open_port(w), 1);
    ui::menu_enable(w, app::CMD_DIAL, true);
    dir.write("two.vt", "name=Two\nport=2\n");
    choose("two.vt");
    cmd_open_session(w);
    auto texts = box_texts();
    // The warning comes from the check made before loading. The attempt to open the port during
    // the load adds at least one more box, whose text is not compared here.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Warning: Requested COM Port Unavailable!");
    EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
    EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONEXCLAMATION);
    EXPECT_EQ(session.name, "Two");
    EXPECT_EQ(session.port, 2);
    EXPECT_EQ(port_open, 0);
    EXPECT_FALSE(ui::menu_enabled(w, app::CMD_DIAL)) << "no port, no dialing";
}

TEST_F(DialogTest, DroppingALiveCallIsAskedFirst) {
    dir.write("next.vt", "name=Next\n");
    // The question needs an open port with carrier and some phone list. All three are set up here;
    // later steps replace the list with a phone book and then take the carrier away.
    session.port = 1;
    ASSERT_EQ(open_port(w), 1);
    line->set_carrier(true);
    ASSERT_EQ(phone_list_create(), 1);
    phone_list_set("555", 0);
    session.phone_count = 1;

    // Answers are queued ahead because the box is answered while the command is running. With No
    // the command ends before the file list appears, which the empty dialogs_opened below
    // confirms.
    ui::test::answer_boxes({ui::IDNO});
    cmd_open_session(w);
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "OK to Drop Current Session?");
    EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
    EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONQUESTION | ui::MB_YESNO);
    EXPECT_EQ(ui::test::beeps(), 1);
    EXPECT_TRUE(ui::test::dialogs_opened().empty());

    ui::test::clear_boxes();
    ui::test::answer_boxes({ui::IDYES});
    choose("next.vt");
    cmd_open_session(w);
    EXPECT_EQ(session.name, "Next");

    // A phone book counts as a phone list; without carrier nothing is asked.
    ui::test::clear_boxes();
    // The session just loaded has no numbers of its own, so the question now depends on the phone
    // book setting alone.
    settings.phone_book = "book.txt";
    cmd_open_session(w);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"OK to Drop Current Session?"});
    line->set_carrier(false);
    ui::test::clear_boxes();
    cmd_open_session(w);
    EXPECT_TRUE(ui::test::boxes().empty());
}

// One row for the parameterised test: a description, the text of the session file, and the command
// ids the window should receive after loading it.
struct FollowUp {
    const char* what;
    const char* file;
    std::vector<int> posted;
};

// GoogleTest finds this by its name and prints the description in a failure instead of the raw
// bytes of the struct.
void PrintTo(const FollowUp& c, std::ostream* os) { *os << c.what; }

class OpenFollowUp : public DialogTest, public ::testing::WithParamInterface<FollowUp> {};

TEST_P(OpenFollowUp, IsPosted) {
    dir.write("s.vt", GetParam().file);
    choose("s.vt");
    cmd_open_session(w);
    EXPECT_EQ(posted(), GetParam().posted);
}

// Phone numbers go before a login: the first row has both, yet a single 4000 is posted. Without
// numbers, a login is started when dial_on_load=yes is present as well; either key alone posts
// nothing.
const FollowUp kFollowUps[] = {
    {"one number: dial", "phone=1\nlogin=a.scr\ndial_on_load=yes\n", {4000}},
    {"two numbers: choose", "phone=1\nphone=2\n", {4030}},
    {"a login dialled on load", "login=a.scr\ndial_on_load=yes\n", {4010}},
    {"a login without dialling on load", "login=a.scr\n", {}},
    {"dialling on load without a login", "dial_on_load=yes\n", {}},
};
INSTANTIATE_TEST_SUITE_P(Open, OpenFollowUp, ::testing::ValuesIn(kFollowUps));

TEST_F(DialogTest, WindowFollowsTheSessionsCharsetFontAndHeight) {
    dir.write("ibm.vt", "charset=IBM\n");
    dir.write("small.vt", "charset=DEC\nfont_size=SMALL\n");
    dir.write("large.vt", "charset=DEC\n");
    dir.write("tall.vt", "win_height=tall\n");
    // The window shows exactly the screen's cells in the cell size in force.
    auto fits = [&] {
        // Compares the client area, without frame or menu, so any strip left over or cut off makes
        // this false. Rows and cell size are read at each call, because every load may change
        // them.
        const ui::Rect c = ui::client_rect(w);
        return c.height() == term.screen_rows * row_height() && c.width() == term.screen_cols * col_width();
    };
    // Loads one file after another into the same window. The order of the calls matters, as each
    // step checks the change from the state the previous file left.
    auto open = [&](const char* file) {
        ui::test::clear_drivers();
        choose(file);
        cmd_open_session(w);
    };
    // Looks at the first character set slot alone, as a sign of which DEC font size is in use.
    auto small_slots = [] { return font_of(term.gset_font[0]) == display.fonts.vtascii_small; };

    open("ibm.vt");
    // The IBM set is drawn in the system font, so the cell width comes from that font and not from
    // the DEC fonts' base or small width.
    EXPECT_EQ(display.cur_char_width, SYSTEM_FONT_WIDTH);
    EXPECT_EQ(term.screen_rows, 24);
    EXPECT_TRUE(fits());

    open("small.vt");
    EXPECT_EQ(term.small_font, 1);
    EXPECT_TRUE(small_slots());
    EXPECT_EQ(display.cur_char_width, display.small_char_width);
    EXPECT_TRUE(fits());

    // The font size alone.
    open("large.vt");
    EXPECT_EQ(term.small_font, 0);
    EXPECT_FALSE(small_slots());
    EXPECT_EQ(display.cur_char_width, display.base_char_width);
    EXPECT_TRUE(fits());
    open("small.vt");
    EXPECT_EQ(session.requested_small_font, 1);
    EXPECT_TRUE(small_slots());
    EXPECT_TRUE(fits());

    // Small DEC, another set, large DEC: the DEC fonts come back large.
    open("ibm.vt");
    // The small size was last in force two files ago. Going through IBM must not leave the small
    // DEC fonts in the slots when a file without font_size is loaded.
    open("large.vt");
    EXPECT_FALSE(small_slots());
    EXPECT_EQ(display.cur_char_width, display.base_char_width);
    EXPECT_TRUE(fits());

    // From DEC in 132 columns to another set: 80 columns, and 132-column mode ends.
    set_columns(w, 1);
    // Confirms the starting state; without it the checks after the next load would pass even if
    // the window had never been wide.
    ASSERT_EQ(term.wide_mode, 1);
    open("ibm.vt");
    EXPECT_EQ(term.wide_mode, 0);
    EXPECT_EQ(term.screen_cols, 80);
    EXPECT_TRUE(fits());

    // A tall window, as tall as the display allows.
    open("tall.vt");
    EXPECT_EQ(display.height_mode, 2);
    // The exact count depends on the font height, so the test gives bounds: more than the normal
    // 24 rows, and fewer than 60 on the 768 pixel high display.
    EXPECT_GT(term.screen_rows, 24);
    EXPECT_LT(term.screen_rows, 60);
    EXPECT_TRUE(fits());
    open("large.vt");
    EXPECT_EQ(display.height_mode, 0);
    EXPECT_EQ(term.screen_rows, 24);
    EXPECT_TRUE(fits());

    // Nothing changed: the window is left as it is, unless it is maximized.
    const ui::Rect r = ui::window_rect(w);
    // Seven extra pixels make the window a wrong size on purpose. If it is still wrong after the
    // same file is loaded again, the load did not resize it.
    ui::set_window_pos(w, r.left, r.top, r.width(), r.height() + 7);
    open("large.vt");
    EXPECT_FALSE(fits());
    // Just the flag is set, the window itself is not maximized. That is enough to make the load
    // fit the window although no setting has changed.
    display.window_maximized = 1;
    open("large.vt");
    EXPECT_TRUE(fits());
    display.window_maximized = 0;
}

TEST_F(DialogTest, InverseScreenAndColoursAreApplied) {
    dir.write("inv.vt", "screen=inverse\nforecolor=RED\nbackcolor=BLUE\n");
    choose("inv.vt");
    cmd_open_session(w);
    EXPECT_EQ(term.reverse_screen, 1);
    // The file asks for red on blue. Inverse swaps the drawing colours, giving a blue foreground
    // of 0, 0, 255, while fg_name keeps the name from the file.
    EXPECT_EQ(display.fg_colour, gdi::rgb(0, 0, 255)) << "the colours trade places";
    EXPECT_EQ(display.bg_colour, gdi::rgb(255, 0, 0));
    EXPECT_EQ(display.fg_name, "RED");
}

TEST_F(DialogTest, OpenReturnsTheViewToTheLiveScreen) {
    dir.write("s.vt", "name=s\n");
    // A view position of 30 is scrolled back, so loading has to send SB_BOTTOM to the window. At
    // 50 the view already shows the live screen and no scroll is sent.
    term.view_pos = 30;
    choose("s.vt");
    cmd_open_session(w);
    EXPECT_EQ(handler.vscrolls, std::vector<int>{ui::SB_BOTTOM});

    handler.vscrolls.clear();
    term.view_pos = 50;
    ui::test::clear_drivers();
    choose("s.vt");
    cmd_open_session(w);
    EXPECT_TRUE(handler.vscrolls.empty());
}

// --------------------------------------------------------------- Save as --

class SaveTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Saving reads the settings from the open port and writes no file without one, so every
        // save test starts with COM1 open.
        session.port = 1;
        ASSERT_EQ(open_port(w), 1);
    }
    // Types `name` into Save as and presses Ok; returns what the dialog showed.
    std::string save_as(const std::string& name) {
        std::string shown;
        // The initial file name and the title are read before typing replaces the name, and are
        // copied out because the dialog is closed when SAVECFG returns.
        ui::test::drive_dialog(110, [&](ui::Dialog& d) {
            shown = d.text(FILE_NAME);
            caption = ui::title(d.window());
            d.user_type(FILE_NAME, name);
            d.user_click(ui::IDOK);
        });
        // The result is 1 for a cancelled or failed save too, so tests have to look at the files
        // and the message boxes to tell the outcomes apart.
        result = SAVECFG(w);
        return shown;
    }
    std::string caption;
    int result = -1;
};

TEST_F(SaveTest, ShowsTheCurrentFileInUpperCaseAndWritesTheSession) {
    session.session_file = "work.vt";
    session.name = "Work";
    std::string shown = save_as("mysess");
    // Upper case is for display: session_file holds work.vt until the save, and then takes the
    // typed name in upper case with its extension.
    EXPECT_EQ(shown, "WORK.VT");
    EXPECT_EQ(caption, "Save Norlek Configuration");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(session.session_file, "MYSESS.VT");
    ASSERT_TRUE(std::filesystem::exists(dir / "MYSESS.VT"));
    std::string text = read_file(dir / "MYSESS.VT");
    // The first line is 11 characters long, 9 for name=Work and 2 for the carriage return and line
    // feed that end it.
    EXPECT_EQ(text.substr(0, 11), "name=Work\r\n");
    EXPECT_EQ(calls.titles, 1);
    EXPECT_FALSE(dosfile::exists("MYSESS.KM")) << "no key map to save";
    EXPECT_TRUE(ui::test::boxes().empty());
}

// One row for the naming test: what the user types, and the file name the session should have
// afterwards.
struct SaveName {
    const char* typed;
    const char* file;
};

class SaveNames : public SaveTest, public ::testing::WithParamInterface<SaveName> {};

TEST_P(SaveNames, GetTheExtensionVt) {
    // Needed by the sub/deep.txt row, since saving does not create missing directories.
    std::filesystem::create_directories(dir / "sub");
    save_as(GetParam().typed);
    EXPECT_EQ(session.session_file, GetParam().file);
    // This lookup ignores letter case: SUB/DEEP.VT is found although the directory was created as
    // sub.
    EXPECT_TRUE(dosfile::exists(GetParam().file)) << GetParam().file;
}

// The name is cut at its first dot, so a.b.c becomes A.VT, and then gets the extension. The last
// row types 40 digits and keeps 32 of them before .VT is added.
const SaveName kSaveNames[] = {
    {"x", "X.VT"},
    {"my.cfg", "MY.VT"},
    {"a.b.c", "A.VT"},
    {"trail.", "TRAIL.VT"},
    {"sub/deep.txt", "SUB/DEEP.VT"},
    {"0123456789012345678901234567890123456789", "01234567890123456789012345678901.VT"},
};
INSTANTIATE_TEST_SUITE_P(Save, SaveNames, ::testing::ValuesIn(kSaveNames));

TEST_F(SaveTest, ANameInADirectoryIsWrittenThereWhateverTheCase) {
    std::filesystem::create_directories(dir / "sub");
    save_as("sub/deep.txt");
    // Checked with the exact spelling on disk: the existing directory keeps its lower case and is
    // used, while the new file gets the upper case name.
    EXPECT_TRUE(std::filesystem::exists(dir / "sub/DEEP.VT"));
}

TEST_F(SaveTest, AnEmptyNameIsRefusedAndTheDialogStays) {
    int boxes_before_retry = -1;
    ui::test::drive_dialog(110, [&](ui::Dialog& d) {
        d.user_type(FILE_NAME, "");
        d.user_click(ui::IDOK);
        // A name starting with a blank counts as no name and is refused in the same way as an
        // empty one.
        d.user_type(FILE_NAME, " lead");
        d.user_click(ui::IDOK);
        // Counted before the valid name is typed, which proves that both refusals came from this
        // one dialog while it stayed open.
        boxes_before_retry = static_cast<int>(ui::test::boxes().size());
        d.user_type(FILE_NAME, "good");
        d.user_click(ui::IDOK);
    });
    EXPECT_EQ(SAVECFG(w), 1);
    EXPECT_EQ(boxes_before_retry, 2);
    EXPECT_EQ(box_texts(), (std::vector<std::string>{"No Filename Specified", "No Filename Specified"}));
    EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
    EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONEXCLAMATION);
    EXPECT_TRUE(std::filesystem::exists(dir / "GOOD.VT"));
}

TEST_F(SaveTest, SavingNeedsAnOpenPort) {
    // Undoes the open_port of SetUp. The dialog still appears and takes the name, but reading the
    // port settings fails before any file or title is touched.
    close_port();
    save_as("noport");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"GetCommState Error!"});
    EXPECT_EQ(ui::test::boxes()[0].caption, "NRK");
    EXPECT_FALSE(dosfile::exists("NOPORT.VT"));
    EXPECT_EQ(calls.titles, 0);
}

TEST_F(SaveTest, AFileThatCannotBeCreatedIsReported) {
    // The directory nodir does not exist, so creating the file fails. The title is not updated, as
    // the zero count below shows.
    save_as("nodir/x");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"File Not Opened!"});
    EXPECT_EQ(ui::test::boxes()[0].caption, "NRK");
    EXPECT_EQ(calls.titles, 0);
}

TEST_F(SaveTest, CancelWritesNothing) {
    ui::test::drive_dialog(110, [](ui::Dialog& d) {
        d.user_type(FILE_NAME, "never");
        d.user_click(ui::IDCANCEL);
    });
    EXPECT_EQ(SAVECFG(w), 1);
    EXPECT_FALSE(dosfile::exists("NEVER.VT"));
}

TEST_F(SaveTest, APreviousSessionsKeyMapIsCarriedIntoTheNewFile) {
    dir.write("first.vt", "name=First\nkeymap=first.km\n");
    // This file has no keymap line, which is the point of the test: loading it leaves the first
    // session's map and its file name in place.
    dir.write("second.vt", "name=Second\n");
    // The number before the equals sign is the key code in hexadecimal, so 70 fills
    // key_defs[0x70].
    dir.write("first.km", "70=from the map\n");
    choose("first.vt");
    cmd_open_session(w);
    EXPECT_STREQ(keyboard.key_defs[0x70], "from the map");
    ui::test::clear_drivers();
    choose("second.vt");
    cmd_open_session(w);
    EXPECT_EQ(session.keymap_file, "first.km");
    ui::test::clear_drivers();
    save_as("second");
    // The file of that name, whatever its letter case, is written over.
    EXPECT_FALSE(std::filesystem::exists(dir / "SECOND.VT"));
    auto lines = lines_of(read_file(dir / "second.vt"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "keymap=first.km");
    EXPECT_STREQ(keyboard.key_defs[0x70], "from the map") << "the second session kept the map";
    // Saving the session saves its key map too, with the definitions in force.
    std::strcpy(keyboard.key_defs[0x71], "added");
    ui::test::clear_drivers();
    save_as("second");
    EXPECT_EQ(read_file(dir / "first.km"), "70=from the map\n71=added\n");
}

TEST_F(SaveTest, ASessionFromElsewhereCannotHaveSaveAsEmptyAFileOfTheUsers) {
    dir.write("notes.txt", "first line\nsecond line\nthird line\n");
    // The session names an ordinary text file as its key map. Saving would write the map to that
    // name and lose the text, so the save must look at what the file holds first.
    dir.write("gift.vt", "name=Gift\nkeymap=notes.txt\n");
    choose("gift.vt");
    cmd_open_session(w);
    ui::test::clear_drivers();
    // Drops anything reported during the load, so the comparison below covers the boxes of the
    // save alone.
    ui::test::clear_boxes();
    save_as("mine");
    EXPECT_EQ(read_file(dir / "notes.txt"), "first line\nsecond line\nthird line\n");
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Key map not saved: notes.txt is not a key map file."});
    // The session itself is saved as asked.
    EXPECT_EQ(lines_of(read_file(dir / "MINE.VT")).back(), "keymap=notes.txt");
}

TEST_F(SaveTest, SaveAsFromTheMenuCommand) {
    ui::test::drive_dialog(110, [&](ui::Dialog& d) {
        d.user_type(FILE_NAME, "menu");
        d.user_click(ui::IDOK);
    });
    // The other tests call SAVECFG directly; this one goes through the menu command and checks
    // that it leads to the same dialog, 110, and to a written file.
    cmd_save_session(w);
    EXPECT_EQ(ui::test::dialogs_opened(), std::vector<int>{110});
    EXPECT_TRUE(dosfile::exists("MENU.VT"));
}

}  // namespace
