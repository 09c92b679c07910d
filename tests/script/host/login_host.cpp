// login_host: a small host that asks for a login, for trying login scripts by
// hand or from a test. It talks on standard input and output (run it as an
// exec: line, or behind socat on a pseudo-terminal) and answers as a
// timesharing system of the old kind:
//
//   (nothing until a carriage return arrives)
//   Norlek test host
//   login: NAME            echoed
//   Password: SECRET       not echoed
//   Login incorrect        (a wrong name or password: a pause, then "login:")
//   Welcome, NAME
//   $ date                 "1993-06-30"
//   $ exit                 "Bye", and the host ends
//
//   login_host [--user NAME] [--password SECRET] [--log FILE] [--tries N]
//              [--fail-delay-ms MS]
//
// Defaults: user "guest", password "tiger", 3 tries before "Too many tries",
// 2000 ms between a refusal and the next "login:".
// The log gets one line per event (never the password typed). Exit status:
// 0 after "exit", 1 after too many tries or the end of input.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::FILE* g_log = nullptr;

void log(const std::string& s) {
    if (!g_log) return;
    std::fprintf(g_log, "%s\n", s.c_str());
    std::fflush(g_log);
}

void say(const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
        const ssize_t n = ::write(1, s.data() + off, s.size() - off);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

// One byte of input; -1 at the end.
int get() {
    unsigned char c;
    return ::read(0, &c, 1) == 1 ? c : -1;
}

// A line up to a carriage return (or line feed); false at the end of input.
bool read_line(std::string& out, bool echo) {
    out.clear();
    for (;;) {
        const int c = get();
        if (c < 0) return false;
        if (c == '\r' || c == '\n') return true;
        if (c == 8 || c == 127) {
            if (!out.empty()) {
                out.pop_back();
                if (echo) say("\b \b");
            }
            continue;
        }
        out.push_back(static_cast<char>(c));
        if (echo) say(std::string(1, static_cast<char>(c)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string user = "guest", password = "tiger";
    int tries = 3;
    int fail_delay_ms = 2000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--user" && v) user = argv[++i];
        else if (a == "--password" && v) password = argv[++i];
        else if (a == "--tries" && v) tries = std::atoi(argv[++i]);
        else if (a == "--fail-delay-ms" && v) fail_delay_ms = std::atoi(argv[++i]);
        else if (a == "--log" && v) g_log = std::fopen(argv[++i], "a");
        else {
            std::fprintf(stderr,
                         "usage: login_host [--user NAME] [--password SECRET] [--log FILE] [--tries N]"
                         " [--fail-delay-ms MS]\n");
            return 2;
        }
    }
    // The host echoes what it chooses to: the line's own echo is off.
    termios saved{};
    const bool tty = ::tcgetattr(0, &saved) == 0;
    if (tty) {
        termios raw = saved;
        ::cfmakeraw(&raw);
        ::tcsetattr(0, TCSANOW, &raw);
    }
    log("started");
    int status = 1;
    // Asleep until the terminal sends a carriage return.
    for (;;) {
        const int c = get();
        if (c < 0) goto done;
        if (c == '\r') break;
    }
    log("woken");
    say("\r\nNorlek test host\r\n");
    for (int attempt = 0;; ++attempt) {
        if (attempt == tries) {
            say("\r\nToo many tries\r\n");
            log("too many tries");
            goto done;
        }
        std::string name, secret;
        say("login: ");
        if (!read_line(name, true)) goto done;
        say("\r\nPassword: ");
        if (!read_line(secret, false)) goto done;
        if (name == user && secret == password) {
            log("login " + name + " accepted");
            say("\r\nWelcome, " + name + "\r\n");
            break;
        }
        log("login " + name + " refused");
        say("\r\nLogin incorrect\r\n");
        // As login(1) does, a pause before the next try.
        ::usleep(static_cast<useconds_t>(fail_delay_ms) * 1000);
    }
    for (;;) {
        say("$ ");
        std::string command;
        if (!read_line(command, true)) goto done;
        log("command " + command);
        if (command == "date") {
            say("\r\n1993-06-30\r\n");
        } else if (command == "exit") {
            say("\r\nBye\r\n");
            status = 0;
            goto done;
        } else {
            say("\r\n" + command + ": not found\r\n");
        }
    }
done:
    log(status == 0 ? "ended" : "input ended");
    // What was said reaches the terminal before the line goes.
    if (tty) ::tcdrain(1);
    ::usleep(200 * 1000);
    if (tty) ::tcsetattr(0, TCSANOW, &saved);
    return status;
}
