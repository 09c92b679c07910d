// Keys typed into the main window as a user types them: the key message, the
// characters that follow it (or do not), and what reaches the port.
#include <cstring>
#include <fstream>
#include <sstream>

#include "keyboard/key_fixture.h"
#include "support/tempdir.h"

namespace {

using ui::test::ALT;
using ui::test::CTRL;
using ui::test::KEYPAD;
using ui::test::SHIFT;

// Runs `fn` once, `ms` after the next message loop starts (inside a nested
// loop such as Hold Screen's).
void later(int ms, std::function<void()> fn) {
    // The id is known only once set_timer_proc has returned, yet the callback needs it to kill its
    // own timer. Both share it through the heap, so it also outlives this function.
    auto id = std::make_shared<int>(0);
    *id = ui::set_timer_proc(ms, [id, fn] {
        // The timer is killed before `fn` runs: `fn` may press keys or pump messages, and a timer
        // still alive could then fire a second time.
        ui::kill_timer_proc(*id);
        fn();
    });
}

TEST_F(KeyWindow, TypedCharactersGoToThePortOnce) {
    EXPECT_EQ(chars("Hello, world!"), "Hello, world!");
    // A key press brings a key-down and then a character. "5" and not "55" shows that just one of
    // the two sends the digit.
    EXPECT_EQ(type('5'), "5") << "digits come as characters only";
    EXPECT_EQ(type(ui::VK_ESCAPE), "\x1b");
    EXPECT_EQ(type('A', CTRL), "\x01");
    // The NUL is built with a count, because the literal "\0" would convert to an empty string and
    // the test would then expect no byte at all.
    EXPECT_EQ(type('2', CTRL | SHIFT), std::string(1, '\0'));
    EXPECT_EQ(type(0xDB, CTRL), "\x1b");
    EXPECT_EQ(type(ui::VK_SPACE), " ");
}

// Ctrl with the keys that carry control codes on a DEC keyboard, as the PC
// keys stand for them; with Shift or not. Keys the PC makes a control
// character of keep it.
TEST_F(KeyWindow, CtrlKeysSendTheControlCodesOfADecKeyboard) {
    struct Case {
        const char* name;
        int vk;
        unsigned mods;
        // A std::string and not a const char*, since two of the rows expect a NUL byte. An empty
        // string means that the key sends nothing.
        std::string sent;
    } cases[] = {
        {"Ctrl+2", '2', CTRL, std::string(1, '\0')},
        {"Ctrl+3", '3', CTRL, "\x1b"},
        {"Ctrl+4", '4', CTRL, "\x1c"},
        {"Ctrl+5", '5', CTRL, "\x1d"},
        {"Ctrl+6", '6', CTRL, "\x1e"},
        {"Ctrl+7", '7', CTRL, "\x1f"},
        {"Ctrl+8", '8', CTRL, "\x7f"},
        {"Ctrl+/", 0xBF, CTRL, "\x1f"},
        {"Ctrl+?", 0xBF, CTRL | SHIFT, "\x1f"},
        {"Ctrl+`", 0xC0, CTRL, "\x1e"},
        {"Ctrl+~", 0xC0, CTRL | SHIFT, "\x1e"},
        {"Ctrl+@", '2', CTRL | SHIFT, std::string(1, '\0')},
        {"Ctrl+^", '6', CTRL | SHIFT, "\x1e"},
        {"Ctrl+#", '3', CTRL | SHIFT, "\x1b"},
        {"Ctrl+[", 0xDB, CTRL, "\x1b"},
        {"Ctrl+\\", 0xDC, CTRL, "\x1c"},
        {"Ctrl+]", 0xDD, CTRL, "\x1d"},
        {"Ctrl+_", 0xBD, CTRL | SHIFT, "\x1f"},
        {"Ctrl+Space", ui::VK_SPACE, CTRL, " "},
        {"Ctrl+1", '1', CTRL, ""},
        {"Ctrl+9", '9', CTRL, ""},
        {"Ctrl+0", '0', CTRL, ""},
        {"Ctrl+-", 0xBD, CTRL, ""},
        {"3", '3', 0, "3"},
        {"/", 0xBF, 0, "/"},
        {"~", 0xC0, SHIFT, "~"},
    };
    for (const Case& c : cases) EXPECT_EQ(visible(type(c.vk, c.mods)), visible(c.sent)) << c.name;
    // Set after the table, whose Ctrl+Space row expects a plain space. The setting changes
    // Ctrl+Space alone; Space without Ctrl still sends a space.
    settings.ctrl_space_nul = 1;
    EXPECT_EQ(visible(type(ui::VK_SPACE, CTRL)), visible(std::string(1, '\0'))) << "ctrl_space=nul";
    EXPECT_EQ(type(ui::VK_SPACE), " ");
}

// Keys that translate_key sends must not send their characters as well.
TEST_F(KeyWindow, KeysSendTheirCodeAndNotTheirCharacter) {
    // KEYPAD tells apart keys that share a virtual key: VK_UP alone sends the cursor code, and
    // with KEYPAD it is the unlocked keypad 8 and sends "8". Digit and function keys are reached
    // by offset, so VK_F1 + 5 is F6.
    struct Case {
        const char* name;
        int vk;
        unsigned mods;
        const char* sent;
    } cases[] = {
        {"Enter", ui::VK_RETURN, 0, "\r"},
        {"keypad Enter", ui::VK_RETURN, KEYPAD, "\r"},
        {"Tab", ui::VK_TAB, 0, "\t"},
        {"Backspace", ui::VK_BACK, 0, "\x7f"},
        {"Ctrl+Backspace", ui::VK_BACK, CTRL, "\b"},
        {"keypad 0", ui::VK_NUMPAD0, 0, "0"},
        {"keypad 5", ui::VK_NUMPAD0 + 5, 0, "5"},
        {"keypad 9", ui::VK_NUMPAD0 + 9, 0, "9"},
        {"keypad .", ui::VK_DECIMAL, 0, "."},
        {"keypad +", ui::VK_ADD, 0, ","},
        {"keypad -", ui::VK_SUBTRACT, 0, "\x1bOS"},
        {"keypad *", ui::VK_MULTIPLY, 0, "\x1bOR"},
        {"keypad /", ui::VK_DIVIDE, 0, "\x1bOQ"},
        {"keypad 5 with NumLock off", ui::VK_CLEAR, KEYPAD, "5"},
        {"keypad 8 with NumLock off", ui::VK_UP, KEYPAD, "8"},
        {"Up", ui::VK_UP, 0, "\x1b[A"},
        {"Delete", ui::VK_DELETE, 0, "\x1b[4~"},
        {"F6", ui::VK_F1 + 5, 0, "\x1b[17~"},
        {"Shift+F6", ui::VK_F1 + 5, SHIFT, "\x1b[29~"},
        {"F10", ui::VK_F10, 0, "\x1b[21~"},
        {"Shift+F10", ui::VK_F10, SHIFT, "\x1b[34~"},
        {"F11", 122, 0, "\x1b[28~"},
    };
    for (const Case& c : cases) EXPECT_EQ(visible(type(c.vk, c.mods)), visible(c.sent)) << c.name;
    // The table ran with the numeric keypad. This switches to the application keypad, where the
    // same 5 key sends ESC O u; a leftover character would show up as an extra "5" at the end.
    host("\x1b=");
    EXPECT_EQ(visible(type(ui::VK_NUMPAD0 + 5)), visible("\x1bOu")) << "no '5' after the application code";
    EXPECT_EQ(visible(type(ui::VK_DECIMAL)), visible("\x1bOn"));
    EXPECT_EQ(visible(type(ui::VK_RETURN, KEYPAD)), visible("\x1bOM"));
}

// On this keyboard type the star gives "," and plus gives a carriage return, unlike the table
// above, where plus gives ",". The exact comparison would also catch a "*" or "+" sent after the
// code.
TEST_F(KeyWindow, TheUnenhancedKeypadStarIsItsCommaKeyOnly) {
    settings.keyboard_type = KEYBOARD_UNENHANCED;
    EXPECT_EQ(visible(type(ui::VK_MULTIPLY)), ",");
    EXPECT_EQ(visible(type(ui::VK_ADD)), visible("\r"));
    EXPECT_EQ(visible(type(ui::VK_SUBTRACT)), "-");
    EXPECT_EQ(visible(type(ui::VK_NUMPAD0 + 7)), "7");
}

TEST_F(KeyWindow, TheLk250KeypadStarIsItsPf4Only) {
    settings.keyboard_type = KEYBOARD_LK250;
    // A PC's keypad star sends scan code 55, the LK250's PF4.
    EXPECT_EQ(visible(type(ui::VK_MULTIPLY)), visible("\x1bOS"));
    // Scan code 1 is its PF1: no Esc character follows.
    EXPECT_EQ(visible(type(ui::VK_ESCAPE)), visible("\x1bOP"));
}

// A held key's repeats are key-downs of a key that was down before.
TEST_F(KeyWindow, AutoRepeatOffSendsAKeyOnlyOnItsFirstPress) {
    // Definitions are stored under the virtual key, here F2. This row makes sure that a defined
    // key obeys auto repeat just as the built-in codes do.
    std::strcpy(keyboard.key_defs[ui::VK_F1 + 1], "x");
    struct Case {
        const char* name;
        int vk;
        unsigned mods;
        const char* sent;
    } cases[] = {
        {"Up", ui::VK_UP, 0, "\x1b[A"},
        {"letter a", 'A', 0, "a"},
        {"digit 7", '7', 0, "7"},
        {"Ctrl+A", 'A', CTRL, "\x01"},
        {"Enter", ui::VK_RETURN, 0, "\r"},
        {"F6", ui::VK_F1 + 5, 0, "\x1b[17~"},
        {"F10", ui::VK_F10, 0, "\x1b[21~"},
        {"F2 with a definition", ui::VK_F1 + 1, 0, "x"},
    };
    // Presses without releasing, so that a repeat can follow a first press as it does on a held
    // key. The pump lets a character that follows the key-down arrive before the line is read.
    auto down = [this](const Case& c, bool repeat) {
        ui::test::user_key_down(w, c.vk, c.mods, repeat);
        ui::pump_once();
        return visible(line->take());
    };
    // The order matters: with auto repeat on, a key-down marked as a repeat must send; with it
    // off, the same key sends for a first press and not for the repeat after it. The key-up at the
    // end keeps one case from leaving its key down for the next.
    for (const Case& c : cases) {
        term.auto_repeat = 1;
        EXPECT_EQ(down(c, true), visible(c.sent)) << c.name << ": auto repeat is on";
        term.auto_repeat = 0;
        EXPECT_EQ(down(c, false), visible(c.sent)) << c.name << ": the first press";
        EXPECT_EQ(down(c, true), "") << c.name << ": a repeat";
        ui::test::user_key_up(w, c.vk, c.mods);
    }
}

TEST_F(KeyWindow, WithoutAPortKeysAndCharactersBeep) {
    close_port();
    // beeps() is a running total, so the tests compare with a value taken beforehand. Up and the
    // letter add one beep each, two in all: the letter must not beep for both its key-down and its
    // character.
    int beeps = ui::test::beeps();
    type(ui::VK_UP);
    chars("a");
    EXPECT_EQ(ui::test::beeps(), beeps + 2);
    EXPECT_EQ(line->take(), "");
}

// The hooks below are lambdas without captures, so what they read and count lives out here. The
// values outlast a test, and a test that uses one must set it first.
bool g_script = false;
int g_aborts = 0;
int g_unselects = 0;

TEST_F(KeyWindow, WhileAScriptRunsKeysBeepAndEscEndsItsTransfer) {
    g_script = true;
    g_aborts = 0;
    keyboard_hooks.script_running = [] { return g_script; };
    keyboard_hooks.abort_transfer = [] { ++g_aborts; };
    int beeps = ui::test::beeps();
    EXPECT_EQ(type(ui::VK_UP), "");
    EXPECT_EQ(ui::test::beeps(), beeps + 1);
    EXPECT_EQ(type(ui::VK_ESCAPE), "");
    EXPECT_EQ(g_aborts, 1);
    EXPECT_EQ(ui::test::beeps(), beeps + 1) << "Esc does not beep";
    // The hook is asked again for a later key, so clearing the flag is enough for Up to send its
    // code once more.
    g_script = false;
    EXPECT_EQ(type(ui::VK_UP), "\x1b[A");
}

TEST_F(KeyWindow, AKeyRemovesTheSelectionAndShowsTheLiveScreen) {
    g_unselects = 0;
    keyboard_hooks.remove_selection = [](ui::Window*) { ++g_unselects; };
    // A position other than 0 stands for a view scrolled back, which gives the key a reason to ask
    // for SB_BOTTOM.
    term.view_pos = 20;
    EXPECT_EQ(type(ui::VK_UP), "\x1b[A");
    EXPECT_EQ(g_unselects, 1);
    ASSERT_EQ(handler.scrolls.size(), 1u);
    EXPECT_EQ(handler.scrolls[0].code, ui::SB_BOTTOM);
    // Shift alone changes nothing on the screen.
    term.view_pos = 20;
    // Both counts still hold the 1 left by Up, so an unchanged 1 means that Shift added neither an
    // unselect nor a scroll.
    ui::test::user_key_down(w, ui::VK_SHIFT, SHIFT);
    EXPECT_EQ(g_unselects, 1);
    EXPECT_EQ(handler.scrolls.size(), 1u);
}

// --------------------------------------------------------- key definitions --

TEST_F(KeyWindow, ADefinitionSendsThePartTheModifiersChoose) {
    // The parts are separated by "|" in the order plain, Shift, Ctrl. "abc|ABC" has no third part,
    // so Ctrl+A falls back to its own control character.
    std::strcpy(keyboard.key_defs['A'], "abc|ABC");
    std::strcpy(keyboard.key_defs[ui::VK_F1 + 6], "f7");  // F7, plain only
    EXPECT_EQ(type('A'), "abc");
    EXPECT_EQ(type('A', SHIFT), "ABC");
    EXPECT_EQ(type('A', CTRL), "\x01") << "no control part: the key's own code";
    EXPECT_EQ(type(ui::VK_F1 + 6), "f7");
    EXPECT_EQ(visible(type(ui::VK_F1 + 6, SHIFT)), visible("\x1b[31~")) << "no shifted part: F17";

    // "^[" is written as two characters and sent as one ESC byte, so the Ctrl part "^[z" arrives
    // as two bytes. With Ctrl and Shift both down the second part is taken, not the third.
    std::strcpy(keyboard.key_defs['B'], "x|y|^[z");
    EXPECT_EQ(visible(type('B', CTRL)), visible("\x1bz"));
    EXPECT_EQ(type('B', CTRL | SHIFT), "y") << "Shift wins";
    std::strcpy(keyboard.key_defs['C'], "|up");
    EXPECT_EQ(type('C'), "c") << "an empty plain part";
}

TEST_F(KeyWindow, EnterAndTheKeypadEnterHaveTheirOwnEntries) {
    // Entry 13 belongs to the main Enter alone. The keypad Enter does not borrow it and goes on
    // sending "\r" until its own entry is filled.
    std::strcpy(keyboard.key_defs[13], "ent");
    EXPECT_EQ(type(ui::VK_RETURN), "ent");
    EXPECT_EQ(type(ui::VK_RETURN, KEYPAD), "\r");
    std::strcpy(keyboard.key_defs[KEY_DEF_KEYPAD_ENTER], "kpe");
    EXPECT_EQ(type(ui::VK_RETURN, KEYPAD), "kpe");
    std::strcpy(keyboard.key_defs[KEY_DEF_F11], "hlp");
    EXPECT_EQ(type(122), "hlp");
    std::strcpy(keyboard.key_defs[ui::VK_F10], "ten");
    EXPECT_EQ(type(ui::VK_F10), "ten");
}

TEST_F(KeyWindow, DefinitionsArePacedAndEchoedThroughTheTerminal) {
    term.local_echo = 1;
    // Eight characters of definition make six bytes: a, b, CR, LF, c, d. Six bytes have five gaps
    // between them, hence the lower bound of 5 * 55 = 275 ms. The echoed CR and LF put "cd" at the
    // start of row 1.
    std::strcpy(keyboard.key_defs['Q'], "ab^M^Jcd");
    std::uint32_t start = ui::tick_ms();
    EXPECT_EQ(visible(type('Q')), visible("ab\r\ncd"));
    EXPECT_GE(ui::tick_ms() - start, 5u * 55u) << "one byte every 55 ms";
    EXPECT_EQ(screen_row_utf8(0), "ab");
    EXPECT_EQ(screen_row_utf8(1), "cd");
}

// ------------------------------------------------------------ local echo --

TEST_F(KeyWindow, LocalEchoShowsWhatIsTypedButNotTheKeys) {
    term.local_echo = 1;
    EXPECT_EQ(chars("hi there"), "hi there");
    EXPECT_EQ(screen_row_utf8(0), "hi there");
    EXPECT_EQ(type(ui::VK_UP), "\x1b[A");
    EXPECT_EQ(type(ui::VK_NUMPAD0), "0");
    EXPECT_EQ(type(ui::VK_RETURN), "\r");
    EXPECT_EQ(screen_row_utf8(0), "hi there");
    // Column 8 is just after the eight characters of "hi there". An echoed keypad 0 would have
    // moved the cursor to 9, and an echoed Enter back to 0.
    EXPECT_EQ(term.cursor_col, 8);
    EXPECT_EQ(type('H', CTRL), "\b") << "a control character is obeyed";
    EXPECT_EQ(term.cursor_col, 7);
    term.local_echo = 0;
    EXPECT_EQ(chars("xyz"), "xyz");
    EXPECT_EQ(screen_row_utf8(0), "hi there");
}

// ----------------------------------------------------------- Hold Screen --

struct HoldSeen {
    std::string sent;
    int hold_active = 0;
    // The defaults are the values of a screen that is not held, so the checks for a lowered RTS
    // and an active hold fail if the timer never got to look.
    bool rts = true;
    std::vector<int> commands;
};

// Holding blocks inside the key press, in a nested message loop, so a test cannot look at the held
// state after the press returns. The helper looks from a timer that fires in that loop, and hands
// back what it saw.
class HoldTest : public KeyWindow {
protected:
    // Presses `vk` to hold the screen; while held, looks at the line and
    // presses `release` to go on.
    HoldSeen hold(int vk, unsigned mods, int release) {
        HoldSeen seen;
        // Posted before the key, the command is still waiting when the hold begins. It can be in
        // the timer's copy of the commands only if the nested loop delivers messages.
        ui::post_command(w, 4242);
        // The callback uses locals by reference, so it must run before this function returns. The
        // 60 ms pump below outlasts its 50 ms.
        later(50, [&] {
            // Taking the bytes also empties the line, so what a test takes after hold() is only
            // what the end of the hold sent.
            seen.sent = line->take();
            seen.hold_active = keyboard.hold_active;
            seen.rts = line->rts();
            seen.commands = handler.commands;
            ui::test::user_key(w, release);
        });
        // When the key does hold, this call returns only after the timer has pressed `release`.
        ui::test::user_key(w, vk, mods);
        // (Lets the timer go by even when nothing held.)
        ui::pump_for(60);
        return seen;
    }
};

TEST_F(HoldTest, XoffHoldsTheHostAndXonLetsItGoOnTheNextKey) {
    session.flow = 0;
    term.view_pos = 30;
    HoldSeen seen = hold(ui::VK_F1, 0, 'X');
    EXPECT_EQ(visible(seen.sent), visible("\x13"));
    EXPECT_EQ(seen.hold_active, 1);
    EXPECT_EQ(seen.commands, std::vector<int>{4242}) << "messages go on while held";
    // XON alone must be here; had the releasing key been sent too, an "x" would follow it.
    EXPECT_EQ(visible(line->take()), visible("\x11")) << "the key that ends the hold is not sent";
    EXPECT_EQ(keyboard.hold_active, 0);
    ASSERT_FALSE(handler.scrolls.empty());
    EXPECT_EQ(handler.scrolls.back().code, ui::SB_BOTTOM);
}

TEST_F(HoldTest, RtsHoldsTheHostWithHardwareFlowControl) {
    close_port();
    // The flow setting is changed while the port is closed, so that the port is opened under it.
    // RTS is then checked to be up, or finding it down during the hold would prove nothing.
    session.flow = 1;
    ASSERT_EQ(open_port(nullptr), 1);
    ASSERT_TRUE(line->rts());
    HoldSeen seen = hold(ui::VK_PAUSE, 0, ui::VK_SPACE);
    EXPECT_EQ(seen.sent, "");
    EXPECT_FALSE(seen.rts);
    EXPECT_EQ(seen.hold_active, 1);
    EXPECT_TRUE(line->rts());
    EXPECT_EQ(line->take(), "");
}

TEST_F(HoldTest, WithoutFlowControlOnlyTheLocalLoopRuns) {
    close_port();
    session.flow = 2;
    ASSERT_EQ(open_port(nullptr), 1);
    // Released with Up, whose code would be easy to see on the line: the empty result below shows
    // that neither XON nor the cursor code was sent.
    HoldSeen seen = hold(ui::VK_F1, 0, ui::VK_UP);
    EXPECT_EQ(seen.sent, "");
    EXPECT_EQ(seen.hold_active, 1);
    EXPECT_EQ(line->take(), "");
    EXPECT_TRUE(line->rts()) << "RTS is raised after the hold whenever XON/XOFF is not in use";
}

TEST_F(HoldTest, TheKeysThatHoldOnEachKeyboard) {
    struct Case {
        int type;
        int vk;
        unsigned mods;
    } cases[] = {
        {KEYBOARD_ENHANCED, ui::VK_F1, 0},     {KEYBOARD_ENHANCED, ui::VK_PAUSE, 0},
        {KEYBOARD_LK250, ui::VK_F1, 0},
        {KEYBOARD_UNENHANCED, ui::VK_SCROLL, 0}, {KEYBOARD_UNENHANCED, ui::VK_PAUSE, 0},
        {KEYBOARD_UNENHANCED, ui::VK_PAUSE, CTRL},  // Ctrl+Break: Scroll Lock's scan code
    };
    // No flow is set here, so the expected XOFF and XON rest on the fixture's default. Taking the
    // XON at the end of a round also leaves the line empty for the next.
    for (const Case& c : cases) {
        settings.keyboard_type = c.type;
        HoldSeen seen = hold(c.vk, c.mods, 'X');
        EXPECT_EQ(seen.hold_active, 1) << "type " << c.type << " key " << c.vk;
        EXPECT_EQ(visible(seen.sent), visible("\x13"));
        EXPECT_EQ(visible(line->take()), visible("\x11"));
    }
}

TEST_F(HoldTest, CharactersTypedWhileHeldBeep) {
    later(30, [&] {
        int beeps = ui::test::beeps();
        ui::KeyEvent a;
        a.vk = 'A';
        a.scan = 0x1E;
        // Only the character is delivered, without its key-down, because a key press would end the
        // hold. The X after it does so.
        kb_char(w, 'a', a);
        EXPECT_EQ(ui::test::beeps(), beeps + 1);
        ui::test::user_key(w, 'X');
    });
    // type() comes back after the nested loop has ended, so its result spans the whole hold: XOFF
    // from the start and XON from the end.
    EXPECT_EQ(visible(type(ui::VK_F1)), visible("\x13\x11")) << "XOFF, XON and nothing else";
}

// ------------------------------------------------------------ Ctrl+click --

TEST_F(KeyWindow, CtrlClickMovesTheHostCursorToTheClickedCell) {
    host("\x1b[6;11H");  // row 5, column 10
    const int h = display.base_line_height, cw = display.base_char_width;
    ASSERT_GT(h, 0);
    // Aims at the middle of a cell, so that rounding cannot move the click to a neighbour. Ctrl
    // counts at the press; the release comes without it.
    auto click = [&](int row, int col) {
        ui::test::user_mouse(w, ui::MouseEvent::LButtonDown, {col * cw + cw / 2, row * h + h / 2}, ui::MK_CONTROL);
        ui::test::user_mouse(w, ui::MouseEvent::LButtonUp, {col * cw + cw / 2, row * h + h / 2}, 0);
        return line->take();
    };
    // From row 5, column 10 to row 8, column 8 is three down and two left, rows first. No host
    // answers these codes, so the terminal's cursor stays put and the later clicks are measured
    // from the same cell.
    EXPECT_EQ(visible(click(8, 8)), visible("\x1b[B\x1b[B\x1b[B\x1b[D\x1b[D"));
    EXPECT_EQ(visible(click(5, 10)), "") << "the cursor's own cell";
    EXPECT_EQ(visible(click(4, 12)), visible("\x1b[A\x1b[C\x1b[C"));
    host("\x1b[?1h");
    EXPECT_EQ(visible(click(5, 11)), visible("\x1bOC"));
    host("\x1b[?2l");
    // In VT52 mode the cursor codes have no "[" or "O". The literals are split because B and D are
    // hex digits, and "\x1bB" would be read as one longer escape.
    EXPECT_EQ(visible(click(6, 9)), visible("\x1b" "B\x1b" "D"));
}

TEST_F(KeyWindow, CtrlClickCountsCellsOfTheFontInUse) {
    host("\x1b[?3h");  // 132 columns: narrower cells
    ASSERT_EQ(term.wide_mode, 1);
    const int h = display.base_line_height, cw = display.char_width_132;
    // If both widths were equal, the test would pass even with the wrong one in use.
    ASSERT_NE(cw, display.base_char_width);
    // One pixel inside row 1, column 20: the smallest offsets that still belong to that cell. From
    // the home position this takes one down and twenty right.
    click_to_cursor(w, {20 * cw + 1, 1 * h + 1});
    EXPECT_EQ(line->take(), "\x1b[B" + [] {
        std::string s;
        for (int i = 0; i < 20; ++i) s += "\x1b[C";
        return s;
    }());
    term.view_left = 5;
    click_to_cursor(w, {0, 0});
    EXPECT_EQ(visible(line->take()), visible("\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C")) << "column 0 of the view is column 5";
}

// ------------------------------------------------------------- Alt keys --

TEST_F(KeyWindow, AltKeysScrollTheView) {
    struct Case {
        int vk;
        unsigned mods;
        ui::Bar bar;
        int code;
    } cases[] = {
        {ui::VK_PRIOR, ALT, ui::Bar::Vertical, ui::SB_PAGEUP},
        {ui::VK_NEXT, ALT, ui::Bar::Vertical, ui::SB_PAGEDOWN},
        {ui::VK_END, ALT, ui::Bar::Vertical, ui::SB_BOTTOM},
        {ui::VK_HOME, ALT, ui::Bar::Vertical, ui::SB_TOP},
        {ui::VK_UP, ALT, ui::Bar::Vertical, ui::SB_LINEUP},
        {ui::VK_DOWN, ALT, ui::Bar::Vertical, ui::SB_LINEDOWN},
        {ui::VK_LEFT, ALT, ui::Bar::Horizontal, ui::SB_LINELEFT},
        {ui::VK_LEFT, ALT | CTRL, ui::Bar::Horizontal, ui::SB_PAGELEFT},
        {ui::VK_RIGHT, ALT, ui::Bar::Horizontal, ui::SB_LINERIGHT},
        {ui::VK_RIGHT, ALT | CTRL, ui::Bar::Horizontal, ui::SB_PAGERIGHT},
    };
    for (const Case& c : cases) {
        // The handler keeps adding to its list, so it is emptied for each row; exactly one request
        // must then come from the key.
        handler.scrolls.clear();
        EXPECT_EQ(type(c.vk, c.mods), "");
        ASSERT_EQ(handler.scrolls.size(), 1u) << c.vk;
        EXPECT_EQ(handler.scrolls[0].bar, c.bar) << c.vk;
        EXPECT_EQ(handler.scrolls[0].code, c.code) << c.vk;
    }
}

TEST_F(KeyWindow, PrintScreenAndAltF2PrintTheScreen) {
    testsupport::TempDir dir;
    term.printer_port = dir / "printer.out";
    // A form feed would add to the byte count checked below.
    term.print_form_feed = 0;
    host("hello printer");
    auto printed = [&] {
        std::ifstream f(term.printer_port, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    };
    type(ui::VK_SNAPSHOT);
    std::string first = printed();
    // 24 rows of 82 bytes, 1968 in all, fit 80 columns and a two-byte line end. The 13 characters
    // of text reach that only if rows are padded with blanks.
    ASSERT_EQ(first.size(), 24u * 82u);
    EXPECT_EQ(first.substr(0, 13), "hello printer");
    // Without this, the old file would still match if Alt+F2 printed nothing.
    std::remove(term.printer_port.c_str());
    type(ui::VK_F1 + 1, ALT);
    EXPECT_EQ(printed(), first);
    EXPECT_EQ(line->take(), "");
}

TEST_F(KeyWindow, AltPSwitchesAutoPrintAndMarksTheTitle) {
    testsupport::TempDir dir;
    term.printer_port = dir / "printer.out";
    type('P', ALT);
    EXPECT_EQ(term.auto_print, 1);
    EXPECT_EQ(ui::title(w), "Norlek [P]");
    // Shift makes no difference: Alt+Shift+P flips the same switch back.
    type('P', ALT | SHIFT);
    EXPECT_EQ(term.auto_print, 0);
    EXPECT_EQ(ui::title(w), "Norlek");
    term.printer_controller = 1;
    type('P', ALT);
    EXPECT_EQ(term.auto_print, 0) << "not while the host prints";
    term.printer_controller = 0;
    EXPECT_EQ(line->take(), "");
}

// --------------------------------------------------------------- NumLock --

TEST_F(KeyWindow, NumLockIsPf1AndStaysOn) {
    kb_create(w);
    ui::pump_once();
    EXPECT_TRUE(ui::numlock_on());
    // The key sends PF1 in place of working as a lock, although the press itself toggles the
    // state; hence the check of the state after the release.
    EXPECT_EQ(visible(type(ui::VK_NUMLOCK)), visible("\x1bOP"));
    EXPECT_TRUE(ui::numlock_on()) << "forced on again when the key is released";
    EXPECT_EQ(type(ui::VK_NUMLOCK, SHIFT), "");
    EXPECT_FALSE(ui::numlock_on()) << "Shift+NumLock really toggles";
    // Activation puts it on again.
    kb_activate_app(w, false);
    kb_activate_app(w, true);
    ui::pump_once();
    EXPECT_TRUE(ui::numlock_on());
}

TEST_F(KeyWindow, UnlockedNumLockKeepsTheUsersState) {
    settings.numlock_unlocked = 1;
    ui::set_numlock(false);
    kb_create(w);
    ui::pump_once();
    EXPECT_FALSE(ui::numlock_on()) << "the state at creation is kept";
    EXPECT_EQ(visible(type(ui::VK_NUMLOCK)), visible("\x1bOP"));
    EXPECT_FALSE(ui::numlock_on()) << "the key's toggle is undone";
    type(ui::VK_NUMLOCK, SHIFT);
    EXPECT_TRUE(ui::numlock_on());
    // Losing the activation stores the state of that moment, on. Turning NumLock off in between
    // makes sure that the next activation has something to restore.
    kb_activate_app(w, false);  // saved: on
    ui::set_numlock(false);     // another program turns it off
    kb_activate_app(w, true);
    ui::pump_once();
    EXPECT_TRUE(ui::numlock_on()) << "the saved state comes back";
}

TEST_F(KeyWindow, TheUnenhancedKeyboardLeavesNumLockAlone) {
    settings.keyboard_type = KEYBOARD_UNENHANCED;
    ui::set_numlock(false);
    kb_create(w);
    kb_activate_app(w, true);
    ui::pump_once();
    EXPECT_FALSE(ui::numlock_on());
    EXPECT_EQ(type(ui::VK_NUMLOCK), "");
    EXPECT_TRUE(ui::numlock_on()) << "an ordinary toggle";
    // NumLock is state outside the fixture, so it is left on for later tests even if the check
    // above failed.
    ui::set_numlock(true);
}

TEST_F(KeyWindow, TheLk250IsSwitchedWithTheFocus) {
    kb_focus(w, true);
    EXPECT_EQ(keyboard.lk250_code, 0) << "only with the LK250";
    settings.keyboard_type = KEYBOARD_LK250;
    kb_focus(w, true);
    EXPECT_EQ(keyboard.lk250_code, LK250_FOCUS_IN);
    kb_focus(w, false);
    EXPECT_EQ(keyboard.lk250_code, LK250_FOCUS_OUT);
}

// ------------------------------------------------- user-defined keys --

TEST_F(KeyWindow, HostDefinedKeysAreSentWithCtrlAndShift) {
    // F7 = "date\r", F17 = "who", Help = "?", F11 = "x1".
    host("\x1bP1;1|18/646174650d;31/77686f;28/3f;23/7831\x1b\\");
    EXPECT_EQ(visible(type(ui::VK_F1 + 6, CTRL)), visible("date\r"));
    // Shift adds ten to the function key, as it does for the built-in codes: F7 becomes F17, F5
    // becomes F15 (Help) and F1 becomes F11. F8 becomes F18, which has no definition and so sends
    // nothing.
    EXPECT_EQ(visible(type(ui::VK_F1 + 6, CTRL | SHIFT)), "who");
    EXPECT_EQ(visible(type(ui::VK_F1 + 4, CTRL | SHIFT)), "?");
    EXPECT_EQ(visible(type(ui::VK_F1, CTRL | SHIFT)), "x1");
    EXPECT_EQ(visible(type(ui::VK_F1 + 7, CTRL | SHIFT)), "") << "F18 not defined";
    // The host clears them all.
    host("\x1bP0;1|\x1b\\");
    EXPECT_EQ(visible(type(ui::VK_F1 + 6, CTRL)), "");
}

}  // namespace
