#pragma once
// The log file: every byte received, kept exactly as it arrived, in a new
// numbered file beside the session's name (BASE.L00 .. BASE.L99).
#include <cstdint>
#include <cstdio>
#include <string>

namespace ui {
class Window;
}

struct LogFile {
    int log_open = 0;                // a log file is open
    std::FILE* log_handle = nullptr; // the file (also the login script's capture file)
    std::string log_name;            // its name, for the message when a write fails
    ui::Window* menu_window = nullptr;  // the window whose menu checks "&Log File"

    void reset() { *this = LogFile{}; }
};

extern LogFile logfile;

// "BASE." + letter + two digits, BASE taken from the session file's name
// ("NORLEK" without one), with the first number whose file does not exist in
// the current directory. Empty when BASE.x00 .. BASE.x99 all exist.
std::string make_numbered_name(char letter);

// Appends received bytes to the log file when one is open. The terminal's
// input (term_hooks.log_append) and the B-Plus watch of the receive path
// call it, so that every received byte is written exactly once. A write that
// fails (a full disk) closes the log: the file ends with the last byte that
// could be kept, and a message says so once the event loop runs again.
void log_append(const std::uint8_t* data, int len);

// Closes the log file if one is open (at exit).
void log_close();

// Makes an open file the log file (a login script's capture file).
void log_take_file(std::FILE* f);

// File > Log File (1070): opens a new log file, or closes the open one.
void cmd_log_file(ui::Window* hwnd);
