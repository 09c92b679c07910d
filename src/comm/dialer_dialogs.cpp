// The dialer's three dialogs: the dialer (410), which runs the dialling
// inside the handler of its "&Dial" button and keeps the program alive by
// dispatching messages; the choice of numbers (420); and its setup (350).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/dialer.h"
#include "comm/port.h"
#include "comm/yield.h"
#include "platform/dialog.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "settings/session.h"
#include "settings/settings.h"

namespace {

// ------------------------------------------------------------------ 410 --

enum : int {
    ID_NUMBER = 4103, ID_TIMEOUT = 4104, ID_NUMBERS = 4105, ID_MINIMIZE = 4106, ID_STATUS = 4107,
};
// One-shot: post_dial() starts it and on_timer() kills it before dialling.
constexpr int POST_DIAL_TIMER = 1;

// The init strings chosen when none is set: the second also asks for the
// extended result codes and for DCD and DTR to follow the call.
constexpr const char* INIT_FAST = "ATQ0E0V0X4&C1&D2^M";
constexpr const char* INIT_SLOW = "ATQ0E0V0^M";
// Compared with session.baud in prepare_modem(): a line at 2400 already gets INIT_FAST, one at
// 1200 gets INIT_SLOW.
constexpr int FAST_INIT_FROM_BAUD = 2400;

constexpr int DEFAULT_TIMEOUT = 20;   // seconds, when the field gives none
// Counted in a row, so the modem has about 3 s (12 x 250 ms) after its last byte.
constexpr int QUIET_POLLS = 12;       // 250 ms each: the modem said nothing to a command
// The pause after each character of the number, so ten digits take at least 550 ms to send.
constexpr std::uint32_t DIGIT_MS = 55;
// The longest call() goes on collecting the digits of a result code once the modem has begun to
// answer.
constexpr std::uint32_t RESULT_READ_MS = 3000;

const ui::DialogTemplate& autodial_template() {
    using ui::ControlKind;
    // The lambda runs once, on the first call. The static keeps the template alive, so the
    // returned reference stays valid between openings.
    static const ui::DialogTemplate t = [] {
        ui::DialogTemplate d;
        d.id = IDD_AUTODIAL;
        d.caption = "Norlek Dialer";
        d.x = 40;
        d.y = 40;
        d.w = 200;
        d.h = 82;
        d.controls = {
            {-1, ControlKind::Static, "&Connect to:", 6, 8, 48, 10},
            {ID_NUMBER, ControlKind::Edit, "", 56, 6, 138, 12, ui::CS_TABSTOP | ui::CS_AUTOHSCROLL},
            {-1, ControlKind::Static, "&Timeout:", 6, 24, 48, 10},
            {ID_TIMEOUT, ControlKind::Edit, "", 56, 22, 30, 12, ui::CS_TABSTOP},
            {ID_MINIMIZE, ControlKind::CheckBox, "&Minimize", 100, 23, 60, 10, ui::CS_TABSTOP},
            {ID_STATUS, ControlKind::Static, "", 6, 42, 188, 10},
            {ui::IDOK, ControlKind::PushButton, "&Dial", 6, 60, 56, 14, ui::CS_DEFAULT | ui::CS_TABSTOP},
            {ID_NUMBERS, ControlKind::PushButton, "&Numbers >>", 72, 60, 56, 14, ui::CS_TABSTOP},
            {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 138, 60, 56, 14, ui::CS_TABSTOP},
        };
        return d;
    }();
    return t;
}

// Tells whether a dial prefix is the ordinary dial command, in either letter case. The length is
// tested first because the three characters are indexed directly, and the casts keep bytes above
// 0x7F from reaching toupper as negative values.
bool starts_with_atd(const std::string& s) {
    return s.size() >= 3 && std::toupper(static_cast<unsigned char>(s[0])) == 'A' &&
           std::toupper(static_cast<unsigned char>(s[1])) == 'T' && std::toupper(static_cast<unsigned char>(s[2])) == 'D';
}

// Waits without dispatching messages; the line keeps moving.
void busy_wait(std::uint32_t ms) {
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    const std::uint32_t start = ui::tick_ms();
    while (ui::tick_ms() - start < ms) serial::wait(port.comm_id, 1);
}

// Empties what has arrived, such as the echo of dialled digits, so that it is not read later as
// part of a result code.
void discard_pending() {
    std::uint8_t junk[256];
    while (port_pending()) port_read(junk, sizeof junk);
}

// One pending byte without its top bit, or -1 when there is none. On a line with parity a carriage
// return may arrive as 0x8D; masked it is 0x0D and still matches '\r'.
int read_byte() {
    std::uint8_t b = 0;
    return port_pending() && port_read(&b, 1) == 1 ? (b & 0x7F) : -1;
}

// The dialer's handler. dial() runs its whole loop inside on_command() and dispatches messages
// while it waits, so on_command() is entered again from below that loop. dialer.dialing_active
// tells the two levels apart, and dialer.dial_abort carries the user's wish back to the loop. The
// state lives in the global dialer, so finish() has to put it back for the next opening.
class AutoDial : public ui::DialogProc {
public:
    explicit AutoDial(ui::Window* main) : main_(main) {}

