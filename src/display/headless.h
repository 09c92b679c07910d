#pragma once
// The terminal with the display's state but no window: for tests, the fuzzer
// and the benchmark, which check fonts, metrics and colours as a window would
// have them.

// Puts the terminal and the display state back to the start, installs the
// display as the terminal's view, then as an empty session file leaves them
// (auto wrap on, DEC set), at `level` with `rows` rows and 80 or 132
// columns, fonts made, no window.
void start_headless_terminal(int rows, bool wide, int level);
