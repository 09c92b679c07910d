#pragma once
// Real peers for the serial tests: a socat pseudo-terminal pair (a null-modem
// cable between two device paths), the far end opened raw, local programs and
// a TCP listener.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace peer {

inline std::uint32_t now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Starts a program; returns its pid (or -1).
inline pid_t spawn(const std::vector<std::string>& args, const char* out_file = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const char* out = out_file ? out_file : "/dev/null";
    posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Waits for a program to end; its exit status, or -1 when it had to be killed.
inline int wait_exit(pid_t pid, int ms) {
    std::uint32_t start = now_ms();
    for (;;) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        if (now_ms() - start > static_cast<std::uint32_t>(ms)) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Two pseudo-terminals joined by socat: what is written to one is read from
// the other, 8 bits unchanged.
class PtyPair {
public:
    PtyPair() {
        char tmpl[] = "/tmp/nrk-pty-XXXXXX";
        dir_ = mkdtemp(tmpl);
        a_ = dir_ + "/a";
        b_ = dir_ + "/b";
        pid_ = spawn({"socat", "-d", "-d", "pty,raw,echo=0,link=" + a_, "pty,raw,echo=0,link=" + b_});
        struct stat st;
        for (int i = 0; i < 400 && (stat(a_.c_str(), &st) != 0 || stat(b_.c_str(), &st) != 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~PtyPair() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            wait_exit(pid_, 2000);
        }
        unlink(a_.c_str());
        unlink(b_.c_str());
        rmdir(dir_.c_str());
    }
    bool ok() const {
        struct stat st;
        return pid_ > 0 && stat(a_.c_str(), &st) == 0 && stat(b_.c_str(), &st) == 0;
    }
    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }

private:
    std::string dir_, a_, b_;
    pid_t pid_ = -1;
};

// The far end of a line, opened raw and non-blocking.
class Raw {
public:
    explicit Raw(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) {
            termios t{};
            tcgetattr(fd_, &t);
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    explicit Raw(int fd) : fd_(fd) {}
    ~Raw() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

    void write(const std::string& s) {
        std::size_t done = 0;
        while (done < s.size()) {
            ssize_t w = ::write(fd_, s.data() + done, s.size() - done);
            if (w > 0) done += static_cast<std::size_t>(w);
            else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }
    // Reads until n bytes or ms milliseconds have passed.
    std::string read(std::size_t n, int ms) {
        std::string out;
        std::uint32_t start = now_ms();
        while (out.size() < n) {
            int left = ms - static_cast<int>(now_ms() - start);
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) continue;
            char buf[4096];
            ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
            if (r > 0) out.append(buf, static_cast<std::size_t>(r));
            else if (r == 0 || (errno != EAGAIN && errno != EINTR)) break;
        }
        return out;
    }
    // Reads what comes until the line has been quiet for quiet_ms.
    std::string read_quiet(int quiet_ms) {
        std::string out;
        for (;;) {
            std::string more = read(65536, quiet_ms);
            if (more.empty()) return out;
            out += more;
        }
    }

private:
    int fd_ = -1;
};

// A TCP listener on 127.0.0.1 at a free port.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    std::string address(const char* kind = "tcp") const { return std::string(kind) + ":127.0.0.1:" + std::to_string(port_); }
    // The next connection (or -1 after ms).
    int accept(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return -1;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return c;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class Refuser {
public:
    Refuser() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Refuser() { ::close(fd_); }
    int port() const { return port_; }
    std::string address(const char* kind = "tcp") const { return std::string(kind) + ":127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace peer