    bool on_init(ui::Dialog& dlg) override {
        dlg.set_text(ID_STATUS, "");
        // The last number goes first; failing that, a session with exactly one number offers it.
        // With several, the user picks through the Numbers button.
        if (!dialer.last_number.empty())
            dlg.set_text(ID_NUMBER, dialer.last_number);
        else if (session.phone_count == 1)
            dlg.set_text(ID_NUMBER, session.phone_list[0]);
        dlg.set_int(ID_TIMEOUT, session.dial_timeout);
        // While a selection stands the numbers come from it, so the field is not open to editing.
        dlg.enable(ID_NUMBER, dialer.dial_selection.empty());
        dlg.enable(ui::IDOK, !dlg.text(ID_NUMBER).empty());
        dlg.enable(ID_NUMBERS, session.phone_count > 1 || !settings.phone_book.empty());
        dlg.check(ID_MINIMIZE, false);
        dialer.active_progress_dialog = &dlg;
        // dialed_once keeps a session's automatic dial from repeating each time the dialer is
        // opened; call() sets it.
        if (session.dial_on_load && !dialer.dialed_once && (session.phone_count == 1 || !dialer.last_number.empty()))
            post_dial(dlg);
        return true;
    }

    void on_timer(ui::Dialog& dlg, int id) override {
        if (id != POST_DIAL_TIMER) return;
        // Killed before dialling starts, because the dialling dispatches messages. A second tick
        // would come in as another click on IDOK, which by then means Minimize and would hide the
        // dialog.
        dlg.kill_timer(id);
        on_command(dlg, ui::IDOK, ui::BN_CLICKED);
    }

    void on_command(ui::Dialog& dlg, int id, int notify) override {
        if (dialer.dialing_active) {
            // The dialling loop runs further down the stack; these only tell it.
            if (id == ui::IDOK) {
                dlg.hide();
                // A main window that is already an icon is left as it is.
                if (main_ && !ui::is_iconic(main_)) ui::show_window(main_, ui::SizeKind::Minimized);
            } else if (id == ui::IDCANCEL) {
                // Only a flag: ending the dialog here would pull it away from dial(), which is
                // still using it further down the stack. The loops test the flag between waits,
                // and dial() then leaves through finish().
                dialer.dial_abort = 1;
            }
            return;
        }
        switch (id) {
        case ID_NUMBER:
            if (notify == ui::EN_CHANGE) dlg.enable(ui::IDOK, !dlg.text(ID_NUMBER).empty());
            break;
        case ID_NUMBERS:
            // On 1, NumSelect has filled dial_selection and set last_number to the first number
            // chosen, which is shown here.
            if (NUMSELECT(dlg.window()) == 1) {
                dlg.set_text(ID_NUMBER, dialer.last_number);
                if (session.dial_on_load)
                    post_dial(dlg);
                else if (!dialer.dial_selection.empty())
                    dlg.enable(ID_NUMBER, false);
            }
            break;
        case ui::IDCANCEL:
            finish(dlg, 0);
            break;
        case ui::IDOK:
            dial(dlg);
            break;
        default:
            break;
        }
    }

private:
    // A timer instead of a direct call to dial(), so that on_init() or the button's handler can
    // return before the long dialling loop begins.
    static void post_dial(ui::Dialog& dlg) { dlg.set_timer(POST_DIAL_TIMER, 1); }

