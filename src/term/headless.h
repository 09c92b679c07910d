#pragma once
// The terminal without a window: for the headless tool, tests, the fuzzer and
// the benchmark.
#include <memory>
#include <string>

// Puts the terminal and display state back to the start, then as an empty
// session file leaves them (auto wrap on, DEC set), at `level` with `rows`
// rows and 80 or 132 columns, fonts made, no window.
void start_headless_terminal(int rows, bool wide, int level);

// The host's end of the line: while one lives, the port is open on an
// in-memory line and take() returns what the terminal has sent to the host.
class HostLine {
public:
    HostLine();
    ~HostLine();
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;
    std::string take();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
