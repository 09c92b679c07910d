#pragma once
// The settings of the current session: one variable per session-file key and
// the session phone list. Every layer may read them; the session file
// (config/), the setup dialogs and the port's own operations write them.
#include <string>
#include <vector>

// `flow`: the line's flow control.
constexpr int FLOW_XONXOFF = 0;  // "xoff": XON/XOFF by the driver
constexpr int FLOW_RTSCTS = 1;   // "cts": RTS/CTS by the device
constexpr int FLOW_NONE = 2;     // "none"

// The rates of today's consoles and USB adapters, above the classic 1200 to
// 19200: a session file names them as they stand.
constexpr int kFastRates[] = {38400, 57600, 115200, 230400, 460800, 921600};

struct Session {
    // Capacities of the session file's text fields, NUL included.
    static constexpr int NAME_SIZE = 33;
    static constexpr int PATH_SIZE = 64;
    static constexpr int PHONE_ENTRY = 64;
    static constexpr int COLOUR_SIZE = 12;
    static constexpr int SESSION_FILE_SIZE = 64;

    std::string name;          // session name
    int port = 1;              // 1..4: COM1..COM4
    int baud = 2400;
    int bits = 8;              // 7 or 8
    int parity = 0;            // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stop = 0;              // 0 one stop bit, 2 two
    int flow = FLOW_XONXOFF;
    std::string login;         // login script file name
    std::string modem_init;    // the session's modem initialisation string
    int dial_tries = 30;
    int dial_timeout = 40;     // seconds
    int autobaud = 1;          // follow the modem's connect speed
    int dial_on_load = 0;
    int winpos_x = 10, winpos_y = 10;
    int requested_screen_mode = 0;  // 0 normal, 1 inverse
    int protocol = -1;         // -1 none, 0 Kermit, 1 XMODEM, 2 YMODEM, 3 ZMODEM
    int blocksize = 0;         // XMODEM/YMODEM block size; 0 not chosen
    std::string download_cmd;  // sent before a drag-started download (ends in a blank)
    std::string keymap_file;
    std::string session_log;   // carrier-log file name
    int kerm_data_bits = -1, kerm_stop_bits = -1, kerm_parity = -1;  // -1 unset
    int kerm_mode = 1;         // 1 binary, 0 text
    int download_confirm = 1;

    // The font size the window setup and a loaded session ask for (the
    // window's height is asked for in `display`).
    int requested_small_font = 0;

    // The session phone list: phone_capacity entries (0 = no list), of which
    // the first phone_count are in use; each a number of up to 63 characters.
    std::vector<std::string> phone_list;
    int phone_capacity = 0;
    int phone_count = 0;

    std::string session_file;  // the file last loaded, chosen or saved

    void reset() { *this = Session{}; }
};

extern Session session;

// ------------------------------------------------------------- phone list --
int phone_list_create();
int phone_list_grow();
void phone_list_free();
int phone_list_set(const char* text, int index);