    void status(ui::Dialog& dlg, const char* text) { dlg.set_text(ID_STATUS, text); }

    // Every end of the dialer goes through here.
    void finish(ui::Dialog& dlg, int result) {
        // Result 0 covers cancel, abort and failure, and drops the selection. The test of
        // dialing_active has to come before the flag is cleared below: a Cancel before any
        // dialling sends nothing to the modem.
        if (result == 0) {
            dialer.dial_selection.clear();
            // A modem still dialling is stopped by a key.
            if (dialer.dialing_active && port_open && !carrier_present()) port_str("\r\r\r\r");
        }
        // An abort left set would end the next dial() before its first call.
        dialer.dial_abort = 0;
        dialer.dialing_active = 0;
        // Cleared before the dialog ends, so nobody is left with a pointer to a dialog that is
        // gone.
        dialer.active_progress_dialog = nullptr;
        dlg.end(result);
    }

    void warn(ui::Dialog& dlg, const char* text) {
        ui::message_box(dlg.window(), text, "Norlek", ui::MB_ICONEXCLAMATION);
    }

    // Silence means that QUIET_POLLS ran out; Aborted is returned only to a caller that asked for
    // the abort to be watched.
    enum Heard { Carriage, Silence, Aborted };
    // The modem's carriage return after a command: any other byte starts the
    // count of quiet polls again.
    Heard wait_for_cr(bool watch_abort) {
        for (int quiet = 0; quiet < QUIET_POLLS;) {
            if (watch_abort && dialer.dial_abort) return Aborted;
            const int b = read_byte();
            if (b == '\r') return Carriage;
            if (b >= 0) {
                quiet = 0;
                continue;
            }
            // Messages are dispatched here, which is how a click on Abort gets to set dial_abort
            // during the wait.
            yield_messages(1);
            ++quiet;
        }
        return Silence;
    }

    // Sends the reset and init strings once in a run. False when the user
    // aborted meanwhile.
    bool prepare_modem(ui::Dialog& dlg) {
        // The reset is optional, and a silent modem does not stop the dialling. Abort is not
        // watched during this wait; a click made here is noticed by the wait after the init string
        // or, with no init string, by the loop in dial().
        if (!settings.modem_reset.empty()) {
            status(dlg, "Resetting . . .");
            send_paced_drain(settings.modem_reset.c_str());
            if (wait_for_cr(false) == Carriage) {
                status(dlg, "Done");
                yield_messages(6);
            }
        }
        // A default is chosen only when the prefix is empty or begins with ATD: "atdt" qualifies,
        // "ATX3DT" does not. With any other prefix and no init string of the user's, nothing is
        // sent.
        if (session.modem_init.empty() && (settings.dialprefix.empty() || starts_with_atd(settings.dialprefix))) {
            session.modem_init = session.baud >= FAST_INIT_FROM_BAUD ? INIT_FAST : INIT_SLOW;
            // Stored as well as sent, so the setup dialog shows it from now on and later calls
            // find a string already set.
            settings.modem_init = session.modem_init;
        }
        if (!session.modem_init.empty()) {
            status(dlg, "Initializing . . .");
            send_paced_drain(session.modem_init.c_str());
            const Heard h = wait_for_cr(true);
            if (h == Aborted) return false;
            if (h == Carriage) {
                status(dlg, "Done");
                yield_messages(6);
                port_flush();
            }
        }
        // Set even if the modem stayed silent, so the strings are not sent again before every
        // dial. An abort returns earlier and leaves it 0; a changed init string in ChgDial also
        // puts it back to 0.
        dialer.modem_ready = 1;
        return true;
    }

