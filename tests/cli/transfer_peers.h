#pragma once
// nrk and its peers as separate programs: nrk itself, a program on a socket
// that socat joins to a new pseudo-terminal (lrzsz, which empties its
// terminal's queues as it exits and so must not sit on the pty itself), and
// C-Kermit on one end of a socat pseudo-terminal pair. socat dumps the bytes
// nrk sends (and those it receives) to files, for what the peer was told.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_peer.h"

namespace nrktest {

using std::string;

inline const string& nrk_path() {
    static const string path = string(NRK_BINARY_DIR) + "/src/cli/nrk";
    return path;
}

inline bool have(const string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

inline string quote(const string& s) {
    string out = "'";
    for (char c : s) out += c == '\'' ? string("'\\''") : string(1, c);
    return out + "'";
}

inline string slurp(const string& path) {
    std::ifstream in(path, std::ios::binary);
    return string(std::istreambuf_iterator<char>(in), {});
}

inline void spill(const string& path, const string& data) { std::ofstream(path, std::ios::binary) << data; }

// Bytes of every value, in an order that differs from file to file.
inline string noise(std::size_t n, unsigned seed) {
    string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return s;
}

inline std::uint64_t size_of(const string& path) {
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
}

// The largest file in `dir` (0 when there is none).
inline std::uint64_t largest_file(const string& dir) {
    std::uint64_t best = 0;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file()) best = std::max<std::uint64_t>(best, e.file_size());
    return best;
}

// The file in `dir` named `name` in any letter case ("" when there is none).
inline string find_file(const string& dir, const string& name) {
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) {
        string n = e.path().filename().string();
        if (n.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < n.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(n[i])) == std::toupper(static_cast<unsigned char>(name[i]));
        if (same) return e.path().string();
    }
    return {};
}

inline bool wait_for(const std::function<bool()>& ready, int ms) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ready();
}

// nrk ARGS, run in `cwd`, its standard output and error into `log`.
class Nrk {
public:
    Nrk(const std::vector<string>& args, const string& cwd, const string& log) : log_(log) {
        string cmd = "cd " + quote(cwd) + " && exec " + quote(nrk_path());
        for (const string& a : args) cmd += " " + quote(a);
        pid_ = peer::spawn({"sh", "-c", cmd}, log.c_str());
    }
    ~Nrk() {
        if (pid_ > 0 && status_ == NOT_WAITED) wait(1);
    }
    // The exit status; -1 when it had to be killed after ms.
    int wait(int ms = 60000) {
        if (status_ == NOT_WAITED) status_ = peer::wait_exit(pid_, ms);
        return status_;
    }
    void interrupt() { ::kill(pid_, SIGINT); }
    string output() const { return slurp(log_); }

private:
    static constexpr int NOT_WAITED = -2;
    pid_t pid_ = -1;
    int status_ = NOT_WAITED;
    string log_;
};

// Runs nrk to its end; its exit status and what it printed.
struct Ran {
    int status;
    string out;
};
inline Ran run_nrk(const std::vector<string>& args, const string& cwd, const string& log, int ms = 60000) {
    Nrk n(args, cwd, log);
    int st = n.wait(ms);
    return {st, n.output()};
}

// A program (run by /bin/sh in `cwd`, limited to a minute) on a socket that
// socat joins to the pseudo-terminal tty(). to_peer() and from_peer() are the
// bytes that crossed.
class SocketPeer {
public:
    SocketPeer(const string& command, const string& cwd, const string& scratch) {
        tty_ = scratch + "/tty";
        script_ = scratch + "/peer.sh";
        to_peer_ = scratch + "/to_peer";
        from_peer_ = scratch + "/from_peer";
        spill(script_, "cd " + quote(cwd) + " && exec timeout 60 " + command + "\n");
        pid_ = peer::spawn({"socat", "-t", "0.2", "-r", to_peer_, "-R", from_peer_, "PTY,link=" + tty_ + ",raw,echo=0",
                            "SYSTEM:sh " + script_},
                           (scratch + "/peer.log").c_str());
        wait_for([&] { return std::filesystem::exists(tty_); }, 5000);
    }
    ~SocketPeer() {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGTERM);
            peer::wait_exit(pid_, 3000);
        }
    }
    bool ok() const { return std::filesystem::exists(tty_); }
    const string& tty() const { return tty_; }
    // Waits for the program to end (socat ends with it).
    void wait(int ms) {
        peer::wait_exit(pid_, ms);
        done_ = true;
    }
    string to_peer() const { return slurp(to_peer_); }
    string from_peer() const { return slurp(from_peer_); }

private:
    string tty_, script_, to_peer_, from_peer_;
    pid_t pid_ = -1;
    bool done_ = false;
};

// C-Kermit on one end of a pseudo-terminal pair; nrk takes tty().
class KermitPeer {
public:
    // `commands`: C-Kermit commands separated by commas, run in `cwd`.
    KermitPeer(const string& commands, const string& cwd, const string& scratch) {
        ours_ = scratch + "/ours";
        theirs_ = scratch + "/theirs";
        to_peer_ = scratch + "/to_peer";
        from_peer_ = scratch + "/from_peer";
        pair_ = peer::spawn({"socat", "-r", to_peer_, "-R", from_peer_, "pty,raw,echo=0,link=" + ours_,
                             "pty,raw,echo=0,link=" + theirs_});
        wait_for([&] { return std::filesystem::exists(ours_) && std::filesystem::exists(theirs_); }, 5000);
        const string cmd = "cd " + quote(cwd) + " && exec timeout 60 kermit -Y -l " + quote(theirs_) +
                           " -b 115200 -C " + quote("set carrier-watch off, set flow none, " + commands + ", quit");
        kermit_ = peer::spawn({"sh", "-c", cmd}, (scratch + "/kermit.log").c_str());
    }
    ~KermitPeer() {
        if (kermit_ > 0 && status_ == -2) {
            ::kill(kermit_, SIGTERM);
            peer::wait_exit(kermit_, 3000);
        }
        ::kill(pair_, SIGTERM);
        peer::wait_exit(pair_, 3000);
    }
    bool ok() const { return std::filesystem::exists(ours_); }
    const string& tty() const { return ours_; }
    // C-Kermit's exit status once it has ended (-1 when it had to be killed).
    int wait(int ms) {
        if (status_ == -2) status_ = peer::wait_exit(kermit_, ms);
        return status_;
    }
    string to_peer() const { return slurp(to_peer_); }
    string from_peer() const { return slurp(from_peer_); }

private:
    string ours_, theirs_, to_peer_, from_peer_;
    pid_t pair_ = -1, kermit_ = -1;
    int status_ = -2;
};

}  // namespace nrktest
