// The Setup menu's terminal and session dialogs, chosen from the menu of the
// running program and driven as a user would: what each shows, what "Ok",
// "Cancel" and "Reset" change, and what the window does afterwards.
#include <gtest/gtest.h>

#include <cstring>

#include "app/resources.h"
#include "app_fixture.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "platform/dialog.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "term/term.h"

namespace apptest {
namespace {

using namespace app;

// Each test starts the program, brings the terminal to a known state, and calls choose with a
// lambda that plays the user inside one dialog. The lambda copies what the controls show into
// locals of the test, and these are checked after choose returns, together with the globals the
// dialog writes to: term, settings, display, session. start() has to come first, because choose
// sends its menu command to the window w. Tests that start the program once per loop pass end the
// pass with stop(), so the next start() begins afresh.
class SetupMenu : public AppTest {
protected:
    // Chooses `command` with `act` driving the dialog `dialog_id` it opens.
    void choose(int command, int dialog_id, const std::function<void(ui::Dialog&)>& act) {
        // The driver is registered before the menu command is sent, so that it is already waiting
        // when the dialog opens.
        ui::test::drive_dialog(dialog_id, act);
        // A failed ASSERT leaves choose but not the test that called it. The test then goes on
        // with its locals as they were before the dialog.
        ASSERT_TRUE(ui::test::user_menu(w, command));
        ui::pump_for(30);
        // Drops the driver, so that one the dialog did not use up cannot answer a dialog opened
        // later in the same test.
        ui::test::clear_drivers();
    }
    // Takes the texts alone, so that a test can compare the whole list with the one it expects.
    // Captions and flags are read from ui::test::boxes() directly.
    std::vector<std::string> box_texts() const {
        std::vector<std::string> out;
        for (const auto& b : ui::test::boxes()) out.push_back(b.text);
        return out;
    }
};

// ------------------------------------------------------------------ display --

TEST_F(SetupMenu, DisplayShowsTheTerminalAndOkAppliesTheChoices) {
    ASSERT_TRUE(start());
    // Starts from the current setup, so the fields not assigned below keep their values when the
    // whole structure is applied.
    TermSetup s = term_setup();
    s.term_level = LEVEL_VT100;
    // A caret and an M, two plain characters and not a carriage return. The dialog must show them
    // back in the same form.
    std::strcpy(s.answerback, "hello^M");
    s.auto_wrap = 1;
    s.bell_audible = 1;
    s.local_echo = 1;
    s.smooth_scroll = 0;
    term_apply_setup(s);
    // Each flag starts at the opposite of what is expected below, so a driver that never ran fails
    // the checks instead of passing them by default.
    bool vt100 = false, dec = false, normal = false, interpret = false, wrap = false, bell = false, echo = false,
         smooth = true;
    std::string answerback;
    choose(CMD_SETUP_DISPLAY, 310, [&](ui::Dialog& d) {
        // The neighbouring buttons are read too: the group must show VT100 and neither of the
        // other two levels.
        vt100 = d.checked(3003) && !d.checked(3002) && !d.checked(3004);
        dec = d.checked(3006);
        normal = d.checked(3011);
        interpret = d.checked(3014);
        answerback = d.text(3017);
        wrap = d.checked(3019);
        bell = d.checked(3022);
        echo = d.checked(3023);
        smooth = d.checked(3024);
        d.user_click(3004);  // VT52
        d.user_click(3007);  // IBM
        d.user_click(3012);  // Inverse
        d.user_click(3015);  // Display controls
        // This is 41 characters. The 32 that are kept are the 31 up to the space after "than",
        // plus the first "t" of "thirty-two".
        d.user_type(3017, "this answerback is longer than thirty-two");
        d.user_click(3019);  // auto wrap off
        d.user_click(3022);  // bell off
        d.user_click(3024);  // smooth scroll on
        d.user_click(ui::IDOK);
    });
    EXPECT_TRUE(vt100);
    EXPECT_TRUE(dec);
    EXPECT_TRUE(normal);
    EXPECT_TRUE(interpret);
    EXPECT_EQ(answerback, "hello^M");
    EXPECT_TRUE(wrap);
    EXPECT_TRUE(bell);
    EXPECT_TRUE(echo);
    EXPECT_FALSE(smooth);

    EXPECT_EQ(term.term_level, LEVEL_VT52);
    EXPECT_EQ(term.charset_mode, CHARSET_IBM);
    EXPECT_EQ(term.display_controls, 1);
    EXPECT_STREQ(term.answerback, "this answerback is longer than t");  // 32 characters
    EXPECT_EQ(term.auto_wrap, 0);
    EXPECT_EQ(term.bell_audible, 0);
    // Local echo was shown ticked and not clicked, so Ok must carry it over as it was.
    EXPECT_EQ(term.local_echo, 1);
    EXPECT_EQ(term.smooth_scroll, 1);
    // The window follows: inverse screen and the IBM set's font.
    EXPECT_EQ(term.reverse_screen, 1);
    EXPECT_EQ(term.selected_font.face, Face::oem_fixed);

    // Cancel changes nothing.
    choose(CMD_SETUP_DISPLAY, 310, [](ui::Dialog& d) {
        // VT200 and the normal screen, where VT52 and inverse are now in force. Both clicks would
        // change something, so a Cancel that applied them would show up below.
        d.user_click(3002);
        d.user_click(3011);
        d.user_click(ui::IDCANCEL);
    });
    EXPECT_EQ(term.term_level, LEVEL_VT52);
    EXPECT_EQ(term.reverse_screen, 1);
}

// The printer is a file here (NRK.INI's printerport holds 13 characters,
// too few for a test's folder: the setting is made directly).
TEST_F(SetupMenu, DisplayPrinterModes) {
    const std::string printer = dir_ / "printer.out";
    // A row gives the modes in force before the dialog, the clicks, and the state expected after
    // Ok. A click toggles its box, so its effect depends on the starting mode. In the second row
    // the controller is on at first: clicking both boxes ticks "Auto Print" and unticks "Print
    // Ctrl", which leaves auto print on, the controller off and the printer still open.
    const struct Case {
        const char* what;
        bool auto_before, ctrl_before;
        bool auto_click, ctrl_click;  // clicks on "Auto Print" and "Print Ctrl"
        bool auto_after, ctrl_after, open_after;
        // The " [P]" mark goes with auto print alone. While the controller holds the printer the
        // title stays plain.
        const char* title_after;
        bool same_stream;  // the printer stayed open throughout
    } cases[] = {
        {"both checked: controller wins, printer opened once", false, false, true, true, false, true, true, "Norlek", false},
        {"controller handed to auto print", false, true, true, true, true, false, true, "Norlek [P]", true},
        {"auto print on", false, false, true, false, true, false, true, "Norlek [P]", false},
        {"auto print off", true, false, true, false, false, false, false, "Norlek", false},
        {"auto print handed to the controller", true, false, false, true, false, true, true, "Norlek", true},
        {"controller off", false, true, false, true, false, false, false, "Norlek", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start());
        // Set after start(), because it replaces the setting of the running program, and before
        // either mode is turned on, because turning one on opens the printer.
        settings.printer_port = printer;
        if (c.auto_before) auto_print_on(w, true);
        if (c.ctrl_before) printer_controller_on(w);
        // Read once the starting mode is in place. In the two handover rows this is the stream
        // opened for the first mode, and the second mode must take over that same stream.
        const std::FILE* before = term.printer_stream;
        // Forgets boxes from the start and from turning on the first mode, so that the empty list
        // checked below speaks for the dialog alone.
        ui::test::clear_boxes();
        choose(CMD_SETUP_DISPLAY, 310, [&](ui::Dialog& d) {
            if (c.auto_click) d.user_click(3020);
            if (c.ctrl_click) d.user_click(3021);
            d.user_click(ui::IDOK);
        });
        EXPECT_EQ(term.auto_print, c.auto_after ? 1 : 0);
        EXPECT_EQ(term.printer_controller, c.ctrl_after ? 1 : 0);
        EXPECT_EQ(term.printer_open, c.open_after ? 1 : 0);
        EXPECT_EQ(ui::title(w), c.title_after);
        // Checked for the handover rows only. In the others the dialog itself opens or closes the
        // printer, so the stream is expected to differ or does not matter.
        if (c.same_stream) EXPECT_EQ(term.printer_stream, before);
        EXPECT_TRUE(box_texts().empty());  // never "Printer Already Open!"
        stop();
    }
}

// Ticking "Auto Print" is a request that may fail: the mode and the title must both stay as they
// were, and the user is told once.
TEST_F(SetupMenu, DisplayPrinterThatCannotOpenLeavesTheModeOff) {
    ASSERT_TRUE(start());
    // The folders in this path do not exist, so opening the file for writing fails whatever the
    // user's rights are.
    settings.printer_port = dir_ / "no/such/dir/lpt";
    choose(CMD_SETUP_DISPLAY, 310, [](ui::Dialog& d) {
        d.user_click(3020);
        d.user_click(ui::IDOK);
    });
    EXPECT_EQ(term.auto_print, 0);
    EXPECT_EQ(ui::title(w), "Norlek");
    // An ASSERT, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(box_texts().size(), 1u);
    // rfind with position 0 can match at the very start only, so this tests how the message begins
    // and leaves the rest of its text open.
    EXPECT_EQ(box_texts()[0].rfind("Error! Unable to open", 0), 0u);
}

TEST_F(SetupMenu, DisplayResetActsAtOnceAndOkKeepsIt) {
    const std::string printer = dir_ / "printer.out";
    // Both endings expect the same values. Reset has done its work at the click, so Cancel has
    // nothing left to undo, and Ok applies controls that already show the reset state.
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "then Ok" : "then Cancel");
        // The IBM keypad comes from the settings, so that Reset has a value to put back there as
        // well as in the terminal.
        ASSERT_TRUE(start("", "keypad=IBM\n"));
        settings.printer_port = printer;
        // The values set here differ from the ones Reset must restore, for example backspace code
        // 8 against 127. Without that, a field Reset skipped would still pass.
        TermSetup s = term_setup();
        s.term_level = LEVEL_VT100;
        s.auto_wrap = 0;
        s.bell_audible = 0;
        s.local_echo = 1;
        s.smooth_scroll = 1;
        s.keypad_mode = 1;
        s.cursor_key_mode = 1;
        s.backspace_code = 8;
        term_apply_setup(s);
        host("\x1b[4h\x1b[1;4m");  // insert mode, bold underlined text
        auto_print_on(w, true);
        ASSERT_EQ(ui::title(w), "Norlek [P]");
        bool vt200 = false, wrap = false, bell = false, others = true, reset_on = true;
        choose(CMD_SETUP_DISPLAY, 310, [&](ui::Dialog& d) {
            d.user_click(3003);  // VT100 chosen, then Reset
            d.user_click(8);
            // Read inside the dialog, straight after the click: the controls themselves must
            // follow Reset, not only the terminal behind them.
            vt200 = d.checked(3002) && !d.checked(3003);
            wrap = d.checked(3019);
            bell = d.checked(3022);
            others = d.checked(3020) || d.checked(3021) || d.checked(3023) || d.checked(3024);
            // The button turns itself off once used, so this is read after the click on it.
            reset_on = d.enabled(8);
            d.user_click(ok ? ui::IDOK : ui::IDCANCEL);
        });
        EXPECT_TRUE(vt200);
        EXPECT_TRUE(wrap);
        EXPECT_TRUE(bell);
        EXPECT_FALSE(others);
        EXPECT_FALSE(reset_on);
        EXPECT_EQ(term.term_level, LEVEL_VT200);
        EXPECT_EQ(term.auto_wrap, 1);
        EXPECT_EQ(term.bell_audible, 1);
        EXPECT_EQ(term.local_echo, 0);
        EXPECT_EQ(term.smooth_scroll, 0);
        EXPECT_EQ(term.keypad_mode, 0);
        EXPECT_EQ(term.cursor_key_mode, 0);
        EXPECT_EQ(term.backspace_code, 127);
        EXPECT_EQ(settings.keypad_ibm, 0);
        EXPECT_EQ(term.insert_mode, 0);
        EXPECT_EQ(term.sgr_attr, 0);
        // Underlining also lives in the font chosen for the active character set, apart from
        // sgr_attr, so the font has to be reset as well.
        EXPECT_FALSE(term.gset_font[term.gl_set].underline);
        EXPECT_EQ(term.auto_print, 0);
        EXPECT_EQ(term.printer_open, 0);
        EXPECT_EQ(ui::title(w), "Norlek");
        // What is typed next is plain text, not inserted.
        host("AB\rX");
        // The X lands on the A and replaces it. With insert mode still on, the row would read
        // "XAB".
        EXPECT_EQ(row_text(0), "XB");
        stop();
    }
}

