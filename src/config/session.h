#pragma once
// The settings of the current session: one variable per session-file key,
// the session phone list, and the reading and writing of session files.
//
// Terminal options (wrap, echo, level, keypad modes, character set, answerback,
// ...) live in the terminal state `term` and colours in the display state
// `display`; a load writes them there. This holds the rest.
#include <cstdio>
#include <string>
#include <vector>

namespace ui {
class Window;
class Dialog;
struct DialogTemplate;
}  // namespace ui
namespace serial {
struct Dcb;
}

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
    int flow = 0;              // 0 XON/XOFF, 1 RTS/CTS, 2 none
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

// Calls out of the session code into the application, which sets them at
// start-up (the window title, B-Plus). One not set does nothing.
struct SessionHooks {
    void (*set_window_title)(ui::Window* hwnd) = nullptr;
    // Switches the B-Plus protocol off (release it, uncheck its menu item).
    void (*bplus_off)() = nullptr;
};

extern SessionHooks session_hooks;

// ------------------------------------------------------------- phone list --
int phone_list_create();
int phone_list_grow();
void phone_list_free();
int phone_list_set(const char* text, int index);

// ------------------------------------------------------------ the file --
// Reads a session file from its start to its end into the settings, then
// closes it. Problems in the text are ignored line by line.
void load_session(std::FILE* f);
// Writes the settings as session-file lines; the line settings come from
// `dcb` (the open port's control block) and the port number from `port_open`.
// Returns false when writing failed.
bool write_session(std::FILE* f, const serial::Dcb& dcb);
// Hard terminal reset: reads the current session file again, reopens the port
// and sets the window title (nothing when the file does not open).
void reload_session(ui::Window* hwnd);

// ------------------------------------------------------------ the dialogs --
// Choosing a file to open (340): 1 with a file name in session_file, 0 cancelled.
int LOADCFG(ui::Window* owner);
// Saving (110): the file-name dialog whose Ok runs save_session.
int SAVECFG(ui::Window* owner);
// The Ok button of SAVECFG; main_window gets the new title.
void save_session(ui::Dialog& dlg, ui::Window* main_window);
// The file-name dialog template (110): "File Name:" 2302, edit 2303, Ok, Cancel.
const ui::DialogTemplate& file_name_dialog_template();

// ------------------------------------------------------- menu commands --
// File > Open... (1000): choose, load and apply a session.
void cmd_open_session(ui::Window* hwnd);
// File > Save as... (1010).
void cmd_save_session(ui::Window* hwnd);