    // One call of the number: what the modem answered (7 when nothing), or
    // -1 when the user aborted.
    int call(ui::Dialog& dlg, const std::string& number, int timeout) {
        // A typed number is remembered only when there is no list at all; otherwise last_number
        // comes from NumSelect.
        if (session.phone_count == 0 && settings.phone_book.empty()) dialer.last_number = number;
        dlg.set_int(ID_TIMEOUT, timeout);
        status(dlg, "Dialing . . .");
        port_flush();
        // Line settings are applied before the first byte goes to the modem. For
        // "555-1234[2400:8N1]:The BBS" the text passed starts at "2400:8N1]", and
        // apply_line_spec() stops at the bracket.
        if (std::size_t open = number.find('['); open != std::string::npos) apply_line_spec(number.c_str() + open + 1);
        send_paced(settings.dialprefix.empty() ? "ATD" : settings.dialprefix.c_str());
        // Only what the modem takes is sent: "555-1234[2400:8N1]:The BBS" goes out as 5551234.
        // Each character gets its pause, and whatever came back meanwhile is thrown away.
        for (char c : dial_digits(number)) {
            put_port(static_cast<std::uint8_t>(c));
            busy_wait(DIGIT_MS);
            discard_pending();
        }
        // A suffix replaces the carriage return, so it has to bring its own, written ^M as in the
        // init strings.
        if (settings.dialsuffix.empty())
            put_port('\r');
        else
            send_paced(settings.dialsuffix.c_str());
        yield_messages(4);
        port_flush();
        dialer.dialed_once = 1;
        // Stays 0 until connected() sets it, so a failed dial cannot pass for the connection
        // before it.
        dialer.modem_connected = 0;

        const std::uint32_t deadline = ui::tick_ms() + static_cast<std::uint32_t>(timeout) * 1000;
        int shown = timeout;
        bool heard = false;
        // The signed difference works across a wrap of the tick counter: with the deadline at 100
        // and the clock at 0xFFFFFFF0 it is -116, so the wait goes on.
        while (static_cast<std::int32_t>(ui::tick_ms() - deadline) < 0) {
            if (dialer.dial_abort) return -1;
            if (port_pending()) {
                // The first byte has come; half a second more lets the rest of the answer arrive
                // before it is read.
                yield_messages(2);
                heard = true;
                break;
            }
            // Seconds left, rounded up for display: 19500 ms shows as 20. Should the deadline pass
            // just before this line, the unsigned difference becomes huge, is not below `shown`,
            // and the field is left alone.
            const int left = static_cast<int>((deadline - ui::tick_ms()) / 1000 + 1);
            if (left < shown) {
                shown = left;
                dlg.set_int(ID_TIMEOUT, left);
            }
            ui::pump_for(10);
        }
        if (!heard) {
            // Any key stops a modem that is still dialling.
            port_str("\r\r\r\r\r");
            yield_messages(4);
        }
        // 7 is handled like the codes 3 and 4: dial_outcome() makes it a retry.
        if (!port_pending()) return 7;
        // Starts as 4, a retry code, for an answer that holds no digit.
        int code = 4, digits = 0;
        const std::uint32_t start = ui::tick_ms();
        while (ui::tick_ms() - start < RESULT_READ_MS && digits < 2) {
            const int b = read_byte();
            if (b < 0) {
                ui::pump_for(5);
                continue;
            }
            // A control character, normally the carriage return, ends the code. Two digits end it
            // too, without waiting for the return.
            if (b < 0x20) break;
            // The first digit replaces the initial 4 and the second is appended: "12" gives 1,
            // then 1 * 10 + 2 = 12.
            if (b >= '0' && b <= '9') code = (digits++ ? code * 10 : 0) + (b - '0');
        }
        return code;
    }