// ------------------------------------------------------------------ keyboard --

TEST_F(SetupMenu, KeyboardOkAppliesCancelChangesNothing) {
    ASSERT_TRUE(start());
    bool numeric = false, cursor_normal = false, dec = false, del = false;
    choose(CMD_SETUP_KEYBOARD, 311, [&](ui::Dialog& d) {
        numeric = d.checked(3102);
        cursor_normal = d.checked(3105);
        dec = d.checked(3108);
        del = d.checked(3111);
        // The second button of each pair, so that every one of the four settings would change if
        // the choice were taken.
        d.user_click(3103);
        d.user_click(3106);
        d.user_click(3109);
        d.user_click(3112);
        d.user_click(ui::IDCANCEL);
    });
    EXPECT_TRUE(numeric && cursor_normal && dec && del);
    EXPECT_EQ(term.keypad_mode, 0);
    EXPECT_EQ(term.cursor_key_mode, 0);
    EXPECT_EQ(settings.keypad_ibm, 0);
    EXPECT_EQ(term.backspace_code, 127);

    std::string ok_text;
    choose(CMD_SETUP_KEYBOARD, 311, [&](ui::Dialog& d) {
        ok_text = d.text(ui::IDOK);
        // The same four clicks as before. Only the closing button differs, so the changes below
        // can come from nothing but Ok.
        d.user_click(3103);
        d.user_click(3106);
        d.user_click(3109);
        d.user_click(3112);
        d.user_click(ui::IDOK);
    });
    EXPECT_EQ(ok_text, "OK");
    EXPECT_EQ(term.keypad_mode, 1);
    EXPECT_EQ(term.cursor_key_mode, 1);
    EXPECT_EQ(settings.keypad_ibm, 1);
    EXPECT_EQ(term.backspace_code, 8);
    // The Backspace key now sends BS.
    line_->take();
    // The line was emptied just above, so the last check sees what this key sends and nothing from
    // earlier.
    ui::test::user_key(w, ui::VK_BACK);
    ui::pump_for(20);
    // "\b" is the byte 8, the value backspace_code holds since the dialog.
    EXPECT_EQ(line_->take(), "\b");
}

