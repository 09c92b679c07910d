// Host output through the terminal with no window (with the display's state
// kept as its view, and with no view as the headless tool runs it), against
// libvterm on the same stream in the same run.
//
// The stream (20 MB) mixes what a host sends: plain text that scrolls,
// colour-heavy lines, full-screen redraws with cursor addressing, and
// scrolling regions. Both emulators take it in 1024-byte chunks, as the
// receive path hands it over.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "display/headless.h"
#include "term/term.h"
#include "term/view.h"

namespace {

constexpr std::size_t STREAM_BYTES = 20u << 20;
constexpr int CHUNK = 1024;

const char* const kWords[] = {"the",  "quick",   "brown", "fox",    "jumps",   "over",     "lazy",   "dog",
                              "host", "printer", "line",  "serial", "modem",   "terminal", "screen", "cursor",
                              "ls",   "-la",     "/usr",  "bin",    "README",  "Makefile", "0x1F",   "1024"};

std::string words(std::mt19937& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += kWords[rng() % (sizeof kWords / sizeof *kWords)];
    }
    return s;
}

std::vector<std::uint8_t> make_stream() {
    std::mt19937 rng(20240601);
    std::string s;
    s.reserve(STREAM_BYTES + 8192);
    char buf[64];
    while (s.size() < STREAM_BYTES) {
        switch (rng() % 4) {
        case 0:  // plain text scrolling by
            for (int i = 0; i < 40; ++i) s += words(rng, 4 + rng() % 10) + "\r\n";
            break;
        case 1:  // colour-heavy lines
            for (int i = 0; i < 30; ++i) {
                for (int k = 0; k < 8; ++k) {
                    std::snprintf(buf, sizeof buf, "\x1b[%d;%dm", static_cast<int>(30 + rng() % 8), rng() % 2 ? 1 : 22);
                    s += buf + words(rng, 1) + "\x1b[0m ";
                }
                s += "\r\n";
            }
            break;
        case 2:  // a full-screen redraw with cursor addressing
            s += "\x1b[H\x1b[2J";
            for (int r = 1; r <= 24; ++r) {
                std::snprintf(buf, sizeof buf, "\x1b[%d;1H", r);
                s += buf + words(rng, 8);
                std::snprintf(buf, sizeof buf, "\x1b[%d;%dH\x1b[7m", r, static_cast<int>(50 + rng() % 20));
                s += buf + words(rng, 2) + "\x1b[m\x1b[K";
            }
            break;
        default:  // a scrolling region
            s += "\x1b[5;20r\x1b[20;1H";
            for (int i = 0; i < 30; ++i) s += words(rng, 6) + "\r\n";
            s += "\x1b[5;1H\x1bM\x1bM\x1b[2L\x1b[3M\x1b[r\x1b[24;1H";
            break;
        }
    }
    return {s.begin(), s.end()};
}

const std::vector<std::uint8_t>& stream() {
    static const std::vector<std::uint8_t> s = make_stream();
    return s;
}

void BM_NorlekTermInput(benchmark::State& state) {
    std::vector<std::uint8_t> data = stream();
    for (auto _ : state) {
        start_headless_terminal(24, false, LEVEL_VT200);
        for (std::size_t at = 0; at < data.size(); at += CHUNK) {
            const int n = static_cast<int>(std::min<std::size_t>(CHUNK, data.size() - at));
            term_input(nullptr, data.data() + at, n);
        }
        benchmark::DoNotOptimize(term.cursor_row);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_NorlekTermInput)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same with no view at all, as the headless tool runs it.
void BM_NorlekTermInputNoView(benchmark::State& state) {
    std::vector<std::uint8_t> data = stream();
    for (auto _ : state) {
        term_view = nullptr;
        term_start(24, false, LEVEL_VT200);
        for (std::size_t at = 0; at < data.size(); at += CHUNK) {
            const int n = static_cast<int>(std::min<std::size_t>(CHUNK, data.size() - at));
            term_input(nullptr, data.data() + at, n);
        }
        benchmark::DoNotOptimize(term.cursor_row);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_NorlekTermInputNoView)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Libvterm(benchmark::State& state) {
    const std::vector<std::uint8_t>& data = stream();
    for (auto _ : state) {
        VTerm* vt = vterm_new(24, 80);
        vterm_set_utf8(vt, 0);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
        for (std::size_t at = 0; at < data.size(); at += CHUNK) {
            const std::size_t n = std::min<std::size_t>(CHUNK, data.size() - at);
            vterm_input_write(vt, reinterpret_cast<const char*>(data.data() + at), n);
        }
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        benchmark::DoNotOptimize(pos.row);
        vterm_free(vt);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Libvterm)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