    void dial(ui::Dialog& dlg) {
        // Set before anything else, since from here on on_command() must treat the buttons as
        // Minimize and Abort.
        dialer.dialing_active = 1;
        if (!port_open) {
            warn(dlg, "No Comm Port!");
            return finish(dlg, 0);
        }
        if (dlg.text(ID_NUMBER).empty()) {
            warn(dlg, "Please supply a phone number!");
            return finish(dlg, 1);
        }
        dlg.enable(ID_NUMBER, false);
        dlg.enable(ID_TIMEOUT, false);
        dlg.show(ID_NUMBERS, false);
        dlg.show(ID_MINIMIZE, false);
        // The new labels match what on_command() does with the same ids while dialling_active is
        // set.
        dlg.set_text(ui::IDOK, "Minimize");
        dlg.set_text(ui::IDCANCEL, "Abort");
        dlg.set_default_button(ui::IDCANCEL);
        dlg.set_focus(ui::IDCANCEL);
        if (dlg.checked(ID_MINIMIZE)) {
            dlg.hide();
            if (main_) ui::show_window(main_, ui::SizeKind::Minimized);
        }

        bool ok = false;
        int timeout = dlg.int_value(ID_TIMEOUT, &ok);
        // An empty field, letters, zero or a negative number all give the default of 20 seconds.
        if (!ok || timeout <= 0) {
            timeout = DEFAULT_TIMEOUT;
            dlg.set_int(ID_TIMEOUT, timeout);
        }
        // With hardware hangup chosen, a call still on the line is dropped before the new one. The
        // result is not looked at, so dialling goes on even if the carrier stayed.
        if (settings.hangup == 0) hangup_dtr();
        if (!dialer.modem_ready && !prepare_modem(dlg)) return finish(dlg, 0);

        // A copy, because finish() and connected() clear the selection in the global.
        const std::vector<std::string> chosen = dialer.dial_selection;
        // A single chosen number is dialled like a typed one, with the wait between tries; only
        // two or more take turns.
        const bool rotate = chosen.size() >= 2;
        std::string number = rotate ? chosen[0] : dlg.text(ID_NUMBER).substr(0, PHONE_NUMBER_SIZE - 1);
        int attempts = 0;
        std::size_t index = 0;
        // Left normally only by an abort; the other ends return from inside.
        while (!dialer.dial_abort) {
            const int code = call(dlg, number, timeout);
            if (code < 0) break;
            ++attempts;
            const DialOutcome o = dial_outcome(code, session.baud);
            if (o.kind == DialOutcome::NoDialTone) {
                warn(dlg, o.status);
                return finish(dlg, 0);
            }
            if (o.kind == DialOutcome::Connected) return connected(dlg, number, o);
            yield_messages(1);
            port_flush();
            // Tries are counted over all the numbers together: with dial_tries 3 and two numbers A
            // and B, the calls are A, B, A. The test follows the call, so one call is made in any
            // case.
            if (attempts >= session.dial_tries) {
                warn(dlg, "Dialing Abandoned!");
                return finish(dlg, 0);
            }
            if (!rotate) {
                dlg.set_text(ID_TIMEOUT, "");
                status(dlg, "Waiting to Retry...");
                // Quarter-second steps, four to each second of redial_wait, so that Abort is
                // noticed quickly.
                for (int q = 0; q < settings.redial_wait * 4 && !dialer.dial_abort; ++q) yield_messages(1);
            } else {
                // Wraps to the start of the list: three numbers go 0, 1, 2, 0.
                index = (index + 1) % chosen.size();
                number = chosen[index];
                dlg.set_text(ID_NUMBER, number);
                dlg.set_text(ID_TIMEOUT, "");
                yield_messages(4);
            }
        }
        finish(dlg, 0);
    }