// ------------------------------------------------------------------ window --

TEST_F(SetupMenu, WindowHeightWidthAndFont) {
    ASSERT_TRUE(start());
    bool normal = false, cols80 = false, font_normal = false;
    choose(CMD_SETUP_WINDOW, 312, [&](ui::Dialog& d) {
        normal = d.checked(3124);
        cols80 = d.checked(3127);
        font_normal = d.checked(3129);
        d.user_click(3125);  // Short
        d.user_click(3128);  // 132 columns
        d.user_click(3130);  // Small
        d.user_click(ui::IDOK);
    });
    EXPECT_TRUE(normal && cols80 && font_normal);
    // The height choices are held as small numbers, 1 for Short and 2 for Tall, while screen_rows
    // holds the rows that result: 12 here.
    EXPECT_EQ(display.height_mode, 1);
    EXPECT_EQ(term.screen_rows, 12);
    EXPECT_EQ(term.wide_mode, 1);
    EXPECT_EQ(term.screen_cols, 132);
    EXPECT_EQ(term.small_font, 1);
    // The window holds 12 rows of the small font.
    EXPECT_EQ(ui::client_rect(w).height() / row_height(), 12);

    // A height chosen and cancelled is kept as asked for, but nothing changes.
    choose(CMD_SETUP_WINDOW, 312, [](ui::Dialog& d) {
        // Choosing a height records its row count at the click, before any button closes the
        // dialog. That is why requested_rows is 24 below while the screen still has 12 rows.
        d.user_click(3124);
        d.user_click(ui::IDCANCEL);
    });
    EXPECT_EQ(display.requested_rows, 24);
    EXPECT_EQ(term.screen_rows, 12);
}

