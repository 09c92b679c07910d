// A full repaint of the largest screen, 60 rows of 160 columns, from the line
// store into the window's backing image.
//
// The screen mixes what a busy host leaves: words in runs of plain, bold,
// underlined, reverse and blinking text, DEC special graphics, a few
// double-width and double-height lines, and blank stretches.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "display/display.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "term/term.h"

namespace {

struct Proc : ui::WindowHandler {
    void on_paint(ui::Window* w, const ui::PaintInfo& ps) override { paint(w, ps); }
};

const cell kKinds[] = {0, 0, 0, CELL_BOLD, CELL_UNDERLINE, CELL_REVERSE, CELL_BLINK, CELL_BOLD | CELL_REVERSE, CELL_GRAPHICS};

void fill_screen(bool mixed) {
    std::mt19937 rng(1990);
    for (int r = 0; r < MAX_SCREEN_ROWS; ++r) {
        cell* line = term.row(r);
        term.line_attr[r] = 0;
        for (int c = 0; c < LINE_CELLS;) {
            const int n = 1 + static_cast<int>(rng() % 12);
            const cell kind = mixed ? kKinds[rng() % (sizeof kKinds / sizeof *kKinds)] : 0;
            for (int i = 0; i < n && c < LINE_CELLS; ++i, ++c) {
                const int ch = (kind & CELL_GRAPHICS) ? 0x60 + static_cast<int>(rng() % 31) : 'a' + static_cast<int>(rng() % 26);
                line[c] = static_cast<cell>(i == n - 1 ? ' ' : ch) | kind;
            }
        }
        if (mixed && r % 15 == 3) term.line_attr[r] = LINE_DOUBLE_WIDTH;
        if (mixed && r % 15 == 7) {
            term.line_attr[r] = LINE_DOUBLE_WIDTH | LINE_DOUBLE_HEIGHT;
            term.line_attr[r + 1] = LINE_DOUBLE_WIDTH | LINE_DOUBLE_HEIGHT | LINE_BOTTOM_HALF;
            for (int c = 0; c < LINE_CELLS; ++c) term.row(r + 1)[c] = term.row(r)[c];
            ++r;
        }
    }
}

void BM_FullRepaint(benchmark::State& state) {
    // A display large enough for 160 columns of the 11x20 cell.
    ui::set_virtual_display(2048, 1536);
    term.reset();
    display.reset();
    Proc proc;
    ui::WindowOptions opt;
    opt.caption = "Norlek";
    ui::Window* w = ui::create_window(&proc, opt);
    create_fonts(w);
    ui::show_window(w, ui::SizeKind::Restored);
    term.screen_rows = term.view_rows = MAX_SCREEN_ROWS;
    term.screen_cols = term.view_cols = LINE_CELLS;
    ui::set_scroll_range(w, ui::Bar::Vertical, 0, HISTORY_LINES);
    ui::set_scroll_range(w, ui::Bar::Horizontal, 0, 0);
    ui::set_window_pos(w, 0, 0, outer_width(LINE_CELLS, 11), outer_height(MAX_SCREEN_ROWS, 20));
    fill_screen(state.range(0) != 0);
    const ui::Rect client = ui::client_rect(w);
    if (client.right < LINE_CELLS * 11 || client.bottom < MAX_SCREEN_ROWS * 20) state.SkipWithError("window too small");
    for (auto _ : state) {
        ui::invalidate(w, nullptr, true);
        ui::update_window(w);
    }
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * MAX_SCREEN_ROWS * LINE_CELLS, benchmark::Counter::kIsRate);
    ui::destroy_window(w);
    ui::pump_once();
}
BENCHMARK(BM_FullRepaint)->ArgName("mixed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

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