    void connected(ui::Dialog& dlg, const std::string& number, const DialOutcome& o) {
        char text[64];
        // The status is the format string, so each text dial_outcome() gives for a connection must
        // hold exactly one %d. Code 10 yields "Connected at 2400 Baud".
        std::snprintf(text, sizeof text, o.status, o.rate);
        status(dlg, text);
        if (session.autobaud && o.rate != session.baud) port_set_baud(o.rate);
        dialer.modem_connected = 1;
        port_clear_error();
        // finish() clears the selection only for result 0, so a success has to do it here.
        dialer.dial_selection.clear();
        // A visible dialog shows its status for a moment; a hidden one cannot, so a message box
        // brings the news.
        if (dlg.shown())
            yield_messages(6);
        else
            ui::message_box(dlg.window(), "Modem Connection Established", "Norlek", ui::MB_ICONINFORMATION);
        const std::string name = dial_name(number);
        if (!name.empty() && main_) ui::set_title(main_, "Norlek - " + name);
        finish(dlg, 1);
    }

    // May be null, hence the test before each use in this class.
    ui::Window* main_;
};

// ------------------------------------------------------------------ 420 --

constexpr int ID_LIST = 4202;

const ui::DialogTemplate& numselect_template() {
    using ui::ControlKind;
    static const ui::DialogTemplate t = [] {
        ui::DialogTemplate d;
        d.id = IDD_NUMSELECT;
        d.caption = "Norlek Phone Number Selection";
        d.x = 30;
        d.y = 30;
        d.w = 290;
        d.h = 128;
        d.font = "Courier";
        d.font_size = 8;
        d.controls = {
            {ID_LIST, ControlKind::ListBox, "", 6, 6, 278, 94, ui::CS_MULTISELECT | ui::CS_NOTIFY | ui::CS_TABSTOP},
            {ui::IDOK, ControlKind::PushButton, "Ok", 80, 106, 50, 14, ui::CS_DEFAULT | ui::CS_TABSTOP},
            {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 160, 106, 50, 14, ui::CS_TABSTOP},
        };
        return d;
    }();
    return t;
}

// Leaves its answer in the global dialer: the chosen numbers in dial_selection and the first of
// them in last_number. The dialog's result only says whether there is an answer.
class NumSelect : public ui::DialogProc {
public:
    bool on_init(ui::Dialog& dlg) override {
        dlg.clear_list(ID_LIST);
        // Cleared on opening, so Cancel leaves no selection, not even an earlier one.
        dialer.dial_selection.clear();
        // Bounded by the count and by the list's real size, in case they disagree. The phone
        // book's numbers follow the session's.
        for (int i = 0; i < session.phone_count && i < static_cast<int>(session.phone_list.size()); ++i)
            dlg.add_string(ID_LIST, session.phone_list[static_cast<std::size_t>(i)]);
        if (!settings.phone_book.empty())
            for (const std::string& n : read_phone_book(settings.phone_book)) dlg.add_string(ID_LIST, n);
        if (dlg.count(ID_LIST) == 0) {
            ui::message_box(dlg.window(), "There is no phone number list!", "Norlek", ui::MB_ICONEXCLAMATION);
            dlg.end(0);
            return true;
        }
        dlg.enable(ui::IDOK, false);
        return true;
    }

