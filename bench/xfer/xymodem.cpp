// XMODEM-1K and YMODEM over a pseudo-terminal: our receiver beside lrzsz's
// with the same sender (sx -k, sb -k), and our sender beside lrzsz's with the
// same receiver (rx -c, rb), in one run.
//
//     bench_xymodem [MiB] [runs]      (default 4 MiB, best of 3 runs)
//
// NRK_BENCH_ONLY=TEXT runs only the lines whose description holds TEXT.
//
// Wiring: socat makes the pseudo-terminal and runs one lrzsz program behind
// it on a socket pair; the other end is either our engine, which opens the
// terminal through the serial driver, or the other lrzsz program behind a
// second socat that opens the terminal (one relay more than our engine has).
// A transfer is timed from the moment the terminal is opened until the
// receiving side holds the whole file on disk (our engine runs on a thread of
// its own meanwhile). Each case also runs with a 1 KiB file;
// the difference is the data phase, free of the peers' fixed waits (rb waits
// a second before its first "C" and after each EOT, rx a second after EOT).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial.h"
#include "xfer/serial_link.h"
#include "xfer/xymodem/xymodem.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(5000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A line the engine runs on: the terminal, raw 8N1, through the driver.
class Line : public xfer::SerialLink {
public:
    explicit Line(const std::string& tty) : SerialLink(-1) {
        id_ = serial::open("COM1", tty, 1024, 1024);
        if (id_ < 0) return;
        serial::Dcb d;
        serial::get_state(id_, d);
        d.baud_rate = 115200;
        d.byte_size = 8;
        d.parity = serial::NOPARITY;
        d.stop_bits = serial::ONESTOPBIT;
        d.out_x = d.in_x = d.null_discard = false;
        serial::set_state(d);
    }
    ~Line() override {
        if (id_ >= 0) serial::close(id_);
    }
    bool ok() const { return id_ >= 0; }
};

enum class Side { Peer, Ours };

struct Case {
    const char* protocol;  // "XMODEM-1K" or "YMODEM"
    const char* what;      // the line printed
    // The program on the terminal's far side (made by socat), and the other
    // end: a peer program or our engine.
    bool far_sends;        // the far program is the sender
    Side near;
    const char* far_cmd;   // FILE stands for the file name
    const char* near_cmd;  // when near is a peer
    std::function<int(xfer::Link&, const std::string& file, const std::string& dir)> ours;
};

std::string with_file(std::string cmd, const std::string& file) {
    auto at = cmd.find("FILE");
    if (at != std::string::npos) cmd.replace(at, 4, file);
    return cmd;
}

struct Timing {
    double seconds = -1;
    bool exact = false;
    double calls_per_kib = -1;  // our engine: the driver's system calls per KiB moved
};

