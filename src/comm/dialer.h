#pragma once
// The dialer: it drives a Hayes modem that speaks numeric result codes,
// dials one number or turns through several, and hangs up. Its three
// dialogs are the dialer itself (410), the choice of numbers (420) and its
// setup (350).
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class Window;
class Dialog;
}  // namespace ui

struct Dialer {
    std::string last_number;   // the number shown when the dialer opens (63 characters)
    int dialed_once = 0;       // a dial was made since the last session file was loaded
    int modem_ready = 0;       // the reset and init strings have been sent in this run
    int modem_connected = 0;   // the last dial ended in a connection
    int dial_abort = 0;        // Abort (or Esc) while dialing
    int dialing_active = 0;    // the dialer has started dialing
    // The numbers chosen in the selection dialog, in list order (none: no
    // selection).
    std::vector<std::string> dial_selection;
    // The dialer while it runs (the transfer dialogs use it too): shown
    // again when the user clicks the main window's icon.
    ui::Dialog* active_progress_dialog = nullptr;

    void reset() { *this = Dialer{}; }
};

extern Dialer dialer;

// Dialog results and controls other parts name.
constexpr int IDD_AUTODIAL = 410;
constexpr int IDD_NUMSELECT = 420;
constexpr int IDD_CHGDIAL = 350;

// Capacity of a phone number, its NUL included.
constexpr int PHONE_NUMBER_SIZE = 64;
// Capacity of the line settings between the brackets of a dial string.
constexpr int LINE_SPEC_SIZE = 12;

// ------------------------------------------------------------ the dialogs --
// The dialer (410) over the main window: 1 after a connection (and after
// the empty-number warning), else 0; the caller also tests modem_connected.
int AUTODIAL(ui::Window* main);
// The choice of numbers (420): 1 when numbers were chosen.
int NUMSELECT(ui::Window* owner);
// The dialer's setup (350).
int CHGDIAL(ui::Window* owner);

// ------------------------------------------------------------- hanging up --
// Drops DTR until the carrier goes (at most five times): 0 when it went,
// else the tries made.
int hangup_dtr();
// The modem's escape and "ATH": for a modem that does not hang up on DTR.
void hangup_modem(ui::Window* main);

// -------------------------------------------------------------- dial strings --
// A dial string is the number, optionally line settings in brackets, and
// optionally a colon and a name: "555-1234[2400:8N1]:The BBS".

// The characters of the number that go to the modem: digits and "@!#,;ABCDSW".
std::string dial_digits(std::string_view dial);
// The name (empty when there is none).
std::string dial_name(std::string_view dial);
// Applies the line settings given as the text behind "[": the rate, then
// data bits, parity and stop bits. The result of config_port when the frame
// changes, else 1.
int apply_line_spec(const char* text);

// What a result code means.
struct DialOutcome {
    enum Kind { Connected, Retry, NoDialTone } kind = Retry;
    int rate = 0;            // the connect rate (Connected)
    const char* status = ""; // the status text, with %d for the rate
};
DialOutcome dial_outcome(int code, int port_baud);

// The numbers of the phone-book file, as the selection lists them: lines of
// at most 64 characters (a longer line goes on in the next entry), trailing
// blanks, controls and bytes from 0x80 up removed; blank lines kept.
std::vector<std::string> read_phone_book(const std::string& path);
