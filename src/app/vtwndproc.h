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

// WM_COMMAND: one menu command.
void menu_command(ui::Window* hwnd, int id);
// WM_INITMENU: the items whose state depends on the moment.
void init_menu(ui::Window* hwnd);
// Enables the menu items that need an open port.
void enable_port_items(ui::Window* hwnd);
// Whether this build carries out the command; the items of the others stay
// as the menu resource has them.
bool command_built(int id);
// What the menu commands call that is not part of this build yet: the login
// script's interpreter (unset: "&Login" stays grayed and the dialer offers
// no script).
struct CommandHooks {
    int (*run_login_script)(ui::Window* hwnd) = nullptr;
};
extern CommandHooks command_hooks;
// The About box (dialog 120). Returns 1.
int ABOUT(ui::Window* owner);