    void on_command(ui::Dialog& dlg, int id, int notify) override {
        if (id == ID_LIST && notify == ui::LBN_SELCHANGE) {
            dlg.enable(ui::IDOK, !dlg.selection(ID_LIST).empty());
        } else if (id == ui::IDOK || (id == ID_LIST && notify == ui::LBN_DBLCLK)) {
            for (int i : dlg.selection(ID_LIST))
                dialer.dial_selection.push_back(dlg.item_text(ID_LIST, i).substr(0, PHONE_NUMBER_SIZE - 1));
            if (dialer.dial_selection.empty()) return;
            dialer.last_number = dialer.dial_selection.front();
            dlg.end(1);
        } else if (id == ui::IDCANCEL) {
            dlg.end(0);
        }
    }
};

// ------------------------------------------------------------------ 350 --

enum : int {
    ID_INIT = 3502, ID_TRIES = 3504, ID_WAIT = 3506, ID_PREFIX = 3508, ID_SUFFIX = 3510,
    ID_HANGUP_GROUP = 3511, ID_SOFTWARE = 3512, ID_HARDWARE = 3513, ID_DIAL_ON_LOAD = 3514, ID_AUTOBAUD = 3515,
};
constexpr int INIT_LIMIT = 64, PREFIX_LIMIT = 33, SUFFIX_LIMIT = 9;
// Fewer than the field's limit: on Ok only the first 20 characters of the prefix are stored.
constexpr std::size_t PREFIX_KEPT = 20;

const ui::DialogTemplate& chgdial_template() {
    using ui::ControlKind;
    static const ui::DialogTemplate t = [] {
        ui::DialogTemplate d;
        d.id = IDD_CHGDIAL;
        d.caption = "Norlek Dialer Setup";
        d.x = 30;
        d.y = 30;
        d.w = 220;
        d.h = 124;
        d.controls = {
            {3501, ControlKind::Static, "Modem &Init:", 6, 8, 50, 10},
            {ID_INIT, ControlKind::Edit, "", 58, 6, 156, 12, ui::CS_TABSTOP | ui::CS_AUTOHSCROLL},
            {3503, ControlKind::Static, "Dial &Max:", 6, 24, 50, 10},
            {ID_TRIES, ControlKind::Edit, "", 58, 22, 30, 12, ui::CS_TABSTOP},
            {3505, ControlKind::Static, "Dial &Wait:", 112, 24, 50, 10},
            {ID_WAIT, ControlKind::Edit, "", 164, 22, 30, 12, ui::CS_TABSTOP},
            {3507, ControlKind::Static, "Dial &Prefix:", 6, 40, 50, 10},
            {ID_PREFIX, ControlKind::Edit, "", 58, 38, 156, 12, ui::CS_TABSTOP | ui::CS_AUTOHSCROLL},
            {3509, ControlKind::Static, "Dial S&uffix:", 6, 56, 50, 10},
            {ID_SUFFIX, ControlKind::Edit, "", 58, 54, 60, 12, ui::CS_TABSTOP | ui::CS_AUTOHSCROLL},
            {ID_HANGUP_GROUP, ControlKind::GroupBox, "Hangup", 6, 70, 96, 28},
            {ID_SOFTWARE, ControlKind::RadioButton, "&Software", 12, 82, 44, 10,
             ui::CS_MANUAL | ui::CS_GROUP | ui::CS_TABSTOP},
            {ID_HARDWARE, ControlKind::RadioButton, "&Hardware", 56, 82, 44, 10, ui::CS_MANUAL},
            {ID_DIAL_ON_LOAD, ControlKind::CheckBox, "Dial on Load", 112, 74, 100, 10, ui::CS_TABSTOP | ui::CS_GROUP},
            {ID_AUTOBAUD, ControlKind::CheckBox, "Autobaud", 112, 86, 100, 10, ui::CS_TABSTOP},
            {ui::IDOK, ControlKind::PushButton, "Ok", 50, 104, 50, 14, ui::CS_DEFAULT | ui::CS_TABSTOP | ui::CS_GROUP},
            {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 120, 104, 50, 14, ui::CS_TABSTOP},
        };
        return d;
    }();
    return t;
}

// The fields are filled from session and settings and written back only on Ok; Cancel changes
// nothing.
class ChgDial : public ui::DialogProc {
public:
    bool on_init(ui::Dialog& dlg) override {
        dlg.limit_text(ID_INIT, INIT_LIMIT);
        dlg.limit_text(ID_PREFIX, PREFIX_LIMIT);
        dlg.limit_text(ID_SUFFIX, SUFFIX_LIMIT);
        dlg.set_text(ID_INIT, session.modem_init);
        dlg.set_int(ID_TRIES, session.dial_tries);
        // The "Dial Wait" field is the time allowed for the modem's answer, not
        // settings.redial_wait, the pause between tries.
        dlg.set_int(ID_WAIT, session.dial_timeout);
        dlg.set_text(ID_PREFIX, settings.dialprefix);
        dlg.set_text(ID_SUFFIX, settings.dialsuffix);
        dlg.check(ID_DIAL_ON_LOAD, session.dial_on_load != 0);
        dlg.check(ID_AUTOBAUD, session.autobaud != 0);
        dlg.check_radio(ID_SOFTWARE, ID_HARDWARE, settings.hangup == 1 ? ID_SOFTWARE : ID_HARDWARE);
        return true;
    }

