// Kermit throughput over a pseudo-terminal pair, in one run:
//   C-Kermit -> us        (our receiver)
//   C-Kermit -> C-Kermit  (the reference on the same kind of line)
//   us -> C-Kermit        (our sender)
//   gkermit -> us, gkermit -> gkermit, us -> gkermit (when gkermit is there)
// Each moves the same 4 MiB binary file (NRK_BENCH_KIB to change the size)
// with every program's default settings, and the received file is compared.
// NRK_KERMIT_LOG=FILE keeps C-Kermit's packet log; NRK_BENCH_LONG=N lets our
// side accept extended packets of N characters (default 1024).
//
//   build/bench/bench_kermit
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial.h"
#include "xfer/kermit/kermit.h"
#include "xfer/link.h"
#include "xfer/serial_link.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t spawn_sh(const std::string& cmd) {
    std::vector<std::string> args = {"sh", "-c", cmd};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "sh", &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int wait_pid(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool on_path(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string q(const std::string& s) { return "'" + s + "'"; }

struct Pty {
    std::string dir, a, b;
    pid_t pid = -1;
    Pty() {
        char tmpl[] = "/tmp/nrk-kbench-XXXXXX";
        dir = mkdtemp(tmpl);
        a = dir + "/a";
        b = dir + "/b";
        pid = spawn_sh("exec socat PTY,link=" + a + ",raw,echo=0 PTY,link=" + b + ",raw,echo=0");
        struct stat st;
        for (int i = 0; i < 400 && (stat(a.c_str(), &st) || stat(b.c_str(), &st)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Pty() {
        kill(pid, SIGTERM);
        wait_pid(pid);
        fs::remove_all(dir);
    }
};

std::string ckermit(const std::string& dev, const std::string& dir, const std::string& what) {
    // NRK_KERMIT_LOG=FILE keeps C-Kermit's packet log.
    const char* log = std::getenv("NRK_KERMIT_LOG");
    std::string logging = log ? "log packets " + std::string(log) + ", " : "";
    return "cd " + q(dir) + " && exec timeout 600 kermit -Y -l " + q(dev) + " -b 115200 -C " +
           q("set carrier-watch off, set flow none, " + logging + what + ", quit");
}

std::string gkermit(const std::string& dev, const std::string& dir, const std::string& what) {
    return "cd " + q(dir) + " && exec timeout 600 gkermit -P -i " + what + " <" + q(dev) + " >" + q(dev);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Our settings: the defaults, or NRK_BENCH_LONG=N to accept extended
// packets of up to N characters instead of 1024.
xfer::KermitParams our_params() {
    xfer::KermitParams p;
    if (const char* e = std::getenv("NRK_BENCH_LONG")) p.max_long_packet = std::atoi(e);
    return p;
}

struct Result {
    double seconds = 0;
    bool ok = false;
};

// A peer's command for the line at the given device path; empty: our engine.
using Side = std::function<std::string(const std::string& device)>;

// One transfer of `src/DATA.BIN` into `dst`: the sender on end a of the
// line, the receiver on end b.
Result run(const std::string& src, const std::string& dst, const Side& sender, const Side& receiver,
           const std::string& expected) {
    fs::remove_all(dst);
    fs::create_directories(dst);
    Pty pty;
    Result r;
    Clock::time_point t0;
    if (sender && receiver) {
        pid_t rx = spawn_sh(receiver(pty.b));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        t0 = Clock::now();
        pid_t tx = spawn_sh(sender(pty.a));
        int a = wait_pid(tx), b = wait_pid(rx);
        r.ok = a == 0 && b == 0;
    } else {
        // Our engine at whichever end has no command.
        const std::string& ours_dev = sender ? pty.b : pty.a;
        const std::string& peer_dev = sender ? pty.a : pty.b;
        int id = serial::open("KBENCH", ours_dev, 4096, 4096);
        serial::Dcb d;
        serial::get_state(id, d);
        d.baud_rate = 115200;
        serial::set_state(d);
        xfer::SerialLink link(id);
        xfer::NullProgress progress;
        int ours;
        pid_t peer;
        if (sender) {
            t0 = Clock::now();
            peer = spawn_sh(sender(peer_dev));
            ours = xfer::kerm_transaction(link, progress, xfer::KERM_RECEIVE_BINARY, dst, "", false, our_params());
        } else {
            peer = spawn_sh(receiver(peer_dev));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            t0 = Clock::now();
            ours = xfer::kerm_transaction(link, progress, xfer::KERM_SEND_BINARY, "", src + "/DATA.BIN", false, our_params());
        }
        int p = wait_pid(peer);
        serial::close(id);
        r.ok = ours == 1 && p == 0;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::string got;
    for (auto& e : fs::directory_iterator(dst)) got = slurp(e.path().string());
    r.ok = r.ok && got == expected;
    return r;
}

void report(const char* what, const Result& r, std::size_t bytes) {
    std::printf("  %-22s %7.2f s  %8.1f KiB/s  %s\n", what, r.seconds, bytes / 1024.0 / r.seconds,
                r.ok ? "ok" : "FAILED");
    std::fflush(stdout);
}

}  // namespace

int main() {
    if (!on_path("socat") || !on_path("kermit")) {
        std::printf("bench_kermit: needs socat and kermit (C-Kermit)\n");
        return 0;
    }
    std::size_t kib = 4096;
    if (const char* e = std::getenv("NRK_BENCH_KIB")) kib = static_cast<std::size_t>(std::atol(e));
    const std::size_t bytes = kib * 1024;
    fs::path root = fs::temp_directory_path() / ("nrk-kbench-files-" + std::to_string(getpid()));
    const std::string src = (root / "src").string(), dst = (root / "dst").string();
    fs::create_directories(src);
    std::string data(bytes, '\0');
    std::mt19937 rng(1);
    for (auto& c : data) c = static_cast<char>(rng());
    std::ofstream(src + "/DATA.BIN", std::ios::binary) << data;

    const Side ours;
    const Side ck_send = [&](const std::string& dev) { return ckermit(dev, src, "send /binary DATA.BIN"); };
    const Side ck_recv = [&](const std::string& dev) { return ckermit(dev, dst, "receive"); };
    const Side gk_send = [&](const std::string& dev) { return gkermit(dev, src, "-s DATA.BIN"); };
    const Side gk_recv = [&](const std::string& dev) { return gkermit(dev, dst, "-r"); };

    std::printf("Kermit, %zu KiB of binary data over a pseudo-terminal pair, default settings\n", kib);
    report("C-Kermit -> us", run(src, dst, ck_send, ours, data), bytes);
    report("C-Kermit -> C-Kermit", run(src, dst, ck_send, ck_recv, data), bytes);
    report("us -> C-Kermit", run(src, dst, ours, ck_recv, data), bytes);
    if (on_path("gkermit")) {
        report("gkermit -> us", run(src, dst, gk_send, ours, data), bytes);
        report("gkermit -> gkermit", run(src, dst, gk_send, gk_recv, data), bytes);
        report("us -> gkermit", run(src, dst, ours, gk_recv, data), bytes);
    }
    fs::remove_all(root);
    return 0;
}
