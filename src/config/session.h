#pragma once
// Reading and writing session files, and choosing them.
//
// The session's own settings are `session` (settings/session.h). Terminal
// options (wrap, echo, level, keypad modes, character set, answerback, ...)
// live in the terminal and colours in the display state; a load hands them
// to the terminal's functions and the display.
#include <cstdio>
#include <string>

#include "settings/session.h"

namespace ui {
class Window;
class Dialog;
struct DialogTemplate;
}  // namespace ui
namespace serial {
struct Dcb;
}


// Calls out of the session code into the application, which sets them at
// start-up (the window title, B-Plus). One not set does nothing.
struct SessionHooks {
    void (*set_window_title)(ui::Window* hwnd) = nullptr;
    // Switches the B-Plus protocol off (release it, uncheck its menu item).
    void (*bplus_off)() = nullptr;
};

extern SessionHooks session_hooks;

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
