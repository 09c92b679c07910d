#pragma once
// The controlling terminal of a program without a window: where a headless
// run asks its user for what must not be shown.
#include <string>

namespace tty {

// Writes `prompt` to the controlling terminal and reads one line from it
// with echo off. 1: `out` holds the line (without its end); 0: the input
// ended before a line did (Ctrl+D); -1: the program has no terminal.
// An interrupt (Ctrl+C) while it reads puts the terminal back and is then
// delivered as if it had come outside the read.
int read_secret(const std::string& prompt, std::string& out);

}  // namespace tty