TEST_F(SetupMenu, WindowWithAnotherCharacterSetChangesOnlyTheHeight) {
    ASSERT_TRUE(start());
    TermSetup s = term_setup();
    s.charset_mode = CHARSET_ANSI;
    term_apply_setup(s);
    // The fonts follow the character set in a step of their own, after the setup that changes it.
    apply_charset_fonts(w, 1);
    bool width_font_off = false;
    choose(CMD_SETUP_WINDOW, 312, [&](ui::Dialog& d) {
        width_font_off = !d.enabled(3127) && !d.enabled(3128) && !d.enabled(3129) && !d.enabled(3130);
        // 132 columns is grayed, so this click must have no effect. wide_mode staying 0 after Ok
        // confirms it.
        d.user_click(3128);
        d.user_click(3126);  // Tall
        d.user_click(ui::IDOK);
    });
    EXPECT_TRUE(width_font_off);
    EXPECT_EQ(display.height_mode, 2);
    // The exact number depends on how many rows fit the display, so the test asks only for more
    // than the normal 24.
    EXPECT_GT(term.screen_rows, 24);
    EXPECT_EQ(term.wide_mode, 0);
    EXPECT_EQ(term.small_font, 0);
}

// ------------------------------------------------------------------ colours --

TEST_F(SetupMenu, ColoursAreCheckedBeforeAnyIsTaken) {
    // The fields are checked in the order foreground, background, bold, and the first bad one ends
    // the check with a single box. The last row has three bad names and still gives the foreground
    // message alone. The bad values cover an empty field, an unknown name, two numbers instead of
    // three, and a number above 255. An empty bold field is no error.
    const struct Case {
        const char* fg;
        const char* bg;
        const char* bold;
        const char* message;
    } cases[] = {
        {"", "WHITE", "", "Invalid Foreground Color!"},
        {"PINK", "WHITE", "", "Invalid Foreground Color!"},
        {"255,0", "WHITE", "", "Invalid Foreground Color!"},
        {"BLACK", "0,0,256", "", "Invalid Background Color!"},
        {"BLACK", "", "RED", "Invalid Background Color!"},
        {"BLACK", "WHITE", "ROSE", "Invalid Bold Color!"},
        {"PINK", "PINK", "PINK", "Invalid Foreground Color!"},
    };
    // One start serves all the rows, because a refused Ok must leave BLACK on WHITE in place for
    // the next row to begin from.
    ASSERT_TRUE(start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ui::test::clear_boxes();
        bool still_open = false;
        choose(CMD_SETUP_COLORS, 370, [&](ui::Dialog& d) {
            d.user_type(3704, c.fg);
            d.user_type(3705, c.bg);
            d.user_type(3706, c.bold);
            d.user_click(ui::IDOK);
            // A refused Ok leaves the dialog up for the user to correct the field, so the Cancel
            // that follows is what closes it.
            still_open = d.shown();
            d.user_click(ui::IDCANCEL);
        });
        EXPECT_TRUE(still_open);
        ASSERT_EQ(box_texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
        EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONEXCLAMATION);
        EXPECT_EQ(display.fg_name, "BLACK");
        EXPECT_EQ(display.bg_name, "WHITE");
        EXPECT_EQ(display.bold_colour_set, 0);
    }
}

