#pragma once
// lrzsz as the far end of a real pseudo-terminal: socat makes the terminal
// our engine opens through the serial driver, and runs the lrzsz program on a
// socket pair behind it (lrzsz flushes its terminal after an ACK and on exit,
// which loses bytes on a pseudo-terminal; on a socket there is nothing to
// flush). The peer starts when our end opens the terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/serial.h"
#include "platform/serial_peer.h"
#include "xfer/serial_link.h"

namespace xytest {

inline bool have_tool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

class LrzszPeer {
public:
    // Runs `command` (a shell command) in `dir`; it is killed after
    // `limit_s` seconds whatever happens.
    LrzszPeer(const std::string& dir, const std::string& command, int limit_s = 60) : dir_(dir) {
        tty_ = dir + "/ours";
        log_ = dir + "/peer.log";
        pid_ = peer::spawn({"timeout", "-k", "1", std::to_string(limit_s), "socat",
                            "PTY,link=" + tty_ + ",raw,echo=0,wait-slave,pty-interval=0.005",
                            "SYSTEM:cd " + dir + " && exec " + command},
                           log_.c_str());
        struct stat st;
        for (int i = 0; i < 1000 && ::stat(tty_.c_str(), &st) != 0; ++i) ::usleep(2000);
    }
    ~LrzszPeer() { finish(0); }
    LrzszPeer(const LrzszPeer&) = delete;
    LrzszPeer& operator=(const LrzszPeer&) = delete;

    const std::string& tty() const { return tty_; }
    bool started() const {
        struct stat st;
        return pid_ > 0 && ::stat(tty_.c_str(), &st) == 0;
    }
    // Waits up to ms for the peer to end (then kills it); its exit status.
    int finish(int ms) {
        if (pid_ <= 0) return status_;
        status_ = peer::wait_exit(pid_, ms);
        pid_ = -1;
        return status_;
    }
    std::string log() const;

private:
    std::string dir_, tty_, log_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// Our end: the terminal opened through the serial driver, raw 8N1, as the
// transfer dialog prepares a port for XMODEM and YMODEM. A watchdog aborts
// the engine when a peer misbehaves so that no test hangs.
class OurEnd : public xfer::SerialLink {
public:
    OurEnd(const std::string& tty, int limit_ms, int queue = 1024) : SerialLink(-1) {
        id_ = serial::open("COM1", tty, queue, queue);
        if (id_ < 0) return;
        serial::Dcb d;
        serial::get_state(id_, d);
        d.baud_rate = 115200;
        d.byte_size = 8;
        d.parity = serial::NOPARITY;
        d.stop_bits = serial::ONESTOPBIT;
        d.out_x = d.in_x = false;
        d.null_discard = false;
        d.outx_cts_flow = d.outx_dsr_flow = false;
        serial::set_state(d);
        deadline_ = now_ms() + static_cast<std::uint32_t>(limit_ms);
    }
    ~OurEnd() override {
        if (id_ >= 0) serial::close(id_);
    }
    bool ok() const { return id_ >= 0; }
    int yield() override {
        if (abort_state() == xfer::ABORT_NONE && static_cast<std::int32_t>(now_ms() - deadline_) > 0)
            set_abort_state(xfer::ABORT_USER);
        return abort_state();
    }

private:
    std::uint32_t deadline_ = 0;
};

inline std::string LrzszPeer::log() const {
    std::string out;
    if (std::FILE* f = std::fopen(log_.c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

}  // namespace xytest
