// Every key of the DEC keyboard the PC keys stand for, on each keyboard type,
// at each terminal level and in each mode the host can set: the exact bytes
// that reach the port.
//
// The modes are set the way a host sets them (DECSCL, DECCKM, DECKPAM, S8C1T,
// DECANM, DECUDK); each row says what its key sends in terms of the mode, and
// every row is pressed in every mode.
#include <functional>

#include "keyboard/key_fixture.h"

namespace {

struct Mode {
    int type = KEYBOARD_ENHANCED;
    int level = LEVEL_VT200;
    bool ckm = false;  // cursor keys: application
    bool kpm = false;  // keypad: application
    bool c8 = false;   // 8-bit controls
    std::string csi() const { return c8 ? "\x9b" : "\x1b["; }
    std::string ss3() const { return c8 ? "\x8f" : "\x1bO"; }
    std::string name() const {
        static const char* types[] = {"enhanced", "unenhanced", "lk250"};
        static const char* levels[] = {"VT200", "VT100", "VT52"};
        return std::string(types[type]) + " " + levels[level] + (ckm ? " cursor-app" : " cursor-normal") +
               (kpm ? " keypad-app" : " keypad-numeric") + (c8 ? " 8-bit" : " 7-bit");
    }
};

// What a row's key sends in a mode; "BREAK" stands for a break on the line.
using Expect = std::function<std::string(const Mode&)>;
const std::string BREAK = "<break>";

Expect cursor(char x) {
    return [x](const Mode& m) {
        if (m.level == LEVEL_VT52) return std::string("\x1b") + x;
        return (m.ckm ? m.ss3() : m.csi()) + x;
    };
}
Expect pad(std::string numeric, char app) {
    return [numeric, app](const Mode& m) {
        if (!m.kpm) return numeric;
        if (m.level == LEVEL_VT52) return std::string("\x1b?") + app;
        return m.ss3() + app;
    };
}
Expect pf(int n) {
    return [n](const Mode& m) {
        char x = static_cast<char>('P' + n);
        return m.level == LEVEL_VT52 ? std::string("\x1b") + x : m.ss3() + x;
    };
}
Expect vt200(std::string rest) {
    return [rest](const Mode& m) { return m.level == LEVEL_VT200 ? m.csi() + rest : std::string(); };
}
Expect vt200_else(std::string rest, Expect otherwise) {
    return [rest, otherwise](const Mode& m) { return m.level == LEVEL_VT200 ? m.csi() + rest : otherwise(m); };
}
Expect lit(std::string s) {
    return [s](const Mode&) { return s; };
}
// Every user-defined key is loaded with "u" and its DEC key number.
Expect udk(int code) { return lit("u" + std::to_string(code)); }
Expect none() { return lit(""); }
Expect brk() { return lit(BREAK); }

struct Row {
    std::string name;
    PcKey key;
    unsigned mods;
    Expect expect;
};

using ui::test::CTRL;
using ui::test::SHIFT;
constexpr unsigned CS = CTRL | SHIFT;

// PC keys (enhanced keyboard, set 1 scan codes).
const PcKey UP{38, 0x48, true}, DOWN{40, 0x50, true}, RIGHT{39, 0x4D, true}, LEFT{37, 0x4B, true};
const PcKey INS{45, 0x52, true}, HOME{36, 0x47, true}, PGUP{33, 0x49, true}, DEL{46, 0x53, true}, END{35, 0x4F, true},
    PGDN{34, 0x51, true};
const PcKey NUMLOCK{144, 0x45, true}, KP_DIV{111, 0x35, true}, KP_MUL{106, 0x37, false}, KP_SUB{109, 0x4A, false},
    KP_ADD{107, 0x4E, false}, KP_ENTER{13, 0x1C, true}, KP_DEC{110, 0x53, false}, KP_DEL_OFF{46, 0x53, false};
const int kKeypadScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
// The keypad digits with NumLock off: Ins, End, Down, PgDn, Left, Clear, Right, Home, Up, PgUp.
const int kKeypadOffVk[10] = {45, 35, 40, 34, 37, 12, 39, 36, 38, 33};
PcKey kp_on(int d) { return {96 + d, kKeypadScan[d], false}; }
PcKey kp_off(int d) { return {kKeypadOffVk[d], kKeypadScan[d], false}; }
PcKey fkey(int n) { return {111 + n, n <= 10 ? 0x3A + n : 0x4C + n, false}; }  // F1..F12
const PcKey BACK{8, 0x0E, false}, TAB{9, 0x0F, false}, ENTER{13, 0x1C, false}, BREAK_KEY{3, 0x46, true},
    KEY_A{65, 0x1E, false}, KEY_5{53, 0x06, false};

const char* kDigits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// F1..F12 rows shared by the PC keyboards: `alone` for F1..F4 differs.
void function_rows(std::vector<Row>& rows, bool unenhanced) {
    static const char* shifted[4] = {"23~", "24~", "25~", "26~"};
    for (int n = 1; n <= 4; ++n) {
        const std::string f = "F" + std::to_string(n);
        Expect alone = unenhanced ? pf(n - 1) : none();
        if (n > 1 || unenhanced) {
            rows.push_back({f, fkey(n), 0, alone});
            rows.push_back({"Ctrl+" + f, fkey(n), CTRL, alone});
        }
        rows.push_back({"Shift+" + f, fkey(n), SHIFT, n == 4 ? vt200_else(shifted[n - 1], alone) : vt200(shifted[n - 1])});
        rows.push_back({"Ctrl+Shift+" + f, fkey(n), CS, udk(23 + n - 1)});
    }
    rows.push_back({"F5", fkey(5), 0, brk()});
    rows.push_back({"Shift+F5", fkey(5), SHIFT, vt200_else("28~", brk())});
    rows.push_back({"Ctrl+Shift+F5", fkey(5), CS, udk(28)});
    static const int plain[5] = {17, 18, 19, 20, 21}, shift[5] = {29, 31, 32, 33, 34};
    for (int i = 0; i < 5; ++i) {
        const std::string f = "F" + std::to_string(6 + i);
        rows.push_back({f, fkey(6 + i), 0, vt200(std::to_string(plain[i]) + "~")});
        rows.push_back({"Shift+" + f, fkey(6 + i), SHIFT, vt200(std::to_string(shift[i]) + "~")});
        rows.push_back({"Ctrl+" + f, fkey(6 + i), CTRL, udk(plain[i])});
        rows.push_back({"Ctrl+Shift+" + f, fkey(6 + i), CS, udk(shift[i])});
    }
    for (unsigned mods : {0u, unsigned{SHIFT}, unsigned{CTRL}, CS}) {
        rows.push_back({"F11 mods " + std::to_string(mods), fkey(11), mods, vt200("28~")});
        rows.push_back({"F12 mods " + std::to_string(mods), fkey(12), mods, vt200("29~")});
    }
}

void main_key_rows(std::vector<Row>& rows, bool with_break = true) {
    rows.push_back({"Backspace", BACK, 0, lit("\x7f")});
    rows.push_back({"Ctrl+Backspace", BACK, CTRL, lit("\b")});
    rows.push_back({"Tab", TAB, 0, lit("\t")});
    rows.push_back({"Shift+Tab", TAB, SHIFT, lit("\t")});
    rows.push_back({"Enter", ENTER, 0, lit("\r")});
    // (On the unenhanced keyboard its scan code is Scroll Lock's, which holds the screen.)
    if (with_break) rows.push_back({"Ctrl+Break", BREAK_KEY, CTRL, brk()});
    rows.push_back({"letter A (a character, not a key code)", KEY_A, 0, none()});
    rows.push_back({"digit 5 (a character, not a key code)", KEY_5, 0, none()});
}

void editing_rows(std::vector<Row>& rows, bool with_keypad_copies) {
    const std::pair<const char*, PcKey> keys[] = {{"Insert", INS}, {"Home", HOME}, {"PgUp", PGUP},
                                                  {"Delete", DEL}, {"End", END},   {"PgDn", PGDN}};
    for (int i = 0; i < 6; ++i) {
        const std::string code = std::to_string(i + 1) + "~";
        rows.push_back({keys[i].first, keys[i].second, 0, vt200(code)});
        rows.push_back({std::string("Shift+") + keys[i].first, keys[i].second, SHIFT, vt200(code)});
        if (with_keypad_copies) {
            PcKey k = keys[i].second;
            k.extended = false;
            rows.push_back({std::string("keypad ") + keys[i].first, k, 0, vt200(code)});
        }
    }
}

std::vector<Row> enhanced_rows() {
    std::vector<Row> rows;
    const std::pair<const char*, PcKey> arrows[] = {{"Up", UP}, {"Down", DOWN}, {"Right", RIGHT}, {"Left", LEFT}};
    for (int i = 0; i < 4; ++i) {
        rows.push_back({arrows[i].first, arrows[i].second, 0, cursor(static_cast<char>('A' + i))});
        rows.push_back({std::string("Ctrl+") + arrows[i].first, arrows[i].second, CTRL, cursor(static_cast<char>('A' + i))});
    }
    editing_rows(rows, false);
    rows.push_back({"NumLock", NUMLOCK, 0, pf(0)});
    rows.push_back({"Shift+NumLock", NUMLOCK, SHIFT, none()});
    rows.push_back({"keypad /", KP_DIV, 0, pf(1)});
    rows.push_back({"keypad *", KP_MUL, 0, pf(2)});
    rows.push_back({"keypad -", KP_SUB, 0, pf(3)});
    rows.push_back({"Ctrl+keypad -", KP_SUB, CTRL, pf(3)});
    for (int d = 0; d <= 9; ++d) {
        rows.push_back({std::string("keypad ") + kDigits[d], kp_on(d), 0, pad(kDigits[d], static_cast<char>('p' + d))});
        rows.push_back({std::string("keypad ") + kDigits[d] + " NumLock off", kp_off(d), 0,
                        pad(kDigits[d], static_cast<char>('p' + d))});
    }
    rows.push_back({"keypad .", KP_DEC, 0, pad(".", 'n')});
    rows.push_back({"keypad . NumLock off", KP_DEL_OFF, 0, pad(".", 'n')});
    rows.push_back({"keypad +", KP_ADD, 0, pad(",", 'l')});
    rows.push_back({"Ctrl+keypad +", KP_ADD, CTRL, pad("-", 'm')});
    rows.push_back({"keypad Enter", KP_ENTER, 0, pad("\r", 'M')});
    function_rows(rows, false);
    main_key_rows(rows);
    return rows;
}

std::vector<Row> unenhanced_rows() {
    std::vector<Row> rows;
    const std::pair<const char*, PcKey> arrows[] = {{"Up", UP}, {"Down", DOWN}, {"Right", RIGHT}, {"Left", LEFT}};
    for (int i = 0; i < 4; ++i) {
        rows.push_back({arrows[i].first, arrows[i].second, 0, cursor(static_cast<char>('A' + i))});
        PcKey k = arrows[i].second;
        k.extended = false;
        rows.push_back({std::string("keypad ") + arrows[i].first, k, 0, cursor(static_cast<char>('A' + i))});
    }
    editing_rows(rows, true);
    rows.push_back({"NumLock", NUMLOCK, 0, none()});
    rows.push_back({"keypad /", KP_DIV, 0, none()});
    rows.push_back({"keypad *", KP_MUL, 0, pad(",", 'l')});
    rows.push_back({"keypad -", KP_SUB, 0, pad("-", 'm')});
    rows.push_back({"keypad +", KP_ADD, 0, pad("\r", 'M')});
    rows.push_back({"Ctrl+keypad +", KP_ADD, CTRL, pad("\r", 'M')});
    for (int d = 0; d <= 9; ++d)
        rows.push_back({std::string("keypad ") + kDigits[d], kp_on(d), 0, pad(kDigits[d], static_cast<char>('p' + d))});
    rows.push_back({"keypad 5 NumLock off", kp_off(5), 0, pad("5", 'u')});
    rows.push_back({"keypad .", KP_DEC, 0, pad(".", 'n')});
    rows.push_back({"enhanced keypad Enter", KP_ENTER, 0, lit("\r")});
    function_rows(rows, true);
    main_key_rows(rows, false);
    return rows;
}

// The LK250's own scan codes (the virtual-key code is what a PC would report
// for that scan code, 0 where a PC has none).
PcKey lk(int scan) {
    static const int vk_of_pc_scan[] = {0,   27, 49, 50, 51, 52, 53, 54, 55, 56, 57, 48, 189, 187, 8,  9,  81, 87, 69,
                                        82,  84, 89, 85, 73, 79, 80, 219, 221, 13, 17, 65, 83, 68, 70, 71, 72, 74, 75,
                                        76,  186, 222, 192, 16, 220, 90, 88, 67, 86, 66, 78, 77, 188, 190, 191, 16, 106,
                                        18,  32, 20, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 144, 145, 103,
                                        104, 105, 109, 100, 101, 102, 107, 97, 98, 99, 96, 110, 0, 0, 0, 122, 123};
    int vk = scan < static_cast<int>(std::size(vk_of_pc_scan)) ? vk_of_pc_scan[scan] : 0;
    return {vk, scan, false};
}

std::vector<Row> lk250_rows() {
    std::vector<Row> rows;
    // F1..F10 and the shifted function keys the LK250 has of its own.
    static const int plain[5] = {17, 18, 19, 20, 21}, shift[5] = {29, 31, 32, 33, 34};
    static const char* f_shifted[4] = {"23~", "24~", "25~", "26~"};
    for (int n = 2; n <= 4; ++n) rows.push_back({"F" + std::to_string(n), lk(58 + n), 0, none()});
    for (int n = 1; n <= 4; ++n) {
        Expect e = n == 4 ? vt200_else(f_shifted[3], none()) : vt200(f_shifted[n - 1]);
        rows.push_back({"Shift+F" + std::to_string(n), lk(58 + n), SHIFT, e});
        rows.push_back({"its Shift+F" + std::to_string(n) + " key", lk(94 + n), 0, e});
        rows.push_back({"Ctrl with its Shift+F" + std::to_string(n) + " key", lk(94 + n), CTRL, udk(23 + n - 1)});
    }
    rows.push_back({"F5", lk(63), 0, brk()});
    rows.push_back({"its Shift+F5 key", lk(99), 0, vt200_else("28~", brk())});
    for (int i = 0; i < 5; ++i) {
        const std::string f = "F" + std::to_string(6 + i);
        const int shifted_scan = i < 4 ? 100 + i : 84;
        rows.push_back({f, lk(64 + i), 0, vt200(std::to_string(plain[i]) + "~")});
        rows.push_back({"Ctrl+" + f, lk(64 + i), CTRL, udk(plain[i])});
        rows.push_back({"its Shift+" + f + " key", lk(shifted_scan), 0, vt200(std::to_string(shift[i]) + "~")});
        rows.push_back({"Ctrl with its Shift+" + f + " key", lk(shifted_scan), CTRL, udk(shift[i])});
    }
    static const int digit_scans[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
    for (int d = 0; d <= 9; ++d)
        rows.push_back({std::string("keypad ") + kDigits[d], lk(digit_scans[d]), 0, pad(kDigits[d], static_cast<char>('p' + d))});
    rows.push_back({"keypad .", lk(83), 0, pad(".", 'n')});
    for (int i = 0; i < 6; ++i) rows.push_back({"editing key " + std::to_string(85 + i), lk(85 + i), 0, vt200(std::to_string(i + 1) + "~")});
    rows.push_back({"Up", lk(91), 0, cursor('A')});
    rows.push_back({"Left", lk(92), 0, cursor('D')});
    rows.push_back({"Right", lk(93), 0, cursor('C')});
    rows.push_back({"Down", lk(94), 0, cursor('B')});
    rows.push_back({"PF1", lk(1), 0, pf(0)});
    rows.push_back({"Shift+PF1", lk(1), SHIFT, none()});
    rows.push_back({"PF2", lk(69), 0, pf(1)});
    rows.push_back({"PF3", lk(70), 0, pf(2)});
    rows.push_back({"PF4", lk(55), 0, pf(3)});
    rows.push_back({"keypad ,", lk(78), 0, pad(",", 'l')});
    rows.push_back({"keypad -", lk(74), 0, pad("-", 'm')});
    rows.push_back({"keypad Enter", lk(105), 0, pad("\r", 'M')});
    // A PC's F11 and F12 scan codes are the LK250's PgUp and Delete.
    rows.push_back({"scan code 0x57", fkey(11), 0, vt200("3~")});
    rows.push_back({"scan code 0x58", fkey(12), 0, vt200("4~")});
    // ... and its PF3 is scan code 70, which a PC's Ctrl+Break sends.
    rows.push_back({"Ctrl+Break", BREAK_KEY, CTRL, pf(2)});
    main_key_rows(rows, false);
    return rows;
}

std::vector<Mode> all_modes() {
    std::vector<Mode> modes;
    for (int type : {KEYBOARD_ENHANCED, KEYBOARD_UNENHANCED, KEYBOARD_LK250})
        for (int level : {LEVEL_VT200, LEVEL_VT100, LEVEL_VT52})
            for (bool ckm : {false, true})
                for (bool kpm : {false, true})
                    for (bool c8 : {false, true}) {
                        // 8-bit controls exist at VT200 level only.
                        if (c8 && level != LEVEL_VT200) continue;
                        modes.push_back({type, level, ckm, kpm, c8});
                    }
    return modes;
}

class KeyTable : public KeyTest {
protected:
    // A fresh terminal put into the mode by host sequences, with a string
    // for each of the 15 user-defined keys.
    void enter_mode(const Mode& m) {
        start_headless_terminal(24, false, LEVEL_VT200);
        settings.keyboard_type = m.type;
        std::string udks = "\x1bP0;1|";
        for (int code : {17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34}) {
            std::string text = "u" + std::to_string(code), hex;
            for (unsigned char c : text) {
                char buf[3];
                std::snprintf(buf, sizeof buf, "%02x", c);
                hex += buf;
            }
            udks += std::to_string(code) + "/" + hex + ";";
        }
        udks.pop_back();
        host(udks + "\x1b\\");
        if (m.level == LEVEL_VT100) host("\x1b[61\"p");
        if (m.ckm) host("\x1b[?1h");
        if (m.kpm) host("\x1b=");
        if (m.c8) host("\x1b G");
        if (m.level == LEVEL_VT52) host("\x1b[?2l");
        line->take();
        ASSERT_EQ(term.term_level, m.level);
        ASSERT_EQ(term.cursor_key_mode, m.ckm ? 1 : 0);
        ASSERT_EQ(term.keypad_mode, m.kpm ? 1 : 0);
        ASSERT_EQ(std::string(term.csi_prefix), m.csi());
        ASSERT_EQ(term.udk_table[udk_index(34)].text, std::string("u34"));
    }

    std::string press_row(const Row& r) {
        std::size_t breaks = line->break_changes().size();
        std::string sent = press(r.key, r.mods);
        if (line->break_changes().size() != breaks) sent += BREAK;
        return sent;
    }
};

TEST_F(KeyTable, EveryKeyInEveryModeOnEveryKeyboard) {
    settings.break_secs = 0;  // breaks as short as the line allows
    int checked = 0;
    for (const Mode& m : all_modes()) {
        enter_mode(m);
        if (HasFatalFailure()) return;
        std::vector<Row> rows = m.type == KEYBOARD_ENHANCED     ? enhanced_rows()
                                : m.type == KEYBOARD_UNENHANCED ? unenhanced_rows()
                                                                : lk250_rows();
        for (const Row& r : rows) {
            std::string want = r.expect(m);
            std::string got = press_row(r);
            EXPECT_EQ(visible(got), visible(want)) << r.name << " in " << m.name();
            ++checked;
        }
    }
    // 16 modes on each of three keyboards.
    EXPECT_EQ(all_modes().size(), 48u);
    EXPECT_GT(checked, 48 * 60);
}

// The IBM layout of the editing block moves Find, Insert Here, Remove,
// Select and Prev Screen; the LK250 has its own keys and keeps the DEC layout.
TEST_F(KeyTable, TheIbmEditingLayout) {
    settings.keypad_ibm = 1;
    const std::pair<PcKey, const char*> ibm[] = {{INS, "\x1b[2~"}, {HOME, "\x1b[1~"}, {PGUP, "\x1b[5~"},
                                                 {DEL, "\x1b[3~"}, {END, "\x1b[4~"},  {PGDN, "\x1b[6~"}};
    for (int type : {KEYBOARD_ENHANCED, KEYBOARD_UNENHANCED}) {
        settings.keyboard_type = type;
        for (const auto& [key, code] : ibm) EXPECT_EQ(visible(press(key)), visible(code)) << key.vk << " type " << type;
    }
    settings.keyboard_type = KEYBOARD_LK250;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(visible(press(lk(85 + i))), visible("\x1b[" + std::to_string(i + 1) + "~")) << "LK250 key " << 85 + i;
    host("\x1b[61\"p");
    settings.keyboard_type = KEYBOARD_ENHANCED;
    EXPECT_EQ(press(PGUP), "") << "no editing keypad at VT100 level";
}

// The cases a user would try first, spelled out.
TEST_F(KeyTable, TheFamiliarCases) {
    EXPECT_EQ(press(UP), "\x1b[A");
    host("\x1b[?1h");
    EXPECT_EQ(press(UP), "\x1bOA");
    host("\x1b[?1l\x1b G");
    EXPECT_EQ(press(UP), "\x9b" "A");
    host("\x1b F\x1b[?2l");
    EXPECT_EQ(press(UP), "\x1b" "A");

    start_headless_terminal(24, false, LEVEL_VT200);
    EXPECT_EQ(press(kp_on(5)), "5");
    host("\x1b=");
    EXPECT_EQ(press(kp_on(5)), "\x1bOu");
    host("\x1b[?2l");
    EXPECT_EQ(press(kp_on(5)), "\x1b?u");

    start_headless_terminal(24, false, LEVEL_VT200);
    EXPECT_EQ(press(KP_ADD), ",");
    EXPECT_EQ(press(KP_ADD, CTRL), "-");
    EXPECT_EQ(press(NUMLOCK), "\x1bOP");
    EXPECT_EQ(press(PGUP), "\x1b[3~");
    EXPECT_EQ(press(fkey(6), SHIFT), "\x1b[29~");
    EXPECT_EQ(press(fkey(12)), "\x1b[29~");
    EXPECT_EQ(press(fkey(7), CS), "") << "no user-defined key loaded";
    EXPECT_EQ(press(BACK), "\x7f");
    EXPECT_EQ(press(BACK, CTRL), "\b");
    term.backspace_code = 8;
    EXPECT_EQ(press(BACK), "\b");
    EXPECT_EQ(press(BACK, CTRL), "\x7f");
    host("\x1b[20h");
    EXPECT_EQ(press(ENTER), "\r\n");
    EXPECT_EQ(press(KP_ENTER), "\r") << "newline mode is not for the keypad's Enter";
}

TEST_F(KeyTable, NothingIsSentWithoutAPort) {
    close_port();
    for (const PcKey& k : {UP, PGUP, NUMLOCK, kp_on(5), fkey(6), BACK, ENTER}) EXPECT_EQ(press(k), "");
    send_typed_char('a', 0x1E);
    EXPECT_EQ(line->take(), "");
}

// Ctrl+PgUp and Ctrl+PgDn start an upload or download with the session's
// default protocol, at any level, and send nothing.
TEST_F(KeyTable, CtrlPgUpAndPgDnPostTheDefaultProtocolsTransfer) {
    KeyHandler handler;
    ui::WindowOptions opt;
    opt.caption = "Norlek";
    ui::Window* w = ui::create_window(&handler, opt);
    const int up[4] = {5000, 5020, 5040, 5060}, down[4] = {5010, 5030, 5050, 5070};
    for (int level_seq = 0; level_seq < 2; ++level_seq) {
        if (level_seq == 1) host("\x1b[61\"p");
        for (int p = 0; p < 4; ++p) {
            session.protocol = p;
            handler.commands.clear();
            ui::test::set_key_state(CTRL);
            translate_key(w, PGUP.vk, PGUP.key_data());
            translate_key(w, PGDN.vk, PGDN.key_data());
            ui::test::set_key_state(0);
            ui::pump_once();
            EXPECT_EQ(line->take(), "");
            EXPECT_EQ(handler.commands, (std::vector<int>{up[p], down[p]})) << "protocol " << p;
        }
    }
    session.protocol = -1;
    handler.commands.clear();
    int beeps = ui::test::beeps();
    ui::test::set_key_state(CTRL);
    translate_key(w, PGUP.vk, PGUP.key_data());
    ui::test::set_key_state(0);
    ui::pump_once();
    EXPECT_EQ(ui::test::beeps(), beeps + 1);
    EXPECT_TRUE(handler.commands.empty());
    ui::destroy_window(w);
}

}  // namespace