    void on_command(ui::Dialog& dlg, int id, int) override {
        switch (id) {
        case ID_SOFTWARE:
        case ID_HARDWARE:
            // The two radio buttons are CS_MANUAL, so the mark is moved here.
            dlg.check_radio(ID_SOFTWARE, ID_HARDWARE, id);
            break;
        case ui::IDOK: {
            const std::string init = dlg.text(ID_INIT).substr(0, INIT_LIMIT - 1);
            // Compared before the old string is overwritten; a new one makes the next dial run
            // prepare_modem() again.
            if (init != session.modem_init) dialer.modem_ready = 0;
            session.modem_init = init;
            session.dial_tries = unsigned_value(dlg, ID_TRIES);
            session.dial_timeout = unsigned_value(dlg, ID_WAIT);
            settings.dialprefix = dlg.text(ID_PREFIX).substr(0, PREFIX_KEPT);
            settings.dialsuffix = dlg.text(ID_SUFFIX).substr(0, SUFFIX_LIMIT - 1);
            session.dial_on_load = dlg.checked(ID_DIAL_ON_LOAD) ? 1 : 0;
            session.autobaud = dlg.checked(ID_AUTOBAUD) ? 1 : 0;
            settings.hangup = dlg.checked(ID_SOFTWARE) ? 1 : 0;
            // The limits come after reading, so they also catch fields without a number, which
            // read as 0: tries become 1 and the timeout 15. A timeout of 10 becomes 15, one of 40
            // stays.
            if (session.dial_tries <= 0) session.dial_tries = 1;
            if (session.dial_timeout < 15) session.dial_timeout = 15;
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
    // An unsigned number as the field gives it; no number (a sign, letters) is 0.
    static int unsigned_value(ui::Dialog& dlg, int id) {
        bool ok = false;
        const int v = dlg.int_value(id, &ok);
        // The search for a minus sign also turns down text such as "-0", whose value alone would
        // pass.
        return ok && v >= 0 && dlg.text(id).find('-') == std::string::npos ? v : 0;
    }
};

}  // namespace

int AUTODIAL(ui::Window* main) {
    // The handler can live on the stack because dialog_box() returns only when the dialog has
    // ended; the result is the one given to finish().
    AutoDial proc(main);
    return ui::dialog_box(main, autodial_template(), proc);
}

int NUMSELECT(ui::Window* owner) {
    NumSelect proc;
    return ui::dialog_box(owner, numselect_template(), proc);
}

int CHGDIAL(ui::Window* owner) {
    ChgDial proc;
    return ui::dialog_box(owner, chgdial_template(), proc);
}
