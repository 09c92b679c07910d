#pragma once
// A real ZMODEM program (lrzsz's sz or rz) at the far end of a
// pseudo-terminal that our engine opens through the serial driver.
//
// The program itself talks over a socket, not a terminal (lrzsz empties its
// terminal's queues when it exits, which would eat the last bytes of a
// session). Two ways to join the socket to the pseudo-terminal:
//   - socat:  socat PTY,link=DIR/tty,raw,echo=0 SYSTEM:'command'
//   - relay:  our own pseudo-terminal and a thread per direction that copies
//             bytes, optionally flipping one in N or hiding the receiver's
//             32-bit CRC capability from the sender.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "platform/serial.h"
#include "xfer/serial_link.h"

namespace zmtest {

inline bool have_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= p.size()) {
        std::size_t end = p.find(':', at);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(at, end - at);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

struct Faults {
    double flip_to_us = 0;    // chance that a byte from the peer arrives changed
    double flip_to_peer = 0;  // chance that a byte from us arrives changed
    std::uint32_t seed = 1;
    bool hide_crc32 = false;  // clear CANFC32 in the peer's ZRINIT headers
};

class Peer {
public:
    // Starts `command` under /bin/sh in `dir` behind socat.
    static std::unique_ptr<Peer> via_socat(const std::string& command, const std::string& dir) {
        std::unique_ptr<Peer> p(new Peer);
        p->tty_ = dir + "/tty";
        p->log_ = dir + "/peer.log";
        // socat's address syntax has its own quoting: the command goes in a
        // script instead.
        std::ofstream(dir + "/peer.sh") << command << "\n";
        std::string pty = "PTY,link=" + p->tty_ + ",raw,echo=0";
        std::string sys = "SYSTEM:sh ./peer.sh";
        p->pid_ = spawn(dir, p->log_, [&] {
            ::execlp("socat", "socat", pty.c_str(), sys.c_str(), static_cast<char*>(nullptr));
        });
        for (int i = 0; i < 500 && !std::filesystem::exists(p->tty_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return p;
    }

    // Starts `command` under /bin/sh in `dir` on a socket that a relay joins
    // to a new pseudo-terminal.
    static std::unique_ptr<Peer> via_relay(const std::string& command, const std::string& dir, Faults faults) {
        std::unique_ptr<Peer> p(new Peer);
        p->log_ = dir + "/peer.log";
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return p;
        // A line holds a few kilobytes, not a socket's hundreds.
        for (int fd : sv) {
            int size = 8192;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        p->pid_ = spawn(dir, p->log_, [&] {
            ::dup2(sv[1], 0);
            ::dup2(sv[1], 1);
            ::close(sv[0]);
            ::close(sv[1]);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        });
        ::close(sv[1]);
        p->sock_ = sv[0];
        char name[256];
        if (::openpty(&p->master_, &p->slave_, name, nullptr, nullptr) != 0) return p;
        struct termios t;
        ::tcgetattr(p->slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(p->slave_, TCSANOW, &t);
        p->tty_ = name;
        ::fcntl(p->master_, F_SETFL, ::fcntl(p->master_, F_GETFL) | O_NONBLOCK);
        ::fcntl(p->sock_, F_SETFL, ::fcntl(p->sock_, F_GETFL) | O_NONBLOCK);
        p->faults_ = faults;
        p->to_us_ = std::thread([q = p.get()] { q->pump(q->sock_, q->master_, q->faults_.flip_to_us, q->faults_.seed, true); });
        p->to_peer_ = std::thread([q = p.get()] { q->pump(q->master_, q->sock_, q->faults_.flip_to_peer, q->faults_.seed + 1, false); });
        return p;
    }

    ~Peer() {
        stop_ = true;
        if (to_us_.joinable()) to_us_.join();
        if (to_peer_.joinable()) to_peer_.join();
        if (pid_ > 0 && status_ == RUNNING) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {sock_, master_, slave_})
            if (fd >= 0) ::close(fd);
    }

    // The pseudo-terminal our end opens.
    const std::string& tty() const { return tty_; }
    // Waits up to ms for the program (or socat) to end: its exit status, or
    // RUNNING.
    static constexpr int RUNNING = -1000;
    int wait(int ms) {
        for (int waited = 0; status_ == RUNNING; waited += 10) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                break;
            }
            if (waited >= ms) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }
    // Sends a signal to the program (relay) or to socat and its program.
    void signal(int sig) {
        if (pid_ > 0) ::kill(-pid_, sig);
    }
    std::string log() const {
        std::ifstream f(log_);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Bytes the relay changed, toward us and toward the peer.
    int flips_to_us() const { return flips_[0]; }
    int flips_to_peer() const { return flips_[1]; }
    // The first bytes the relay passed on (before any change of its own).
    std::string seen_to_us() { std::lock_guard<std::mutex> lk(seen_mu_); return seen_[0]; }
    std::string seen_to_peer() { std::lock_guard<std::mutex> lk(seen_mu_); return seen_[1]; }

private:
    Peer() = default;

    template <class Exec>
    static pid_t spawn(const std::string& dir, const std::string& log, Exec exec) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) ::dup2(fd, 2);
            exec();
            ::_exit(127);
        }
        if (pid > 0) ::setpgid(pid, pid);
        return pid;
    }

    static bool write_all(int fd, const char* p, std::size_t n, const std::atomic<bool>& stop) {
        while (n > 0) {
            // A peer that has gone must not take the test down with SIGPIPE.
            ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w < 0 && errno == ENOTSOCK) w = ::write(fd, p, n);
            if (w > 0) {
                p += w;
                n -= static_cast<std::size_t>(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (stop) return false;
            pollfd pf{fd, POLLOUT, 0};
            ::poll(&pf, 1, 50);
        }
        return true;
    }

    // Clears CANFC32 in the hex ZRINIT headers of `s`.
    static void hide_crc32(std::string& s) {
        for (std::size_t at = 0; (at = s.find("\x18" "B01", at)) != std::string::npos; ++at) {
            if (at + 16 > s.size()) break;
            auto hexval = [&](std::size_t i) { return static_cast<int>(std::strtol(s.substr(i, 2).c_str(), nullptr, 16)); };
            int bytes[5] = {1, hexval(at + 4), hexval(at + 6), hexval(at + 8), hexval(at + 10) & ~0x20};
            std::uint16_t crc = 0;
            for (int b : bytes) {
                crc ^= static_cast<std::uint16_t>(b << 8);
                for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
            }
            char hex[7];
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", bytes[4], crc >> 8, crc & 0xFF);
            s.replace(at + 10, 6, hex);
        }
    }

    void pump(int from, int to, double flip, std::uint32_t seed, bool toward_us) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> coin(0.0, 1.0);
        std::string held;  // a header that may be cut by the read
        bool gone = false;
        char buf[4096];
        while (!stop_) {
            pollfd pf{from, POLLIN, 0};
            int ready = ::poll(&pf, 1, held.empty() ? 50 : 20);
            ssize_t n = 0;
            if (ready > 0) {
                n = ::read(from, buf, sizeof buf);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)) break;
                if (n < 0) {
                    if (errno == EIO) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    n = 0;
                }
            }
            std::string chunk = held + std::string(buf, static_cast<std::size_t>(n));
            held.clear();
            if (toward_us && faults_.hide_crc32) {
                hide_crc32(chunk);
                std::size_t cut = chunk.rfind('\x18');
                if (n > 0 && cut != std::string::npos && chunk.size() - cut < 16) {
                    held = chunk.substr(cut);
                    chunk.resize(cut);
                }
            }
            if (toward_us) {
                std::lock_guard<std::mutex> lk(seen_mu_);
                if (seen_[0].size() < kSeen) seen_[0] += chunk.substr(0, kSeen - seen_[0].size());
            } else {
                std::lock_guard<std::mutex> lk(seen_mu_);
                if (seen_[1].size() < kSeen) seen_[1] += chunk.substr(0, kSeen - seen_[1].size());
            }
            if (flip > 0)
                for (auto& c : chunk)
                    if (coin(rng) < flip) {
                        c = static_cast<char>(c ^ (1 << (rng() % 8)));
                        ++flips_[toward_us ? 0 : 1];
                    }
            // Once the far side is gone the bytes are dropped, as a line
            // without a listener would: the sender is never held up.
            if (!chunk.empty() && !gone && !write_all(to, chunk.data(), chunk.size(), stop_)) gone = true;
        }
    }

    pid_t pid_ = -1;
    int status_ = RUNNING;
    std::string tty_, log_;
    int sock_ = -1, master_ = -1, slave_ = -1;
    Faults faults_;
    std::atomic<bool> stop_{false};
    std::atomic<int> flips_[2] = {0, 0};
    static constexpr std::size_t kSeen = 1 << 20;
    std::mutex seen_mu_;
    std::string seen_[2];
    std::thread to_us_, to_peer_;
};

// Our end of the line: the serial driver on the pseudo-terminal, 8N1 raw.
class OurLine {
public:
    explicit OurLine(const std::string& tty, int queue = 1024) {
        id_ = serial::open("COM1", tty, queue, queue);
        if (id_ < 0) return;
        serial::Dcb dcb;
        serial::get_state(id_, dcb);
        dcb.baud_rate = 115200;
        dcb.byte_size = 8;
        dcb.parity = serial::NOPARITY;
        dcb.stop_bits = serial::ONESTOPBIT;
        dcb.out_x = dcb.in_x = false;
        dcb.null_discard = false;
        serial::set_state(dcb);
        link_ = std::make_unique<xfer::SerialLink>(id_);
    }
    ~OurLine() {
        if (id_ >= 0) serial::close(id_);
    }
    bool ok() const { return id_ >= 0; }
    xfer::SerialLink& link() { return *link_; }

private:
    int id_ = -1;
    std::unique_ptr<xfer::SerialLink> link_;
};

}  // namespace zmtest
