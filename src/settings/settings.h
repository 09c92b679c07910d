#pragma once
// The program settings: NRK.INI, section "Norlek", read once at start-up and
// never written. Setup dialogs change the values only for the running program.
#include <string>
#include <utility>
#include <vector>

struct Settings {
    int hello = 1;                 // show the start-up logo
    int keyboard_type = 0;         // 0 enhanced, 1 unenhanced, 2 LK250
    int numlock_unlocked = 0;
    int keypad_ibm = 0;            // 0 DEC layout, 1 IBM layout
    int ctrl_space_nul = 0;        // Ctrl+Space sends NUL (1) or a space (0)
    int primary_selection = 0;     // a mouse selection is also the X primary selection, a middle click pastes it
    std::string printer_port = "LPT1";   // a device, a file, or "|COMMAND" (taken whole)
    std::string printer_init;      // 64 bytes
    double break_secs = 0.5;
    int select_on_load = 1;
    std::string modem_reset;       // 33 bytes
    std::string modem_init;        // the program default, 64 bytes
    std::string dialprefix;        // 33 bytes
    std::string dialsuffix;        // 9 bytes
    int hangup = 0;                // 0 hardware (DTR), 1 software (modem escape)
    std::string phone_book;        // 64 bytes
    std::string download_dir;      // 256 bytes
    int script_where = 0;          // a login script's messages name its file and line
    // What COM1..COM4 stand for on this machine (index 0 unused):
    // a device path, "tcp:HOST:PORT", "telnet:HOST:PORT" or "exec:COMMAND".
    std::string com[5] = {"", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    // Section "Modem": the numbers a "modem:" port can dial and the telnet
    // (or "tcp:") host each one reaches.
    std::vector<std::pair<std::string, std::string>> modem_numbers;
    // Seconds the dialer waits before it dials the same number again
    // (key "redial_wait").
    int redial_wait = 10;
    // NRK.INI itself names what COMn stands for (the system's console is
    // opened only then).
    bool com_named[5] = {};

    void reset() { *this = Settings{}; }
};

extern Settings settings;

// Where NRK.INI is: $NRK_INI when set, else ./NRK.INI (any letter case), else
// ~/.config/norlek/NRK.INI. Empty when none of them exists.
std::string settings_file_path();
// Reads NRK.INI into `settings` (defaults for whatever is missing).
void read_settings();
