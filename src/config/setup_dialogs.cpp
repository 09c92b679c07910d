// The Setup menu's dialogs for the terminal and the session: display (310),
// keyboard (311), window (312), colours (370) and names (330). Each works on
// copies and applies them on "Ok"; the menu command then makes the window
// follow (fonts, screen mode, size, a repaint).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "comm/port.h"
#include "config/setup.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "platform/dialog.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "term/term.h"

namespace {

using ui::ControlKind;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool same_ignoring_case(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

// A manual radio button: the procedure checks it.
ui::ControlTemplate radio(int id, const char* text, int x, int y, int w, bool first = false) {
    return {id, ControlKind::RadioButton, text, x, y, w, 10,
            ui::CS_MANUAL | (first ? ui::CS_GROUP | ui::CS_TABSTOP : ui::CS_NONE)};
}
ui::ControlTemplate check_box(int id, const char* text, int x, int y, int w) {
    return {id, ControlKind::CheckBox, text, x, y, w, 10, ui::CS_TABSTOP};
}
ui::ControlTemplate group(int id, const char* text, int x, int y, int w, int h) {
    return {id, ControlKind::GroupBox, text, x, y, w, h};
}
ui::ControlTemplate button(int id, const char* text, int x, int y, bool def = false) {
    return {id, ControlKind::PushButton, text, x, y, 48, 14, ui::CS_TABSTOP | (def ? ui::CS_DEFAULT : ui::CS_NONE)};
}

// ------------------------------------------------------------------ 310 --

enum : int {
    IDD_CHGDISP = 310,
    ID_VT200 = 3002, ID_VT100 = 3003, ID_VT52 = 3004,
    ID_DEC = 3006, ID_IBM = 3007, ID_ANSI = 3008, ID_TERMINAL = 3009,
    ID_NORMAL = 3011, ID_INVERSE = 3012,
    ID_INTERPRET = 3014, ID_DISPLAY = 3015,
    ID_ANSWERBACK = 3017,
    ID_AUTO_WRAP = 3019, ID_AUTO_PRINT = 3020, ID_PRINT_CTRL = 3021, ID_BELL = 3022, ID_LOCAL_ECHO = 3023,
    ID_SMOOTH = 3024,
    ID_RESET = 8,
};

const ui::DialogTemplate& chgdisp_template() {
    static const ui::DialogTemplate t = [] {
        ui::DialogTemplate d;
        d.id = IDD_CHGDISP;
        d.caption = "Norlek Display Setup";
        d.x = 20;
        d.y = 20;
        d.w = 230;
        d.h = 168;
        d.controls = {
            group(3001, "Compatibility:", 6, 4, 70, 50),
            radio(ID_VT200, "VT200", 12, 16, 56, true),
            radio(ID_VT100, "VT100", 12, 28, 56),
            radio(ID_VT52, "VT52", 12, 40, 56),
            group(3005, "Character Set:", 80, 4, 70, 62),
            radio(ID_DEC, "DEC", 86, 16, 56, true),
            radio(ID_IBM, "IBM", 86, 28, 56),
            radio(ID_ANSI, "ANSI", 86, 40, 56),
            radio(ID_TERMINAL, "Terminal", 86, 52, 56),
            group(3010, "Screen:", 154, 4, 70, 38),
            radio(ID_NORMAL, "Normal", 160, 16, 56, true),
            radio(ID_INVERSE, "Inverse", 160, 28, 56),
            group(3013, "Controls:", 154, 44, 70, 38),
            radio(ID_INTERPRET, "Interpret", 160, 56, 56, true),
            radio(ID_DISPLAY, "Display", 160, 68, 56),
            {3016, ControlKind::Static, "Answerback:", 6, 74, 50, 10},
            {ID_ANSWERBACK, ControlKind::Edit, "", 56, 72, 94, 12, ui::CS_TABSTOP | ui::CS_AUTOHSCROLL | ui::CS_GROUP},
            group(3018, "Toggles", 6, 88, 218, 52),
            check_box(ID_AUTO_WRAP, "Auto Wrap", 12, 100, 66),
            check_box(ID_AUTO_PRINT, "Auto Print", 12, 112, 66),
            check_box(ID_PRINT_CTRL, "Print Ctrl", 12, 124, 66),
            check_box(ID_BELL, "Bell", 86, 100, 66),
            check_box(ID_LOCAL_ECHO, "Local Echo", 86, 112, 66),
            check_box(ID_SMOOTH, "Smooth Scroll", 86, 124, 70),
            button(ui::IDOK, "Ok", 22, 148, true),
            button(ID_RESET, "Reset", 91, 148),
            button(ui::IDCANCEL, "Cancel", 160, 148),
        };
        return d;
    }();
    return t;
}

class ChgDisp : public ui::DialogProc {
public:
    explicit ChgDisp(ui::Window* main) : main_(main) {}

    bool on_init(ui::Dialog& dlg) override {
        TermSetup s = term_setup();
        if (s.term_level < LEVEL_VT200 || s.term_level > LEVEL_VT52) {
            s.term_level = LEVEL_VT200;
            term_apply_setup(s);
        }
        dlg.check_radio(ID_VT200, ID_VT52, ID_VT200 + s.term_level);
        dlg.check_radio(ID_NORMAL, ID_INVERSE, term.reverse_screen ? ID_INVERSE : ID_NORMAL);
        dlg.check_radio(ID_DEC, ID_TERMINAL, ID_DEC + s.charset_mode);
        dlg.check_radio(ID_INTERPRET, ID_DISPLAY, s.display_controls ? ID_DISPLAY : ID_INTERPRET);
        dlg.set_text(ID_ANSWERBACK, s.answerback);
        dlg.check(ID_AUTO_WRAP, s.auto_wrap);
        dlg.check(ID_AUTO_PRINT, term.auto_print);
        dlg.check(ID_PRINT_CTRL, term.printer_controller);
        dlg.check(ID_BELL, s.bell_audible);
        dlg.check(ID_LOCAL_ECHO, s.local_echo);
        dlg.check(ID_SMOOTH, s.smooth_scroll);
        level_ = s.term_level;
        charset_ = s.charset_mode;
        controls_ = s.display_controls;
        session.requested_screen_mode = term.reverse_screen;
        return true;
    }

    void on_command(ui::Dialog& dlg, int id, int) override {
        switch (id) {
        case ID_VT200: case ID_VT100: case ID_VT52:
            dlg.check_radio(ID_VT200, ID_VT52, id);
            level_ = id - ID_VT200;
            break;
        case ID_DEC: case ID_IBM: case ID_ANSI: case ID_TERMINAL:
            dlg.check_radio(ID_DEC, ID_TERMINAL, id);
            charset_ = id - ID_DEC;
            break;
        case ID_NORMAL: case ID_INVERSE:
            dlg.check_radio(ID_NORMAL, ID_INVERSE, id);
            session.requested_screen_mode = id == ID_INVERSE ? 1 : 0;
            break;
        case ID_INTERPRET: case ID_DISPLAY:
            dlg.check_radio(ID_INTERPRET, ID_DISPLAY, id);
            controls_ = id == ID_DISPLAY ? 1 : 0;
            break;
        case ui::IDOK: {
            dlg.set_focus(ui::IDCANCEL);
            dlg.enable(ui::IDOK, false);
            TermSetup s = term_setup();
            s.term_level = level_;
            s.charset_mode = charset_;
            s.display_controls = controls_;
            const std::string ab = dlg.text(ID_ANSWERBACK).substr(0, ANSWERBACK_SIZE - 1);
            std::memset(s.answerback, 0, sizeof s.answerback);
            std::memcpy(s.answerback, ab.data(), ab.size());
            s.auto_wrap = dlg.checked(ID_AUTO_WRAP);
            s.bell_audible = dlg.checked(ID_BELL);
            s.local_echo = dlg.checked(ID_LOCAL_ECHO);
            s.smooth_scroll = dlg.checked(ID_SMOOTH);
            term_apply_setup(s);
            term_printer_setup(main_, dlg.checked(ID_AUTO_PRINT), dlg.checked(ID_PRINT_CTRL));
            dlg.end(1);
            break;
        }
        case ID_RESET:
            dlg.set_focus(ui::IDCANCEL);
            dlg.enable(ID_RESET, false);
            term_setup_reset(main_);
            settings.keypad_ibm = 0;
            level_ = LEVEL_VT200;
            dlg.check_radio(ID_VT200, ID_VT52, ID_VT200);
            for (int b : {ID_AUTO_PRINT, ID_PRINT_CTRL, ID_LOCAL_ECHO, ID_SMOOTH}) dlg.check(b, false);
            dlg.check(ID_AUTO_WRAP, true);
            dlg.check(ID_BELL, true);
            if (port_open) port_clear_error();
            break;
        case ui::IDCANCEL:
            dlg.end(0);
            break;
        default:
            break;
        }
    }

private:
    ui::Window* main_;
    int level_ = 0, charset_ = 0, controls_ = 0;
};

// ------------------------------------------------------------------ 311 --

enum : int {
    IDD_CHGKEYP = 311,
    ID_NUMERIC = 3102, ID_KEYPAD_APP = 3103, ID_CURSOR_NORMAL = 3105, ID_CURSOR_APP = 3106,
    ID_EDIT_DEC = 3108, ID_EDIT_IBM = 3109, ID_DEL = 3111, ID_BS = 3112,
};

const ui::DialogTemplate& chgkeyp_template() {
    static const ui::DialogTemplate t = [] {
        ui::DialogTemplate d;
        d.id = IDD_CHGKEYP;
        d.caption = "Norlek Keyboard Setup";
        d.x = 20;
        d.y = 20;
        d.w = 180;
        d.h = 118;
        d.controls = {
            group(3101, "Numeric Keypad:", 6, 4, 80, 38),
            radio(ID_NUMERIC, "Numeric", 12, 16, 66, true),
            radio(ID_KEYPAD_APP, "Application", 12, 28, 66),
            group(3104, "Cursor Keypad:", 94, 4, 80, 38),
            radio(ID_CURSOR_NORMAL, "Normal", 100, 16, 66, true),
            radio(ID_CURSOR_APP, "Application", 100, 28, 66),
            group(3107, "Edit Keypad:", 6, 46, 80, 38),
            radio(ID_EDIT_DEC, "DEC", 12, 58, 66, true),
            radio(ID_EDIT_IBM, "IBM", 12, 70, 66),
            group(3110, "Backspace Key:", 94, 46, 80, 38),
            radio(ID_DEL, "DEL", 100, 58, 66, true),
            radio(ID_BS, "BS", 100, 70, 66),
            button(ui::IDOK, "OK", 34, 96, true),
            button(ui::IDCANCEL, "Cancel", 98, 96),
        };
        return d;
    }();
    return t;
}

class ChgKeyp : public ui::DialogProc {
public:
    bool on_init(ui::Dialog& dlg) override {
        const TermSetup s = term_setup();
        keypad_ = s.keypad_mode;
        cursor_ = s.cursor_key_mode;
        edit_ = settings.keypad_ibm;
        backspace_ = s.backspace_code == 8 ? 8 : 127;
        dlg.check_radio(ID_NUMERIC, ID_KEYPAD_APP, keypad_ ? ID_KEYPAD_APP : ID_NUMERIC);
        dlg.check_radio(ID_CURSOR_NORMAL, ID_CURSOR_APP, cursor_ ? ID_CURSOR_APP : ID_CURSOR_NORMAL);
        dlg.check_radio(ID_EDIT_DEC, ID_EDIT_IBM, edit_ ? ID_EDIT_IBM : ID_EDIT_DEC);
        dlg.check_radio(ID_DEL, ID_BS, backspace_ == 8 ? ID_BS : ID_DEL);
        return true;
    }

    void on_command(ui::Dialog& dlg, int id, int) override {
        switch (id) {
        case ID_NUMERIC: case ID_KEYPAD_APP:
            dlg.check_radio(ID_NUMERIC, ID_KEYPAD_APP, id);
            keypad_ = id == ID_KEYPAD_APP;
            break;
        case ID_CURSOR_NORMAL: case ID_CURSOR_APP:
            dlg.check_radio(ID_CURSOR_NORMAL, ID_CURSOR_APP, id);
            cursor_ = id == ID_CURSOR_APP;
            break;
        case ID_EDIT_DEC: case ID_EDIT_IBM:
            dlg.check_radio(ID_EDIT_DEC, ID_EDIT_IBM, id);
            edit_ = id == ID_EDIT_IBM;
            break;
        case ID_DEL: case ID_BS:
            dlg.check_radio(ID_DEL, ID_BS, id);
            backspace_ = id == ID_BS ? 8 : 127;
            break;
        case ui::IDOK: {
            dlg.set_focus(ui::IDCANCEL);
            dlg.enable(ui::IDOK, false);
            TermSetup s = term_setup();
            s.keypad_mode = keypad_;
            s.cursor_key_mode = cursor_;
            s.backspace_code = backspace_;
            term_apply_setup(s);
            settings.keypad_ibm = edit_;
            dlg.end(1);
            break;
        }
        case ui::IDCANCEL:
            dlg.end(0);
            break;
        default:
            break;
        }
    }

private:
    int keypad_ = 0, cursor_ = 0, edit_ = 0, backspace_ = 127;
};

// ------------------------------------------------------------------ 312 --

enum : int {
    IDD_CHGWIND = 312,
    ID_HEIGHT_NORMAL = 3124, ID_HEIGHT_SHORT = 3125, ID_HEIGHT_TALL = 3126,
    ID_COLS_80 = 3127, ID_COLS_132 = 3128, ID_FONT_NORMAL = 3129, ID_FONT_SMALL = 3130,
};
// Rows of the three heights, by height mode (normal, short, tall).
constexpr int kHeightRows[3] = {24, 12, 60};

const ui::DialogTemplate& chgwind_template() {
    static const ui::DialogTemplate t = [] {
        ui::DialogTemplate d;
        d.id = IDD_CHGWIND;
        d.caption = "Norlek Window Setup";
        d.x = 20;
        d.y = 20;
        d.w = 206;
        d.h = 84;
        d.controls = {
            group(3121, "Height:", 6, 4, 60, 50),
            radio(ID_HEIGHT_NORMAL, "Normal", 12, 16, 50, true),
            radio(ID_HEIGHT_SHORT, "Short", 12, 28, 50),
            radio(ID_HEIGHT_TALL, "Tall", 12, 40, 50),
            group(3122, "Width:", 72, 4, 64, 38),
            radio(ID_COLS_80, "80 Columns", 78, 16, 56, true),
            radio(ID_COLS_132, "132 Columns", 78, 28, 56),
            group(3123, "Font:", 142, 4, 58, 38),
            radio(ID_FONT_NORMAL, "Normal", 148, 16, 48, true),
            radio(ID_FONT_SMALL, "Small", 148, 28, 48),
            button(ui::IDOK, "OK", 48, 62, true),
            button(ui::IDCANCEL, "Cancel", 110, 62),
        };
        return d;
    }();
    return t;
}

class ChgWind : public ui::DialogProc {
public:
    bool on_init(ui::Dialog& dlg) override {
        if (display.window_maximized) {
            for (int b : {ID_HEIGHT_NORMAL, ID_HEIGHT_SHORT, ID_HEIGHT_TALL}) dlg.enable(b, false);
            display.requested_rows = term.screen_rows;
            display.requested_cols = term.screen_cols;
        } else {
            const int mode = display.height_mode == 1 || display.height_mode == 2 ? display.height_mode : 0;
            dlg.check_radio(ID_HEIGHT_NORMAL, ID_HEIGHT_TALL, ID_HEIGHT_NORMAL + mode);
            display.requested_rows = kHeightRows[mode];
            display.requested_cols = term.wide_mode ? 132 : 80;
        }
        if (term.charset_mode != CHARSET_DEC) {
            for (int b : {ID_COLS_80, ID_COLS_132, ID_FONT_NORMAL, ID_FONT_SMALL}) dlg.enable(b, false);
        } else {
            dlg.check_radio(ID_COLS_80, ID_COLS_132, term.wide_mode ? ID_COLS_132 : ID_COLS_80);
            dlg.check_radio(ID_FONT_NORMAL, ID_FONT_SMALL, term.small_font ? ID_FONT_SMALL : ID_FONT_NORMAL);
        }
        session.requested_small_font = term.small_font;
        display.requested_height_mode = display.height_mode;
        return true;
    }

    void on_command(ui::Dialog& dlg, int id, int) override {
        switch (id) {
        case ID_HEIGHT_NORMAL: case ID_HEIGHT_SHORT: case ID_HEIGHT_TALL:
            // Taken at once: Cancel does not give them back.
            dlg.check_radio(ID_HEIGHT_NORMAL, ID_HEIGHT_TALL, id);
            display.requested_height_mode = id - ID_HEIGHT_NORMAL;
            display.requested_rows = kHeightRows[display.requested_height_mode];
            break;
        case ID_COLS_80: case ID_COLS_132:
            dlg.check_radio(ID_COLS_80, ID_COLS_132, id);
            display.requested_cols = id == ID_COLS_132 ? 132 : 80;
            break;
        case ID_FONT_NORMAL: case ID_FONT_SMALL:
            dlg.check_radio(ID_FONT_NORMAL, ID_FONT_SMALL, id);
            session.requested_small_font = id == ID_FONT_SMALL ? 1 : 0;
            break;
        case ui::IDOK:
            dlg.end(1);
            break;
        case ui::IDCANCEL:
            dlg.end(0);
            break;
        default:
            break;
        }
    }
};

// ------------------------------------------------------------------ 370 --

enum : int { IDD_CHGCOLR = 370, ID_FOREGROUND = 3704, ID_BACKGROUND = 3705, ID_BOLD = 3706, ID_CELL_COLOURS = 3707 };
constexpr int COLOUR_TEXT_MAX = Session::COLOUR_SIZE - 1;
const char* const kColourNames[] = {"BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA", "BROWN", "WHITE"};

const ui::DialogTemplate& chgcolr_template() {
    static const ui::DialogTemplate t = [] {
        ui::DialogTemplate d;
        d.id = IDD_CHGCOLR;
        d.caption = "Norlek Color Setup";
        d.x = 20;
        d.y = 20;
        d.w = 204;
        d.h = 146;
        d.controls = {
            {3701, ControlKind::Static, "Foreground", 6, 4, 60, 10},
            {ID_FOREGROUND, ControlKind::ComboSimple, "", 6, 16, 60, 86, ui::CS_TABSTOP | ui::CS_GROUP},
            {3702, ControlKind::Static, "Background", 72, 4, 60, 10},
            {ID_BACKGROUND, ControlKind::ComboSimple, "", 72, 16, 60, 86, ui::CS_TABSTOP | ui::CS_GROUP},
            {3703, ControlKind::Static, "Bold", 138, 4, 60, 10},
            {ID_BOLD, ControlKind::ComboSimple, "", 138, 16, 60, 86, ui::CS_TABSTOP | ui::CS_GROUP},
            // The session key colors=cell: the host colours characters, not the screen.
            {ID_CELL_COLOURS, ControlKind::CheckBox, "Colors per &character", 6, 108, 192, 10, ui::CS_TABSTOP | ui::CS_GROUP},
            button(ui::IDOK, "Ok", 40, 126, true),
            button(ui::IDCANCEL, "Cancel", 116, 126),
        };
        return d;
    }();
    return t;
}

class ChgColr : public ui::DialogProc {
public:
    bool on_init(ui::Dialog& dlg) override {
        for (int id : {ID_FOREGROUND, ID_BACKGROUND, ID_BOLD}) {
            dlg.clear_list(id);
            dlg.limit_text(id, COLOUR_TEXT_MAX);
            for (const char* name : kColourNames) dlg.add_string(id, name);
        }
        dlg.set_text(ID_FOREGROUND, display.fg_name);
        dlg.set_text(ID_BACKGROUND, display.bg_name);
        dlg.set_text(ID_BOLD, display.bold_name);
        dlg.check(ID_CELL_COLOURS, term.cell_colours != 0);
        return true;
    }

    void on_command(ui::Dialog& dlg, int id, int) override {
        if (id == ui::IDCANCEL) return dlg.end(0);
        if (id != ui::IDOK) return;
        const std::string fg = dlg.text(ID_FOREGROUND).substr(0, COLOUR_TEXT_MAX);
        const std::string bg = dlg.text(ID_BACKGROUND).substr(0, COLOUR_TEXT_MAX);
        const std::string bold = dlg.text(ID_BOLD).substr(0, COLOUR_TEXT_MAX);
        const char* invalid = !colour_name_valid(fg.c_str())                     ? "Invalid Foreground Color!"
                              : !colour_name_valid(bg.c_str())                   ? "Invalid Background Color!"
                              : !bold.empty() && !colour_name_valid(bold.c_str()) ? "Invalid Bold Color!"
                                                                                  : nullptr;
        if (invalid) {
            ui::message_box(dlg.window(), invalid, "Norlek", ui::MB_ICONEXCLAMATION);
            return;
        }
        if (!same_ignoring_case(fg, display.fg_name)) set_fg_colour_name(upper(fg));
        if (!same_ignoring_case(bg, display.bg_name)) set_bg_colour_name(upper(bg));
        if (bold.empty()) {
            display.bold_name.clear();
            display.bold_colour_set = 0;
            display.bold_colour = display.fg_colour;
        } else if (!same_ignoring_case(bold, display.bold_name)) {
            display.bold_name = upper(bold);
            display.bold_colour = colour_value(display.bold_name.c_str());
            display.bold_colour_set = 1;
        }
        term_set_cell_colours(dlg.checked(ID_CELL_COLOURS) ? 1 : 0);
        dlg.end(1);
    }
};

// ------------------------------------------------------------------ 330 --

enum : int {
    IDD_CHGMISC = 330, ID_NAME = 3305, ID_LOGIN = 3306, ID_KEYMAP = 3307,
    ID_KERMIT = 3308, ID_XMODEM = 3309, ID_YMODEM = 3310, ID_ZMODEM = 3311, ID_NO_PROTOCOL = 3312,
};
constexpr int NAME_LIMIT = 32, PATH_LIMIT = 63;
constexpr std::size_t KEYMAP_BASE_MAX = 8;

const ui::DialogTemplate& chgmisc_template() {
    static const ui::DialogTemplate t = [] {
        ui::DialogTemplate d;
        d.id = IDD_CHGMISC;
        d.caption = "Miscellaneous Parameters";
        d.x = 20;
        d.y = 20;
        d.w = 224;
        d.h = 116;
        d.controls = {
            {3301, ControlKind::Static, "System Name:", 6, 8, 54, 10},
            {ID_NAME, ControlKind::Edit, "", 62, 6, 156, 12, ui::CS_TABSTOP | ui::CS_AUTOHSCROLL},
            {3302, ControlKind::Static, "Login File:", 6, 24, 54, 10},
            {ID_LOGIN, ControlKind::Edit, "", 62, 22, 156, 12, ui::CS_TABSTOP | ui::CS_AUTOHSCROLL},
            {3303, ControlKind::Static, "Keymap File:", 6, 40, 54, 10},
            {ID_KEYMAP, ControlKind::Edit, "", 62, 38, 156, 12, ui::CS_TABSTOP | ui::CS_AUTOHSCROLL},
            group(3304, "Default Protocol", 6, 54, 212, 36),
            radio(ID_KERMIT, "Kermit", 12, 66, 40, true),
            radio(ID_XMODEM, "Xmodem", 54, 66, 40),
            radio(ID_YMODEM, "Ymodem", 96, 66, 40),
            radio(ID_ZMODEM, "Zmodem", 138, 66, 40),
            radio(ID_NO_PROTOCOL, "None", 180, 66, 34),
            button(ui::IDOK, "Ok", 50, 96, true),
            button(ui::IDCANCEL, "Cancel", 126, 96),
        };
        return d;
    }();
    return t;
}

// The key map's name proposed for a session file: its name up to the first
// dot (eight characters at most, none from 0x80 up) and ".KM".
std::string proposed_keymap_name(const std::string& session_file) {
    if (session_file.empty()) return "DEFAULT.KM";
    // Only the file's own name counts, not the folders it lies in.
    const std::size_t slash = session_file.rfind('/');
    const std::string name = slash == std::string::npos ? session_file : session_file.substr(slash + 1);
    std::string base;
    for (char c : name) {
        if (c == '.' || static_cast<unsigned char>(c) >= 0x80 || base.size() >= KEYMAP_BASE_MAX) break;
        base.push_back(c);
    }
    return upper(base) + ".KM";
}

bool any_key_defined() {
    for (const auto& def : keyboard.key_defs)
        if (def[0]) return true;
    return false;
}

class ChgMisc : public ui::DialogProc {
public:
    bool on_init(ui::Dialog& dlg) override {
        session.login = upper(session.login);
        session.keymap_file = upper(session.keymap_file);
        dlg.set_text(ID_NAME, session.name);
        dlg.set_text(ID_LOGIN, session.login);
        if (session.keymap_file.empty() && any_key_defined()) session.keymap_file = proposed_keymap_name(session.session_file);
        dlg.set_text(ID_KEYMAP, upper(session.keymap_file));
        protocol_ = session.protocol >= 0 && session.protocol <= 3 ? session.protocol : -1;
        dlg.check_radio(ID_KERMIT, ID_NO_PROTOCOL, protocol_ < 0 ? ID_NO_PROTOCOL : ID_KERMIT + protocol_);
        dlg.limit_text(ID_NAME, NAME_LIMIT);
        dlg.limit_text(ID_LOGIN, PATH_LIMIT);
        dlg.limit_text(ID_KEYMAP, PATH_LIMIT);
        return true;
    }

    void on_command(ui::Dialog& dlg, int id, int) override {
        switch (id) {
        case ID_KERMIT: case ID_XMODEM: case ID_YMODEM: case ID_ZMODEM: case ID_NO_PROTOCOL:
            dlg.check_radio(ID_KERMIT, ID_NO_PROTOCOL, id);
            protocol_ = id == ID_NO_PROTOCOL ? -1 : id - ID_KERMIT;
            break;
        case ui::IDOK:
            session.name = dlg.text(ID_NAME).substr(0, NAME_LIMIT - 1);
            session.login = dlg.text(ID_LOGIN).substr(0, PATH_LIMIT - 1);
            session.keymap_file = dlg.text(ID_KEYMAP).substr(0, PATH_LIMIT - 1);
            session.protocol = protocol_;
            dlg.end(1);
            break;
        case ui::IDCANCEL:
            dlg.end(0);
            break;
        default:
            break;
        }
    }

private:
    int protocol_ = -1;
};

}  // namespace

int CHGDISP(ui::Window* owner) {
    ChgDisp proc(owner);
    return ui::dialog_box(owner, chgdisp_template(), proc);
}

int CHGKEYP(ui::Window* owner) {
    ChgKeyp proc;
    return ui::dialog_box(owner, chgkeyp_template(), proc);
}

int CHGWIND(ui::Window* owner) {
    ChgWind proc;
    return ui::dialog_box(owner, chgwind_template(), proc);
}

int CHGCOLR(ui::Window* owner) {
    ChgColr proc;
    return ui::dialog_box(owner, chgcolr_template(), proc);
}

int CHGMISC(ui::Window* owner) {
    ChgMisc proc;
    return ui::dialog_box(owner, chgmisc_template(), proc);
}
