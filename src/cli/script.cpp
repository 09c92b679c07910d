// nrk script: runs a login script on a port without a window, with the
// interpreter the window uses. What the host sends goes to standard output;
// the script's messages, naming its file and line, to standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/port.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/events.h"
#include "platform/tty.h"
#include "script/script.h"
#include "settings/session.h"
#include "settings/settings.h"

namespace cli {

namespace {

constexpr int EXIT_RAN = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: nrk script --port PORT [--baud N] [--flow none|xon|cts] FILE\n"
                 "\n"
                 "Runs the login script FILE on PORT, as Modem > Login does in norlek:\n"
                 "what the host sends goes to standard output, the script's messages\n"
                 "(with its file and line) to standard error. `password` asks on the\n"
                 "terminal without echo, and fails when there is no terminal. `capture on`\n"
                 "writes beside the script (LOGIN.SCR captures to LOGIN.LGF).\n"
                 "\n"
                 "  --port PORT   a device (/dev/ttyUSB0, a pseudo-terminal), COM1..COM4 as\n"
                 "                NRK.INI maps them, tcp:HOST:PORT, telnet:HOST:PORT,\n"
                 "                exec:COMMAND, or modem: (a modem whose numbers dial the\n"
                 "                hosts of NRK.INI's [Modem] section)\n"
                 "  --baud N      line rate (default 115200)\n"
                 "  --flow F      flow control: none (default), xon (XON/XOFF) or cts (RTS/CTS)\n"
                 "\n"
                 "Exit status: 0 the script ran to its end (or to shutdown), 1 it ended on a\n"
                 "failure, on Ctrl+C or on a line it could not run, 2 bad usage, a port that\n"
                 "does not open or a script that cannot be read.\n");
}

void to_stdout(ui::Window*, std::uint8_t* data, int len) {
    std::fwrite(data, 1, static_cast<std::size_t>(len), stdout);
    std::fflush(stdout);
}

int password_from_terminal(ui::Window*, std::string& out) {
    const int r = tty::read_secret("Password: ", out);
    if (r < 0) std::fprintf(stderr, "nrk script: no terminal to ask for the password on\n");
    return r;
}

void to_stderr(ui::Window*, const ScriptReport& r) {
    std::string where = r.file;
    if (r.line > 0) where += ":" + std::to_string(r.line);
    std::string text = r.text;
    if (text.empty()) text = "the line refused what the script sent";
    std::fprintf(stderr, "nrk script: %s: %s\n", where.c_str(), text.c_str());
}

// Ctrl+C is the window's Esc: during a transfer it ends the transfer, in a
// wait or between lines the script ("Script Aborted!").
unsigned g_interrupts_taken = 0;

bool new_interrupt() { return console::interrupts() != g_interrupts_taken; }

bool interrupt_as_escape(ui::Window*, int ms) {
    if (ms <= 0)
        ui::pump_once();
    else
        ui::pump_for(ms);
    if (!new_interrupt()) return false;
    g_interrupts_taken = console::interrupts();
    return true;
}

void interrupt_transfer() {
    if (new_interrupt() && script_abort_transfer()) g_interrupts_taken = console::interrupts();
}

bool parse_number(const char* s, int& out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v <= 0 || v > 4000000) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int script_main(int argc, char** argv) {
    std::string port, file;
    int baud = 115200;
    int flow = FLOW_NONE;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return EXIT_RAN;
        } else if (a == "--port" && value) {
            port = argv[++i];
        } else if (a == "--baud" && value) {
            if (!parse_number(argv[++i], baud)) {
                std::fprintf(stderr, "nrk script: --baud wants a rate in bits per second, not '%s'\n", argv[i]);
                return EXIT_USAGE;
            }
        } else if (a == "--flow" && value) {
            const std::string f = argv[++i];
            if (f == "none") flow = FLOW_NONE;
            else if (f == "xon") flow = FLOW_XONXOFF;
            else if (f == "cts") flow = FLOW_RTSCTS;
            else {
                std::fprintf(stderr, "nrk script: --flow is none, xon or cts, not '%s'\n", f.c_str());
                return EXIT_USAGE;
            }
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "nrk script: unknown option '%s' (try nrk script --help)\n", a.c_str());
            return EXIT_USAGE;
        } else if (file.empty()) {
            file = a;
        } else {
            std::fprintf(stderr, "nrk script: one script at a time ('%s' is one too many)\n", a.c_str());
            return EXIT_USAGE;
        }
    }
    if (port.empty() || file.empty()) {
        usage(stderr);
        return EXIT_USAGE;
    }
    if (dosfile::is_directory(file) || !dosfile::exists(file)) {
        std::fprintf(stderr, "nrk script: %s: no such script\n", file.c_str());
        return EXIT_USAGE;
    }

    read_settings();
    // COM1..COM4 are what NRK.INI makes of them; anything else is the line itself.
    int com = 0;
    if (port.size() == 4 && (port.rfind("COM", 0) == 0 || port.rfind("com", 0) == 0) && port[3] >= '1' &&
        port[3] <= '4')
        com = port[3] - '0';
    if (com == 0) settings.com[1] = port;
    session.port = com ? com : 1;
    session.baud = baud;
    session.flow = flow;
    // The script stands for the session: a capture is kept beside it.
    session.session_file = file;

    if (open_port(nullptr) != 1) {
        std::fprintf(stderr, "nrk script: %s: the port does not open\n", port.c_str());
        return EXIT_USAGE;
    }
    console::catch_interrupts();
    g_interrupts_taken = console::interrupts();
    const int watch = ui::add_idle_hook(interrupt_transfer);
    script_hooks = ScriptHooks{};
    script_hooks.take_escape = interrupt_as_escape;
    script_hooks.received = to_stdout;
    script_hooks.ask_password = password_from_terminal;
    script_hooks.report = to_stderr;

    const ScriptEnd end = run_script(nullptr, file);
    ui::remove_idle_hook(watch);
    close_port();
    switch (end) {
    case ScriptEnd::Completed:
    case ScriptEnd::Shutdown: return EXIT_RAN;
    case ScriptEnd::NotStarted: return EXIT_USAGE;
    default: return EXIT_FAILED;
    }
}

}  // namespace cli
