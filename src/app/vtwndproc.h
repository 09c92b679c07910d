#pragma once
// The main window's procedure: painting and sizing go to the display, keys to
// the keyboard, the polling timer to the receive path; it scrolls the view
// through the history, takes mouse clicks for the selection and the
// clipboard, guards closing while a call is up, and runs the menu commands.
#include "platform/ui.h"

class VTWNDPROC : public ui::WindowHandler {
public:
    void on_create(ui::Window* w) override;
    void on_destroy(ui::Window* w) override;
    void on_paint(ui::Window* w, const ui::PaintInfo& p) override;
    void on_size(ui::Window* w, ui::SizeKind kind, int client_w, int client_h) override;
    void on_user(ui::Window* w, int code, std::intptr_t param) override;
    void on_activate(ui::Window* w, bool active, bool by_click) override;
    void on_focus(ui::Window* w, bool gained) override;
    void on_close(ui::Window* w) override;
    bool on_query_end_session(ui::Window* w) override;
    void on_key_down(ui::Window* w, const ui::KeyEvent& k) override;
    void on_key_up(ui::Window* w, const ui::KeyEvent& k) override;
    void on_char(ui::Window* w, int ch, const ui::KeyEvent& k) override;
    void on_sys_key_down(ui::Window* w, const ui::KeyEvent& k) override;
    void on_sys_char(ui::Window* w, int ch, const ui::KeyEvent& k) override;
    void on_command(ui::Window* w, int id) override;
    void on_init_menu(ui::Window* w) override;
    void on_timer(ui::Window* w, int id) override;
    void on_scroll(ui::Window* w, ui::Bar bar, int code, int pos) override;
    void on_mouse(ui::Window* w, const ui::MouseEvent& m) override;
};

// The one instance the main window is created with.
VTWNDPROC& main_window_procedure();

// Scrolling the view through the history (WM_VSCROLL) and sideways
// (WM_HSCROLL), by scroll-bar code; `thumb` is the position for SB_THUMBPOSITION.
void vertical_scroll(ui::Window* hwnd, int code, int thumb);
void horizontal_scroll(ui::Window* hwnd, int code, int thumb);

// ---------------------------------------------------------------- commands --

// One command of the main menu: what it runs, and when its item may be
// chosen.
struct MenuEntry {
    int id = 0;
    void (*run)(ui::Window* hwnd, int id) = nullptr;  // none: not part of this build
    bool needs_port = false;                          // grayed without an open port
    // Whether this build carries it out after all (none: it does).
    bool (*built)(int id) = nullptr;
    // A further condition for its item, looked at whenever a menu opens
    // (none: always).
    bool (*ready)(ui::Window* hwnd) = nullptr;
};
// The command `id` (nullptr when the menu has no such command).
const MenuEntry* find_command(int id);

// WM_COMMAND: one menu command.
void menu_command(ui::Window* hwnd, int id);
// WM_INITMENU: every item as the moment allows.
void init_menu(ui::Window* hwnd);
// Enables exactly the items that can be chosen now: a port opened or lost
// brings or takes its items at once.
void update_menu(ui::Window* hwnd);
// Grays every item that needs a port (while a session's port is changed).
void gray_port_items(ui::Window* hwnd);
// Whether this build carries out the command.
bool command_built(int id);
// Whether the command's item may be chosen now.
bool command_enabled(ui::Window* hwnd, int id);
// What the menu commands call that is not part of this build yet: the login
// script's interpreter (unset: "&Login" stays grayed and the dialer offers
// no script).
struct CommandHooks {
    int (*run_login_script)(ui::Window* hwnd) = nullptr;
};
extern CommandHooks command_hooks;
// The About box (dialog 120). Returns 1.
int ABOUT(ui::Window* owner);
