#pragma once
// The settings of the current session: one variable per session-file key.
// Terminal options (wrap, echo, level, keypad modes, ...) live in the terminal
// state and colours in the display state; this holds the rest.
#include <string>
#include <vector>

struct Session {
    // Capacities are those of the session file's fields, NUL included.
    static constexpr int NAME_SIZE = 33;
    static constexpr int PATH_SIZE = 64;
    static constexpr int PHONE_ENTRY = 64;

    std::string name;          // session name
    int port = 1;              // 1..4: COM1..COM4
    int baud = 2400;
    int bits = 8;              // 7 or 8
    int parity = 0;            // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stop = 0;              // 0 one stop bit, 2 two
    int flow = 0;              // 0 XON/XOFF, 1 RTS/CTS, 2 none
    std::string login;         // login script file name
    std::string modem_init;    // the session's modem initialisation string
    int dial_tries = 30;
    int dial_timeout = 40;
    int autobaud = 1;
    int dial_on_load = 0;
    int winpos_x = 10, winpos_y = 10;
    int requested_screen_mode = 0;  // 0 normal, 1 inverse
    int protocol = -1;         // -1 none, 0 Kermit, 1 XMODEM, 2 YMODEM, 3 ZMODEM
    int blocksize = 0;
    std::string download_cmd;
    std::string keymap_file;
    std::string session_log;   // carrier-log file name
    int kerm_data_bits = -1, kerm_stop_bits = -1, kerm_parity = -1;
    int kerm_mode = 1;         // 1 binary, 0 text
    int download_confirm = 1;

    // The session phone list: numbers of up to 63 characters.
    std::vector<std::string> phone_list;
    int phone_capacity = 0;    // entries there is room for (0 = no list)
    int phone_count() const { return static_cast<int>(phone_list.size()); }

    std::string session_file;  // the current session file's name

    void reset() { *this = Session{}; }
};

extern Session session;
