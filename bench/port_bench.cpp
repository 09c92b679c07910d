// 1 MB through the port to a peer that reads a pseudo-terminal as fast as it
// can: bytes per second, and the driver's system calls per KB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "comm/port.h"
#include "config/session.h"
#include "platform/serial.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "settings/settings.h"

namespace {

constexpr std::size_t kTotal = 1 << 20;

// A child reads the master side until it has `total` bytes, then exits.
pid_t start_reader(int master, std::size_t total) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<char> buf(65536);
    std::size_t got = 0;
    while (got < total) {
        ssize_t r = ::read(master, buf.data(), buf.size());
        if (r <= 0) _exit(1);
        got += static_cast<std::size_t>(r);
    }
    _exit(0);
}

// chunk 1: put_port for each byte; otherwise port_write of chunk bytes.
void BM_PortSend(benchmark::State& state) {
    const int chunk = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> data(kTotal);
    for (std::size_t i = 0; i < kTotal; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    std::uint64_t calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        settings.com[1] = ptsname(master);
        session.reset();
        session.flow = 2;
        if (open_port(nullptr) != 1) {
            state.SkipWithError("port did not open");
            return;
        }
        ::close(slave);
        pid_t reader = start_reader(master, kTotal);
        ::close(master);
        std::uint64_t before = serial::syscall_count();
        state.ResumeTiming();

        if (chunk == 1) {
            for (std::size_t i = 0; i < kTotal; ++i)
                if (!put_port(data[i])) state.SkipWithError("put_port failed");
        } else {
            for (std::size_t i = 0; i < kTotal; i += static_cast<std::size_t>(chunk)) {
                int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(chunk), kTotal - i));
                if (!port_write(&data[i], n)) state.SkipWithError("port_write failed");
            }
        }
        // Until the last byte has reached the peer.
        int status = 0;
        while (waitpid(reader, &status, WNOHANG) != reader) serial::wait(port.comm_id, 1);

        state.PauseTiming();
        calls += serial::syscall_count() - before;
        close_port();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the peer did not get it all");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
    state.counters["syscalls_per_KB"] =
        static_cast<double>(calls) / (static_cast<double>(state.iterations()) * (kTotal / 1024.0));
}
BENCHMARK(BM_PortSend)->ArgName("chunk")->Arg(1)->Arg(64)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::init(argc, argv);
    ui::test::enable(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
