// ZMODEM speed beside lrzsz on the same kind of line, in one run:
//
//   sz -> us   beside  sz -> rz   (sz behind socat; we or rz on the pty)
//   us -> rz   beside  sz -> rz   (rz behind socat; we or sz on the pty)
//   us -> us   on the in-memory cable, clean and with 1 byte in 10,000 flipped
//
// Usage: bench_zmodem [MiB] [rounds] [row]   (defaults: 4 MiB, 3 rounds; the best
// round is shown). Needs socat, sz and rz. A third argument runs only the
// rows whose label contains it.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/xfer/zmodem/peer.h"
#include "platform/ui.h"
#include "xfer/memlink.h"
#include "xfer/zmodem/zmodem.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Dir {
    std::string path;
    Dir() {
        char tmpl[] = "/tmp/nrk-zbench-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Dir() { fs::remove_all(path); }
};

std::string g_data;

std::string read_file(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Waits until `path` has the test data's size (the writer's last flush);
// the time from `start`, or -1 when that never comes or the contents are not
// the test data.
double complete_after(const std::string& path, Clock::time_point start, int limit_ms = 60000) {
    for (;;) {
        std::error_code ec;
        auto size = fs::file_size(path, ec);
        if (!ec && size == g_data.size()) {
            double t = std::chrono::duration<double>(Clock::now() - start).count();
            return read_file(path) == g_data ? t : -1;
        }
        if (Clock::now() - start > std::chrono::milliseconds(limit_ms)) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// A peer command directly on the pseudo-terminal (stdin and stdout).
pid_t run_on_tty(const std::string& command, const std::string& tty, const std::string& dir) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        std::string sh = "exec " + command + " <" + tty + " >" + tty + " 2>/dev/null";
        ::execl("/bin/sh", "sh", "-c", sh.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void end_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Times a file's completion on another thread while the engine runs here.
class Watch {
public:
    Watch(std::string path, Clock::time_point start)
        : thread_([this, path, start] { seconds_ = complete_after(path, start); }) {}
    double seconds() {
        if (thread_.joinable()) thread_.join();
        return seconds_;
    }

private:
    double seconds_ = -1;
    std::thread thread_;
};

double sz_to_us(int queue) {
    Dir src, dst;
    std::ofstream(src.path + "/data.bin", std::ios::binary) << g_data;
    auto peer = zmtest::Peer::via_socat("exec sz -q data.bin", src.path);
    zmtest::OurLine line(peer->tty(), queue);
    xfer::NullProgress progress;
    auto start = Clock::now();
    Watch watch(dst.path + "/DATA.BIN", start);
    int r = xfer::zreceive_files(line.link(), progress, dst.path, 0, nullptr);
    double t = watch.seconds();
    return r == xfer::XFER_COMPLETED ? t : -1;
}

double us_to_rz(int queue) {
    Dir src, dst;
    std::ofstream(src.path + "/data.bin", std::ios::binary) << g_data;
    auto peer = zmtest::Peer::via_socat("exec rz -q", dst.path);
    zmtest::OurLine line(peer->tty(), queue);
    xfer::NullProgress progress;
    auto start = Clock::now();
    int r = xfer::zsend_files(line.link(), progress, src.path + "/data.bin", false);
    double t = complete_after(dst.path + "/data.bin", start);
    return r == xfer::XFER_COMPLETED ? t : -1;
}

// sz behind socat, rz on the pty (the place our receiver takes).
double sz_to_rz_on_tty() {
    Dir src, dst;
    std::ofstream(src.path + "/data.bin", std::ios::binary) << g_data;
    auto peer = zmtest::Peer::via_socat("exec sz -q data.bin", src.path);
    auto start = Clock::now();
    pid_t rz = run_on_tty("rz -q", peer->tty(), dst.path);
    double t = complete_after(dst.path + "/data.bin", start);
    end_group(rz);
    return t;
}

// rz behind socat, sz on the pty (the place our sender takes).
double sz_on_tty_to_rz() {
    Dir src, dst;
    std::ofstream(src.path + "/data.bin", std::ios::binary) << g_data;
    auto peer = zmtest::Peer::via_socat("exec rz -q", dst.path);
    auto start = Clock::now();
    pid_t sz = run_on_tty("sz -q data.bin", peer->tty(), src.path);
    double t = complete_after(dst.path + "/data.bin", start);
    end_group(sz);
    return t;
}

double us_to_us(double flip_rate) {
    Dir src, dst;
    std::ofstream(src.path + "/data.bin", std::ios::binary) << g_data;
    xfer::MemCable cable;
    cable.set_capacity(16 * 1024);
    if (flip_rate > 0) {
        cable.tamper(xfer::MemCable::A_TO_B).flip_rate(flip_rate, 3);
        cable.tamper(xfer::MemCable::B_TO_A).flip_rate(flip_rate, 4);
    }
    xfer::NullProgress p1, p2;
    int received = 0;
    auto start = Clock::now();
    Watch watch(dst.path + "/DATA.BIN", start);
    std::thread rx([&] { received = xfer::zreceive_files(cable.b(), p2, dst.path, 0, nullptr); });
    int sent = xfer::zsend_files(cable.a(), p1, src.path + "/data.bin", false);
    rx.join();
    double t = watch.seconds();
    return sent == 1 && received == 1 ? t : -1;
}

const char* g_only = nullptr;  // run only the rows whose label holds this

void row(const char* what, double (*fn)(), int rounds) {
    if (g_only && !std::strstr(what, g_only)) return;
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) times.push_back(fn());
    double best = -1;
    for (double t : times)
        if (t > 0 && (best < 0 || t < best)) best = t;
    double mib = static_cast<double>(g_data.size()) / (1 << 20);
    if (best < 0) std::printf("  %-46s  failed\n", what);
    else std::printf("  %-46s  %7.3f s  %7.2f MiB/s\n", what, best, mib / best);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::init(argc, argv);
    int mib = argc > 1 ? std::atoi(argv[1]) : 4;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (argc > 3) g_only = argv[3];
    for (const char* tool : {"socat", "sz", "rz"})
        if (!zmtest::have_tool(tool)) {
            std::printf("%s is not installed: nothing to measure\n", tool);
            return 0;
        }
    std::mt19937 rng(42);
    g_data.resize(static_cast<std::size_t>(mib) << 20);
    for (auto& c : g_data) c = static_cast<char>(rng() & 0xFF);

    std::printf("ZMODEM, %d MiB of random data, best of %d rounds (time until the file is complete)\n", mib, rounds);
    std::printf("Receiving (sz behind socat on a pty pair):\n");
    row("sz -> rz (rz on the pty)", sz_to_rz_on_tty, rounds);
    row("sz -> us (driver queues 1024, as the program)", [] { return sz_to_us(1024); }, rounds);
    row("sz -> us (driver queues 16384)", [] { return sz_to_us(16384); }, rounds);
    std::printf("Sending (rz behind socat on a pty pair):\n");
    row("sz -> rz (sz on the pty)", sz_on_tty_to_rz, rounds);
    row("us -> rz (driver queues 1024, as the program)", [] { return us_to_rz(1024); }, rounds);
    row("us -> rz (driver queues 16384)", [] { return us_to_rz(16384); }, rounds);
    std::printf("In memory (16 KiB on the cable):\n");
    row("us -> us, clean", [] { return us_to_us(0); }, rounds);
    row("us -> us, 1 byte in 10,000 flipped both ways", [] { return us_to_us(1e-4); }, rounds);
    return 0;
}