// One transfer of `content`; the time until the receiving side holds it.
Timing run_case(const Case& c, const std::string& content, const std::string& base) {
    static int serial_no = 0;
    const std::string dir = base + "/run" + std::to_string(++serial_no);
    const std::string tx = dir + "/tx", rx = dir + "/rx", tty = dir + "/line", log = dir + "/log";
    fs::create_directories(tx);
    fs::create_directories(rx);
    std::ofstream(tx + "/data.bin", std::ios::binary) << content;

    const std::string far_dir = c.far_sends ? tx : rx, near_dir = c.far_sends ? rx : tx;
    const std::string pty = "PTY,link=" + tty + ",raw,echo=0,wait-slave,pty-interval=0.002";
    pid_t far = spawn({"timeout", "-k", "1", "120", "socat", pty,
                       "SYSTEM:cd " + far_dir + " && exec " + with_file(c.far_cmd, "data.bin")},
                      log);
    struct stat st;
    for (int i = 0; i < 2000 && ::stat(tty.c_str(), &st) != 0; ++i) usleep(1000);

    // The receiving side holds the file when it has its full length and the
    // content is right (XMODEM receivers may pad; a 1K multiple needs none).
    Timing t;
    const auto start = Clock::now();
    pid_t near = -1;
    int result = 1;
    std::thread engine;
    bool opened = true;
    if (c.near == Side::Ours) {
        // The engine has the line to itself on its own thread; this one only
        // watches the file system.
        std::atomic<bool> ready{false};
        engine = std::thread([&] {
            Line line(tty);
            opened = line.ok();
            ready = true;
            if (!opened) return;
            const std::uint64_t calls = serial::syscall_count();
            result = c.ours(line, c.far_sends ? rx + "/DATA.BIN" : tx + "/data.bin", rx);
            t.calls_per_kib = static_cast<double>(serial::syscall_count() - calls) * 1024.0 / static_cast<double>(content.size());
            line.drain_output(2000);
        });
        while (!ready) usleep(100);
        if (!opened) {
            engine.join();
            stop(far);
            return t;
        }
    } else {
        near = spawn({"timeout", "-k", "1", "120", "socat", tty + ",raw,echo=0",
                      "SYSTEM:cd " + near_dir + " && exec " + with_file(c.near_cmd, "data.bin")},
                     log);
    }
    // Find the received file (ours names it in upper case) and wait for all of it.
    std::string path;
    for (;;) {
        for (const char* name : {"/data.bin", "/DATA.BIN"})
            if (::stat((rx + name).c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) >= content.size())
                path = rx + name;
        if (!path.empty()) break;
        if (seconds_since(start) > 100) break;
        usleep(1000);
    }
    t.seconds = seconds_since(start);
    if (engine.joinable()) engine.join();
    t.exact = !path.empty() && slurp(path) == content && result == 1;
    stop(near);
    stop(far);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const double mib = argc > 1 ? std::atof(argv[1]) : 4.0;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (std::system("command -v socat >/dev/null && command -v sx >/dev/null && command -v rb >/dev/null") != 0) {
        std::fprintf(stderr, "bench_xymodem: needs socat and lrzsz (sx rx sb rb)\n");
        return 2;
    }
    std::string big(static_cast<std::size_t>(mib * 1024 * 1024) / 1024 * 1024, '\0');
    std::uint32_t x = 12345;
    for (char& ch : big) {
        x = x * 1103515245u + 12345u;
        ch = static_cast<char>(x >> 23);
    }
    const std::string small = big.substr(0, 1024);

    char tmpl[] = "/tmp/nrk-bench-xy-XXXXXX";
    const std::string base = mkdtemp(tmpl);

    auto xm_recv = [](xfer::Link& l, const std::string& f, const std::string&) {
        xfer::NullProgress p;
        return xfer::xmodem_receive(l, p, f, xfer::XMODEM_CRC);
    };
    auto xm_send = [](xfer::Link& l, const std::string& f, const std::string&) {
        xfer::NullProgress p;
        return xfer::xmodem_send(l, p, f, 1024);
    };
    auto ym_recv = [](xfer::Link& l, const std::string&, const std::string& d) {
        xfer::NullProgress p;
        return xfer::ymodem_receive(l, p, d, false);
    };
    auto ymg_recv = [](xfer::Link& l, const std::string&, const std::string& d) {
        xfer::NullProgress p;
        return xfer::ymodem_receive(l, p, d, true);
    };
    auto ym_send = [](xfer::Link& l, const std::string& f, const std::string&) {
        xfer::NullProgress p;
        return xfer::ymodem_send(l, p, f, false, 1024);
    };

    const Case cases[] = {
        {"XMODEM-1K", "sx -k  -> rx -c   (lrzsz receiver)", true, Side::Peer, "sx -k FILE", "rx -c FILE", nullptr},
        {"XMODEM-1K", "sx -k  -> ours    (our receiver)", true, Side::Ours, "sx -k FILE", nullptr, xm_recv},
        {"XMODEM-1K", "sx -k  -> rx -c   (lrzsz sender)", false, Side::Peer, "rx -c FILE", "sx -k FILE", nullptr},
        {"XMODEM-1K", "ours   -> rx -c   (our sender)", false, Side::Ours, "rx -c FILE", nullptr, xm_send},
        {"YMODEM", "sb -k  -> rb      (lrzsz receiver)", true, Side::Peer, "sb -k FILE", "rb", nullptr},
        {"YMODEM", "sb -k  -> ours    (our receiver)", true, Side::Ours, "sb -k FILE", nullptr, ym_recv},
        {"YMODEM", "sb -k  -> rb      (lrzsz sender)", false, Side::Peer, "rb", "sb -k FILE", nullptr},
        {"YMODEM", "ours   -> rb      (our sender)", false, Side::Ours, "rb", nullptr, ym_send},
        {"YMODEM-G", "sb -k  -> ours -g (our receiver; lrzsz has none)", true, Side::Ours, "sb -k FILE", nullptr, ymg_recv},
    };

    std::printf("%.1f MiB over a pseudo-terminal pair, best of %d; data rate = (%.0f KiB - 1 KiB) / (time - time of 1 KiB);\n"
                "calls/KiB: the serial driver's system calls for our engine\n\n",
                mib, runs, mib * 1024);
    std::printf("%-9s  %-48s %9s %9s %10s %10s\n", "protocol", "sender -> receiver", "total s", "1 KiB s", "data KB/s",
                "calls/KiB");
    bool all_exact = true;
    const char* only = std::getenv("NRK_BENCH_ONLY");
    for (const Case& c : cases) {
        if (only && std::string(c.what).find(only) == std::string::npos) continue;
        Timing best_big, best_small;
        for (int r = 0; r < runs; ++r) {
            Timing b = run_case(c, big, base);
            Timing s = run_case(c, small, base);
            all_exact = all_exact && b.exact && s.exact;
            if (best_big.seconds < 0 || b.seconds < best_big.seconds) best_big = b;
            if (best_small.seconds < 0 || s.seconds < best_small.seconds) best_small = s;
        }
        const double data = best_big.seconds - best_small.seconds;
        const double rate = data > 0 ? (big.size() - small.size()) / data / 1000.0 : 0;
        char calls[32] = "";
        if (best_big.calls_per_kib >= 0) std::snprintf(calls, sizeof calls, "%10.1f", best_big.calls_per_kib);
        std::printf("%-9s  %-48s %9.2f %9.2f %10.0f %10s%s\n", c.protocol, c.what, best_big.seconds, best_small.seconds,
                    rate, calls, best_big.exact && best_small.exact ? "" : "  (CONTENT WRONG)");
        std::fflush(stdout);
    }
    std::error_code ec;
    if (!std::getenv("NRK_BENCH_KEEP")) fs::remove_all(base, ec);
    return all_exact ? 0 : 1;
}
