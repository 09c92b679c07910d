#include "platform/tty.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tty {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void on_interrupt(int) { g_interrupted = 1; }

void write_all(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
        const ssize_t n = ::write(fd, s.data() + off, s.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

}  // namespace

int read_secret(const std::string& prompt, std::string& out) {
    out.clear();
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return -1;
    }
    // An interrupt must not leave the terminal without its echo: it ends
    // the read here, and is passed on once the terminal is as it was.
    struct sigaction catcher{}, old_int{};
    catcher.sa_handler = on_interrupt;
    sigemptyset(&catcher.sa_mask);
    catcher.sa_flags = 0;  // no restart: the read returns
    g_interrupted = 0;
    ::sigaction(SIGINT, &catcher, &old_int);

    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    quiet.c_lflag |= ICANON;
    ::tcsetattr(fd, TCSANOW, &quiet);
    write_all(fd, prompt);

    int result = 0;
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR && !g_interrupted) continue;
        if (n <= 0) break;
        if (c == '\n' || c == '\r') {
            result = 1;
            break;
        }
        out.push_back(c);
    }
    ::tcsetattr(fd, TCSANOW, &saved);
    write_all(fd, "\n");
    ::close(fd);
    ::sigaction(SIGINT, &old_int, nullptr);
    if (result != 1) {
        volatile char* p = out.data();
        for (std::size_t i = 0; i < out.size(); ++i) p[i] = 0;
        out.clear();
    }
    if (g_interrupted) ::raise(SIGINT);
    return result;
}

}  // namespace tty