// Whether the cell at (row, col) shows a pixel of colour c.
bool cell_has(ui::Window* w, int row, int col, gdi::Colour c) {
    // Taken anew at each call, so the result reflects the window as it is now. Let the program
    // paint before calling.
    const gdi::Image img = ui::test::grab_client(w);
    // Packs the colour as red, green, blue from the high byte down, to match the image's pixels:
    // rgb(255, 0, 0) becomes 0xFF0000.
    const std::uint32_t pixel = static_cast<std::uint32_t>(gdi::red_of(c)) << 16 |
                                static_cast<std::uint32_t>(gdi::green_of(c)) << 8 | gdi::blue_of(c);
    // Cells are counted from zero at the client area's top left corner. Cell (0, 1) covers x from
    // col_width() up to, but not including, 2 * col_width().
    for (int y = row * row_height(); y < (row + 1) * row_height(); ++y)
        for (int x = col * col_width(); x < (col + 1) * col_width(); ++x)
            if (img.at(x, y) == pixel) return true;
    return false;
}

TEST_F(SetupMenu, ColoursShowAndTakeEffectFromTheNextRepaint) {
    ASSERT_TRUE(start());
    // Puts one bold letter in the top left cell, where cell_has looks for the bold colour later.
    host("\x1b[1mB\x1b[m");
    ui::pump_for(50);
    std::vector<std::string> names;
    // bold starts as "x" because the field is expected to be empty. An untouched string would
    // otherwise look right.
    std::string fg, bg, bold = "x";
    choose(CMD_SETUP_COLORS, 370, [&](ui::Dialog& d) {
        for (int i = 0; i < d.count(3704); ++i) names.push_back(d.item_text(3704, i));
        fg = d.text(3704);
        bg = d.text(3705);
        bold = d.text(3706);
        d.user_type(3704, "0,0,255");
        d.user_type(3706, "red");
        d.user_click(ui::IDOK);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA", "BROWN", "WHITE"}));
    EXPECT_EQ(fg, "BLACK");
    EXPECT_EQ(bg, "WHITE");
    EXPECT_EQ(bold, "");
    EXPECT_EQ(display.fg_name, "0,0,255");
    // Typed as "red": colour names are accepted in lower case and kept in capitals.
    EXPECT_EQ(display.bold_name, "RED");
    EXPECT_EQ(display.bold_colour_set, 1);
    // The bold B is red now; the window was repainted.
    EXPECT_TRUE(cell_has(w, 0, 0, gdi::rgb(255, 0, 0)));

    // A bold field cleared: bold text in the foreground colour.
    choose(CMD_SETUP_COLORS, 370, [](ui::Dialog& d) {
        d.user_type(3704, "255,0,0");
        d.user_type(3706, "");
        d.user_click(ui::IDOK);
    });
    EXPECT_EQ(display.bold_colour_set, 0);
    EXPECT_EQ(display.fg_colour, gdi::rgb(255, 0, 0));  // three numbers: red
    // With no bold colour of its own, bold text is given a copy of the foreground colour, so the B
    // stays red through the new foreground.
    EXPECT_EQ(display.bold_colour, display.fg_colour);
    EXPECT_TRUE(cell_has(w, 0, 0, gdi::rgb(255, 0, 0)));
}

TEST_F(SetupMenu, ColoursPerCharacterAreChosenInTheColourSetup) {
    ASSERT_TRUE(start());
    ASSERT_EQ(term.cell_colours, 0);
    // Without colours per character, the host's green becomes the foreground of the whole screen,
    // and the name GREEN is what later steps must find unchanged.
    host("\x1b[32mG\x1b[m");
    ui::pump_for(50);
    EXPECT_EQ(display.fg_name, "GREEN") << "the whole screen's colours, as the session has no colors=cell";
    // The steps build on one another, so their order matters: the state one leaves in `after` is
    // the one the next must show in `shown_before`.
    struct Step {
        bool click, ok, shown_before;
        int after;
    } steps[] = {
        {true, false, false, 0},  // ticked, then Cancel: nothing changes
        {true, true, false, 1},   // ticked, Ok: colours per character
        {false, true, true, 1},   // shown ticked; Ok keeps it
        {true, true, true, 0},    // unticked, Ok: the whole screen again
    };
    for (const Step& st : steps) {
        bool shown = !st.shown_before;
        choose(CMD_SETUP_COLORS, 370, [&](ui::Dialog& d) {
            shown = d.checked(3707);
            if (st.click) d.user_click(3707);
            d.user_click(st.ok ? ui::IDOK : ui::IDCANCEL);
        });
        EXPECT_EQ(shown, st.shown_before);
        EXPECT_EQ(term.cell_colours, st.after);
        if (st.after) {
            // From now on the host colours characters and leaves the screen's colours.
            host("\x1b[1;2H\x1b[31mR\x1b[m");
            ui::pump_for(50);
            EXPECT_EQ(display.fg_name, "GREEN");
            // The host's cursor position 1;2 counts from one and cell_has from zero, so the R
            // stands in cell (0, 1).
            EXPECT_TRUE(cell_has(w, 0, 1, gdi::rgb(178, 24, 24))) << "R in the host's red";
            EXPECT_FALSE(cell_has(w, 0, 1, display.fg_colour));
        }
    }
}

// ------------------------------------------------------------------ names --

TEST_F(SetupMenu, NamesProposeAKeyMapAndOkTakesTheFields) {
    // The login name is in small letters here, and the dialog shows it in capitals: names read
    // from a session file are converted.
    dir_.write("WORK.VT", "name=Work\nlogin=work.scr\nprotocol=Y\n");
    ASSERT_TRUE(start("WORK.VT"));
    // Definitions with no file to hold them are what makes the dialog propose a name. It takes the
    // session file's name with another extension, so WORK.VT gives WORK.KM.
    std::strcpy(keyboard.key_defs[112], "hello");  // a key definition without a key map file
    std::string name, login, keymap;
    bool ymodem = false;
    choose(CMD_SETUP_NAMES, 330, [&](ui::Dialog& d) {
        name = d.text(3305);
        login = d.text(3306);
        keymap = d.text(3307);
        ymodem = d.checked(3310) && !d.checked(3312);
        d.user_click(3312);
        d.user_click(ui::IDCANCEL);
    });
    EXPECT_EQ(name, "Work");
    EXPECT_EQ(login, "WORK.SCR");
    EXPECT_EQ(keymap, "WORK.KM");
    EXPECT_TRUE(ymodem);
    // Proposed at once, kept though cancelled; the protocol is not changed.
    EXPECT_EQ(session.keymap_file, "WORK.KM");
    // protocol=Y from the session file is held as 2. The click on another protocol was cancelled
    // and must not replace it.
    EXPECT_EQ(session.protocol, 2);

    choose(CMD_SETUP_NAMES, 330, [](ui::Dialog& d) {
        d.user_type(3305, std::string(40, 'N'));
        d.user_type(3306, "dial.scr");
        d.user_type(3307, "mine.km");
        d.user_click(3308);
        d.user_click(ui::IDOK);
    });
    // 40 characters were typed and 31 are kept.
    EXPECT_EQ(session.name, std::string(31, 'N'));
    // Unlike a name read from the session file, one typed into the dialog keeps its small letters.
    EXPECT_EQ(session.login, "dial.scr");
    EXPECT_EQ(session.keymap_file, "mine.km");
    EXPECT_EQ(session.protocol, 0);
    EXPECT_EQ(ui::title(w), "Norlek - Work");  // the caption waits for the next open or save
}

}  // namespace
}  // namespace apptest
