// Session files: one "key=value" per line, read leniently into the session
// settings (and into the terminal's options and the screen colours), written
// back exactly.
#include "config/session.h"

#include <cctype>
#include <cstring>

#include "comm/dialer.h"
#include "comm/port.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "platform/dosfile.h"
#include "platform/serial.h"
#include "settings/settings.h"
#include "term/term.h"

SessionHooks session_hooks;

namespace {

constexpr int KEY_MAX = 20;          // characters of a key
constexpr int VALUE_MAX = 63;        // characters of a value
constexpr int NUMBER_MAX = 32767;    // numbers are 16-bit
constexpr int NUMBER_MIN = -32768;
constexpr int WINPOS_DIGITS = 4;     // a window coordinate has at most 4 digits

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool same(const std::string& a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A text cut to a field of `capacity` bytes (NUL included).
std::string fit(const std::string& s, int capacity) {
    return s.size() < static_cast<std::size_t>(capacity) ? s : s.substr(0, capacity - 1);
}

char first(const std::string& v) { return v.empty() ? '\0' : v[0]; }

// A decimal number: leading blanks and a sign, digits up to the first other
// character, 0 without digits. Values beyond 16 bits stop at the 16-bit limits.
long number_within(const std::string& v, long lo, long hi) {
    std::size_t i = 0;
    while (i < v.size() && v[i] == ' ') ++i;
    bool neg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
    long n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
        if (n <= hi + 1L) n = n * 10 + (v[i] - '0');
    if (neg) n = -n;
    if (n > hi) return hi;
    if (n < lo) return lo;
    return n;
}

int number(const std::string& v) { return static_cast<int>(number_within(v, NUMBER_MIN, NUMBER_MAX)); }

// Today's console rates are taken as they stand (they do not fit the 16-bit
// numbers of the other keys); any other number falls to the classic rate
// below it, as older files expect.
int baud_from(const std::string& v) {
    const long wide = number_within(v, NUMBER_MIN, 99999999L);
    for (int fast : kFastRates)
        if (wide == fast) return fast;
    const int n = number(v);
    if (n < 2400) return 1200;
    if (n < 4800) return 2400;
    if (n < 9600) return 4800;
    if (n < 19200) return 9600;
    return 19200;
}

// 0..4 for "none", "odd", "even", "mark", "space"; -1 for anything else.
int parity_code(const std::string& v) {
    static const char* const names[] = {"none", "odd", "even", "mark", "space"};
    for (int i = 0; i < 5; ++i)
        if (same(v, names[i])) return i;
    return -1;
}

// A window coordinate: the digits of `part` (other characters skipped).
// False when there is no digit or more than fit a coordinate.
bool coordinate(const std::string& part, int& out) {
    int n = 0, digits = 0;
    for (char c : part) {
        if (c < '0' || c > '9') continue;
        if (++digits > WINPOS_DIGITS) return false;
        n = n * 10 + (c - '0');
    }
    if (digits == 0) return false;
    out = n;
    return true;
}

// A colour text as the session file gives it: longer texts do not fit the
// colour-name field and are not taken.
bool colour_fits(const std::string& v) { return v.size() < static_cast<std::size_t>(Session::COLOUR_SIZE); }

void set_answerback(TermSession& t, const std::string& v) {
    std::string a = fit(v, ANSWERBACK_SIZE);
    std::memset(t.answerback, 0, sizeof t.answerback);
    std::memcpy(t.answerback, a.data(), a.size());
}

// The settings a load starts from, whatever the file says.
void reset_for_load(TermSession& t) {
    session.name.clear();
    if (port_open) session.port = port_open;
    phone_list_free();
    session.phone_count = 0;
    session.login.clear();
    set_answerback(t, "");
    t.bell_audible = 1;
    t.auto_wrap = 1;
    t.local_echo = 0;
    t.smooth_scroll = 0;
    t.charset_mode = CHARSET_DEC;
    session.requested_screen_mode = term.reverse_screen;
    session.protocol = -1;
    session.blocksize = 0;
    session.autobaud = 1;
    session.dial_on_load = 0;
    t.zmodem_auto = 1;
    session.download_cmd.clear();
    display.requested_height_mode = 0;
    display.requested_rows = 24;
    session.session_log.clear();
    t.small_font = 0;
    // A file without the key colours the whole screen, as every session did
    // before colours per character.
    t.cell_colours = 0;
    session.kerm_data_bits = session.kerm_stop_bits = session.kerm_parity = -1;
    session.kerm_mode = 1;
    session.download_confirm = 1;
    session.dial_tries = 30;
    session.dial_timeout = 40;

    dialer.last_number.clear();
    dialer.dialed_once = 0;
    // A new session starts without B-Plus: switched off completely, so that
    // the menu's check mark and the protocol's state agree.
    if (session_hooks.bplus_off) session_hooks.bplus_off();
}

struct LoadState {
    bool bold_given = false;  // a boldcolor line has been read in this load
    TermSession terminal;     // the terminal's part, handed over at the end
};

void apply(const std::string& key, const std::string& v, LoadState& st) {
    if (same(key, "name")) {
        session.name = fit(v, Session::NAME_SIZE);
    } else if (same(key, "port")) {
        if (first(v) >= '1' && first(v) <= '4') session.port = first(v) - '0';
    } else if (same(key, "baud")) {
        session.baud = baud_from(v);
    } else if (same(key, "bits")) {
        session.bits = first(v) == '7' ? 7 : 8;
    } else if (same(key, "parity")) {
        if (int p = parity_code(v); p >= 0) session.parity = p;
    } else if (same(key, "stop")) {
        if (first(v) == '1') session.stop = 0;
        else if (first(v) == '2') session.stop = 2;
    } else if (same(key, "flow")) {
        switch (lower(first(v))) {
        case 'c': session.flow = FLOW_RTSCTS; break;
        case 'x': session.flow = FLOW_XONXOFF; break;
        case 'n': session.flow = FLOW_NONE; break;
        default: break;
        }
    } else if (same(key, "phone")) {
        if (v.empty()) return;
        if (session.phone_capacity == 0 && !phone_list_create()) return;
        if (phone_list_set(v.c_str(), session.phone_count)) ++session.phone_count;
    } else if (same(key, "login")) {
        session.login = fit(v, Session::PATH_SIZE);
    } else if (same(key, "modem_init")) {
        if (v.empty()) return;
        session.modem_init = fit(v, Session::PATH_SIZE);
        dialer.modem_ready = 0;
    } else if (same(key, "dialmax") || same(key, "dial_tries")) {
        int n = number(v);
        session.dial_tries = n < 1 ? 5 : n;
    } else if (same(key, "dialwait") || same(key, "dial_timeout")) {
        int n = number(v);
        session.dial_timeout = n < 15 ? 15 : n;
    } else if (same(key, "answerback")) {
        if (!v.empty()) set_answerback(st.terminal, v);
    } else if (same(key, "backsp")) {
        if (same(v, "BS")) st.terminal.backspace_code = 8;
        else if (same(v, "DEL")) st.terminal.backspace_code = 127;
    } else if (same(key, "bell")) {
        if (same(v, "on")) st.terminal.bell_audible = 1;
        else if (same(v, "off")) st.terminal.bell_audible = 0;
    } else if (same(key, "wrap")) {
        if (same(v, "on")) st.terminal.auto_wrap = 1;
        else if (same(v, "off")) st.terminal.auto_wrap = 0;
    } else if (same(key, "echo")) {
        if (same(v, "ON")) st.terminal.local_echo = 1;
        else if (same(v, "OFF")) st.terminal.local_echo = 0;
    } else if (same(key, "terminal")) {
        if (same(v, "VT200") || same(v, "200")) st.terminal.term_level = LEVEL_VT200;
        else if (same(v, "VT100") || same(v, "100")) st.terminal.term_level = LEVEL_VT100;
        else if (same(v, "VT52") || same(v, "52")) st.terminal.term_level = LEVEL_VT52;
    } else if (same(key, "scroll")) {
        st.terminal.smooth_scroll = same(v, "smooth") ? 1 : 0;
    } else if (same(key, "winpos")) {
        std::size_t comma = v.find(',');
        coordinate(v.substr(0, comma), session.winpos_x);
        if (comma != std::string::npos) coordinate(v.substr(comma + 1), session.winpos_y);
    } else if (same(key, "charset")) {
        int mode = same(v, "IBM") ? CHARSET_IBM : same(v, "ANSI") ? CHARSET_ANSI
                 : same(v, "TERMINAL") ? CHARSET_TERMINAL : same(v, "DEC") ? CHARSET_DEC : -1;
        if (mode < 0) return;
        st.terminal.charset_mode = mode;
        if (mode != CHARSET_DEC) st.terminal.small_font = 0;
    } else if (same(key, "screen")) {
        if (same(v, "inverse")) session.requested_screen_mode = 1;
        else if (same(v, "normal")) session.requested_screen_mode = 0;
    } else if (same(key, "forecolor") || same(key, "backcolor")) {
        if (!colour_fits(v) || !colour_name_valid(v.c_str())) return;
        const std::string name = upper(v);
        if (same(key, "backcolor")) {
            set_bg_colour_name(name);
            return;
        }
        set_fg_colour_name(name);
        if (!st.bold_given) {
            display.bold_name.clear();
            display.bold_colour_set = 0;
            display.bold_colour = display.fg_colour;
        }
    } else if (same(key, "boldcolor")) {
        if (v.empty() || !colour_fits(v)) return;
        display.bold_name = upper(v);
        display.bold_colour = colour_value(display.bold_name.c_str());
        display.bold_colour_set = 1;
        st.bold_given = true;
    } else if (same(key, "protocol")) {
        switch (lower(first(v))) {
        case 'k': session.protocol = 0; break;
        case 'x': session.protocol = 1; break;
        case 'y': session.protocol = 2; break;
        case 'z': session.protocol = 3; break;
        default: session.protocol = -1; break;
        }
    } else if (same(key, "blocksize")) {
        int n = number(v);
        session.blocksize = n >= 1024 ? 1024 : n >= 1 ? 128 : n;
    } else if (same(key, "autobaud")) {
        if (same(v, "on") || v == "yes") session.autobaud = 1;
        else if (same(v, "off") || same(v, "no")) session.autobaud = 0;
    } else if (same(key, "dial_on_load")) {
        if (same(v, "yes")) session.dial_on_load = 1;
        else if (same(v, "no")) session.dial_on_load = 0;
    } else if (same(key, "zauto")) {
        if (same(v, "on")) st.terminal.zmodem_auto = 1;
        else if (same(v, "off")) st.terminal.zmodem_auto = 0;
    } else if (same(key, "download_cmd")) {
        // The blank separates the command from the file name sent after it.
        session.download_cmd = fit(v, Session::PATH_SIZE - 1) + " ";
    } else if (same(key, "keymap")) {
        clear_key_defs();
        session.keymap_file = fit(v, Session::PATH_SIZE);
    } else if (same(key, "win_height")) {
        if (same(v, "short")) {
            display.requested_height_mode = 1;
            display.requested_rows = 12;
        } else if (same(v, "tall")) {
            display.requested_height_mode = 2;
            display.requested_rows = 60;
        } else if (same(v, "normal")) {
            display.requested_height_mode = 0;
            display.requested_rows = 24;
        }
    } else if (same(key, "session_log")) {
        session.session_log = fit(v, Session::PATH_SIZE);
    } else if (same(key, "numeric_keypad")) {
        if (same(v, "application")) st.terminal.keypad_mode = 1;
        else if (same(v, "numeric")) st.terminal.keypad_mode = 0;
    } else if (same(key, "cursor_keypad")) {
        if (same(v, "application")) st.terminal.cursor_key_mode = 1;
        else if (same(v, "normal")) st.terminal.cursor_key_mode = 0;
    } else if (same(key, "font_size")) {
        if (st.terminal.charset_mode != CHARSET_DEC) return;
        if (same(v, "SMALL")) st.terminal.small_font = 1;
        else if (same(v, "LARGE")) st.terminal.small_font = 0;
    } else if (same(key, "kerm_data_bits")) {
        if (first(v) == '7' || first(v) == '8') session.kerm_data_bits = first(v) - '0';
    } else if (same(key, "kerm_stop_bits")) {
        if (first(v) == '1') session.kerm_stop_bits = 0;
        else if (first(v) == '2') session.kerm_stop_bits = 2;
    } else if (same(key, "kerm_parity")) {
        if (int p = parity_code(v); p >= 0) session.kerm_parity = p;
    } else if (same(key, "kerm_mode")) {
        if (same(v, "binary")) session.kerm_mode = 1;
        else if (v == "ascii" || v == "text") session.kerm_mode = 0;
    } else if (same(key, "download_confirm")) {
        if (same(v, "yes")) session.download_confirm = 1;
        else if (same(v, "no")) session.download_confirm = 0;
    } else if (same(key, "colors")) {
        // "cell": colours per character; "screen": the host's colours are the
        // whole screen's.
        if (same(v, "cell")) st.terminal.cell_colours = 1;
        else if (same(v, "screen")) st.terminal.cell_colours = 0;
    }
    // Anything else (f1..f12, bkg_intensity, phone_book, unknown keys) is passed over.
}

}  // namespace

// ---------------------------------------------------------------- reading --

void load_session(std::FILE* f) {
    LoadState st;
    st.terminal = term_session();
    reset_for_load(st.terminal);
    std::string key, value;
    bool seen_eq = false, key_too_long = false;

    auto end_line = [&] {
        if (seen_eq && !key_too_long && !key.empty() && key[0] != ';' && key[0] != '/') apply(key, value, st);
        key.clear();
        value.clear();
        seen_eq = key_too_long = false;
    };

    for (;;) {
        int ch = std::fgetc(f);
        if (ch == EOF) {
            // A read error ends the file where it happened, like its end.
            if (!key.empty()) end_line();
            break;
        }
        if (ch == '\n') {
            end_line();
            continue;
        }
        if (ch < 0x20 || ch >= 0x80) continue;
        if (!seen_eq) {
            if (ch == '=') {
                seen_eq = true;
            } else if (ch != ' ') {
                // A key longer than any key there is names none of them.
                if (key.size() < KEY_MAX) key.push_back(static_cast<char>(ch));
                else key_too_long = true;
            }
        } else {
            if (ch == ' ' && value.empty()) continue;
            if (value.size() < VALUE_MAX) value.push_back(static_cast<char>(ch));
        }
    }
    std::fclose(f);
    term_apply_session(st.terminal);

    if (dialer.modem_ready && !settings.modem_init.empty() && settings.modem_init != session.modem_init) {
        session.modem_init = settings.modem_init;
        dialer.modem_ready = 0;
    }
    if (session.kerm_data_bits == -1) session.kerm_data_bits = session.bits;
    if (session.kerm_stop_bits == -1) session.kerm_stop_bits = session.stop;
    if (session.kerm_parity == -1) session.kerm_parity = session.parity;
    if (!session.keymap_file.empty()) load_keymap();
}

void reload_session(ui::Window* hwnd) {
    std::FILE* f = session.session_file.empty() ? nullptr : dosfile::open(session.session_file, "rb");
    if (!f) return;
    load_session(f);
    open_port(hwnd);
    if (session_hooks.set_window_title) session_hooks.set_window_title(hwnd);
}

// ---------------------------------------------------------------- writing --

bool write_session(std::FILE* f, const serial::Dcb& dcb) {
    // Lines end as a DOS text file's do.
    auto line = [f](const std::string& key, const std::string& value) {
        std::fputs(key.c_str(), f);
        std::fputc('=', f);
        std::fputs(value.c_str(), f);
        std::fputs("\r\n", f);
    };
    auto yes_no = [](int v) { return std::string(v ? "yes" : "no"); };
    auto on_off = [](int v) { return std::string(v ? "on" : "off"); };
    auto parity_text = [](int p) {
        switch (p) {
        case 1: return "odd";
        case 2: return "even";
        case 4: return "space";
        case 3: return "mark";
        default: return "none";
        }
    };

    line("name", session.name);
    if (!session.modem_init.empty() && !same(session.modem_init, settings.modem_init.c_str()))
        line("modem_init", session.modem_init);
    if (session.phone_capacity > 0 && session.phone_count > 0) {
        for (int i = 0; i < session.phone_count && i < session.phone_capacity; ++i)
            if (!session.phone_list[i].empty()) line("phone", session.phone_list[i]);
    } else if (!dialer.last_number.empty()) {
        line("phone", dialer.last_number);
    }
    line("dial_on_load", yes_no(session.dial_on_load));
    line("dial_tries", std::to_string(session.dial_tries));
    line("dial_timeout", std::to_string(session.dial_timeout));
    line("autobaud", on_off(session.autobaud));
    line("answerback", term.answerback);
    line("login", session.login);
    line("session_log", session.session_log);

    line("port", std::to_string(port_open));
    line("baud", std::to_string(dcb.baud_rate));
    line("bits", std::to_string(dcb.byte_size));
    line("parity", dcb.parity >= 1 && dcb.parity <= 4 ? parity_text(dcb.parity) : "none");
    line("stop", dcb.stop_bits == 2 ? "2" : "1");
    line("flow", session.flow == FLOW_XONXOFF ? "xoff" : session.flow == FLOW_RTSCTS ? "cts" : "none");

    line("backsp", term.backspace_code == 8 ? "BS" : "DEL");
    line("numeric_keypad", term.keypad_mode ? "application" : "numeric");
    line("cursor_keypad", term.cursor_key_mode ? "application" : "normal");
    line("echo", on_off(term.local_echo));
    line("bell", on_off(term.bell_audible));
    line("wrap", on_off(term.auto_wrap));
    line("terminal", term.term_level == LEVEL_VT100 ? "VT100" : term.term_level == LEVEL_VT52 ? "VT52" : "VT200");

    line("winpos", std::to_string(session.winpos_x) + "," + std::to_string(session.winpos_y));
    line("screen", term.reverse_screen ? "inverse" : "normal");
    line("forecolor", display.fg_name);
    line("backcolor", display.bg_name);
    line("boldcolor", display.bold_name);
    // Only a session with colours per character has the line: without it the
    // file is as every other reader expects.
    if (term.cell_colours) line("colors", "cell");

    switch (term.charset_mode) {
    case CHARSET_IBM: line("charset", "IBM"); break;
    case CHARSET_ANSI: line("charset", "ANSI"); break;
    case CHARSET_TERMINAL: line("charset", "TERMINAL"); break;
    default:
        line("charset", "DEC");
        line("font_size", term.small_font == 1 ? "SMALL" : "LARGE");
        break;
    }
    line("win_height", display.height_mode == 1 ? "short" : display.height_mode == 2 ? "tall" : "normal");
    static const char* const protocols[] = {"Kermit", "XMODEM", "YMODEM", "ZMODEM"};
    line("protocol", session.protocol >= 0 && session.protocol <= 3 ? protocols[session.protocol] : "");

    line("blocksize", std::to_string(session.blocksize));
    line("zauto", on_off(term.zmodem_auto));
    line("download_confirm", yes_no(session.download_confirm));
    line("download_cmd", session.download_cmd);

    if (session.kerm_data_bits != -1) line("kerm_data_bits", std::to_string(session.kerm_data_bits));
    if (session.kerm_parity >= 0 && session.kerm_parity <= 4) line("kerm_parity", parity_text(session.kerm_parity));
    if (session.kerm_stop_bits == 2 || session.kerm_stop_bits == 0)
        line("kerm_stop_bits", session.kerm_stop_bits == 2 ? "2" : "1");
    line("kerm_mode", session.kerm_mode == 1 ? "binary" : "ascii");

    if (!session.keymap_file.empty()) line("keymap", session.keymap_file);
    return std::ferror(f) == 0;
}
