#pragma once
// A Link over plain file descriptors (a raw pseudo-terminal end, or standard
// input and output): the host's side of the line in the tests and in the
// bplus_host program. No driver, no event loop; waiting is poll().
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "xfer/link.h"

namespace bphost {

class FdLink : public xfer::Link {
public:
    FdLink(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {
        fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
    }

    // Opens a terminal device raw (8 bits, no echo, no translation).
    static int open_raw(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) make_raw(fd);
        return fd;
    }
    static void make_raw(int fd) {
        termios t{};
        if (tcgetattr(fd, &t) != 0) return;
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }

    bool write(const std::uint8_t* data, int n) override {
        const std::uint32_t start = now_ms();
        while (n > 0) {
            ssize_t w = ::write(out_, data, static_cast<std::size_t>(n));
            if (w > 0) {
                data += w;
                n -= static_cast<int>(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (now_ms() - start > 10000) return false;
            pollfd p{out_, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
        return true;
    }
    int pending() override {
        fill();
        return static_cast<int>(buf_.size() - pos_);
    }
    int read(std::uint8_t* out, int max) override {
        if (pos_ == buf_.size()) fill();
        int n = 0;
        while (n < max && pos_ < buf_.size()) out[n++] = static_cast<std::uint8_t>(buf_[pos_++]);
        return n;
    }
    bool wait_input(int ms) override {
        if (pending() > 0) return true;
        const std::uint32_t start = now_ms();
        for (;;) {
            const int left = ms - static_cast<int>(now_ms() - start);
            if (left <= 0 || abort_state() != xfer::ABORT_NONE) return false;
            pollfd p{in_, POLLIN, 0};
            int r = ::poll(&p, 1, left);
            if (r > 0 && pending() > 0) return true;
            // A hung-up line wakes poll at once; do not spin on it.
            if (r > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 20)));
        }
    }
    void purge_input() override {
        fill();
        buf_.clear();
        pos_ = 0;
    }
    void drain_output(int) override {}
    bool carrier() override { return true; }
    std::uint32_t now_ms() override {
        using namespace std::chrono;
        return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    int yield() override { return abort_state(); }
    void pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    int abort_state() override { return abort_.load(); }
    void set_abort_state(int state) override { abort_.store(state); }

private:
    void fill() {
        if (pos_ == buf_.size()) {
            buf_.clear();
            pos_ = 0;
        }
        char tmp[4096];
        for (;;) {
            ssize_t r = ::read(in_, tmp, sizeof tmp);
            if (r > 0) {
                buf_.append(tmp, static_cast<std::size_t>(r));
                if (r < static_cast<ssize_t>(sizeof tmp)) return;
                continue;
            }
            return;
        }
    }

    int in_, out_;
    std::string buf_;
    std::size_t pos_ = 0;
    std::atomic<int> abort_{xfer::ABORT_NONE};
};

}  // namespace bphost
