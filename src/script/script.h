#pragma once
// The login script interpreter: runs a script file line by line, each command
// at once. The same interpreter runs in the window (the Modem menu's Login,
// after a dial, the drag-started download's "@file"), headless in `nrk script`
// and in tests; what differs between them comes through ScriptHooks.
//
// While it waits for the host it reads the port itself and hands every byte
// received to the hooks' `received` (the terminal in the window, standard
// output in nrk).
#include <cstdint>
#include <cstdio>
#include <string>

namespace ui {
class Window;
}
namespace xfer {
class Link;
}

// `script_severity`
constexpr int SEVERITY_ABORT = 1;
constexpr int SEVERITY_CONTINUE = 2;

struct ScriptState {
    int script_running = 0;
    int script_severity = SEVERITY_CONTINUE;
    int script_error = 0;
    std::uint16_t line_count = 0;   // pieces read so far
    // Where the line being run comes from: the file and its line (1 = first).
    std::string file;
    int line = 0;

    void reset() { *this = ScriptState{}; }
};

extern ScriptState script;

// How a run ended.
enum class ScriptEnd {
    NotStarted,   // already running, no script named, or the file did not open
    Completed,    // the end of the file
    Shutdown,     // `shutdown`
    Failed,       // a failure under severity abort
    Aborted,      // Esc (Ctrl+C headless)
    Stopped,      // a line it could not run: an unknown command word
};

// What the interpreter tells its user about.
struct ScriptReport {
    enum Kind {
        Failure,   // a failure that ends the script, or Esc: the program's warning box
        Stop,      // the script ends on a line it cannot run (no message of its own)
        Start,     // the script cannot start: the program's warning box
    } kind = Failure;
    std::string text;   // the program's own message ("'Wait' Timeout on 'login:'")
    std::string file;   // the script, and the line it ended on (0: none)
    int line = 0;
};

// What the interpreter asks of the program around it. Each hook left unset
// does what its comment says.
struct ScriptHooks {
    // Delivers messages for up to `ms` milliseconds (0: what is pending),
    // keeping key-downs for `window` back; true when one of them was Esc,
    // which then goes no further. Unset: delivers messages (ui::pump_for) and
    // answers false.
    bool (*take_escape)(ui::Window* window, int ms) = nullptr;
    // Bytes received from the host while the script waits. Unset: the
    // terminal (term_input).
    void (*received)(ui::Window* window, std::uint8_t* data, int len) = nullptr;
    // `minimize` and `shutdown`. Unset: nothing.
    void (*minimize)(ui::Window* window) = nullptr;
    void (*shutdown)(ui::Window* window) = nullptr;
    // `password`: asks the user. Returns 1 with the password in `out`, 0 when
    // the user cancelled, -1 when no one can be asked (the script fails).
    // Unset: -1.
    int (*ask_password)(ui::Window* window, std::string& out) = nullptr;
    // The session log, which `capture` shares: whether one is open, making an
    // opened file the log, and closing it. Unset: the script keeps the file
    // itself and writes what it hands to `received` into it.
    bool (*log_is_open)() = nullptr;
    void (*log_adopt)(ui::Window* window, std::FILE* file) = nullptr;
    void (*log_close)(ui::Window* window) = nullptr;
    // A failure, Esc, or an end without a message. Unset: a warning box
    // (caption "Norlek") for failures and starts, nothing for a stop.
    void (*report)(ui::Window* window, const ScriptReport& report) = nullptr;
};

extern ScriptHooks script_hooks;

// `run_script`: runs the script at `path`, or the session's `login` script
// when the path is empty.
ScriptEnd run_script(ui::Window* window, const std::string& path = std::string());

// 1 when the text was seen, 0 after the time-out, -1 on Esc.
int script_wait_text(ui::Window* window, const std::string& text, int seconds);
// Sends the text and a carriage return, then waits for `expect`, up to
// `tries` times. 1, 0 or -1 as script_wait_text.
int script_send_expect(ui::Window* window, const std::string& send, int tries, const std::string& expect,
                       int seconds);
// Shows what arrives until the line has been quiet for `seconds`. 0, or -1 on Esc.
int script_wait_quiet(ui::Window* window, int seconds);

// Esc in the main window while a script's transfer runs: the transfer ends.
// False when no transfer runs.
bool script_abort_transfer();

// The terminal's text matcher of script_wait_text, exposed for tests: fed one
// byte at a time, true once the text has arrived.
class TextMatcher {
public:
    TextMatcher(std::string text, bool strip_bit7);
    bool feed(std::uint8_t byte);

private:
    std::string text_;
    std::string recent_;  // the last text_.size() bytes, lower case
    bool strip_;
};
