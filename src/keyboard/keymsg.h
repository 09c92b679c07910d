#pragma once
// The main window's keyboard messages. The window procedure hands each of
// these messages here and does nothing more with it (what DefWindowProc would
// add is nothing in this program, except that Alt keys reach the menu bar
// before the window sees them).
//
// What they need from the rest of the program comes through `keyboard_hooks`
// (keyboard.h): whether a login script runs, ending a transfer on Esc, and
// removing the mouse selection. Scrolling to the live screen is done by
// handing the window its own WM_VSCROLL SB_BOTTOM (its handler's on_scroll),
// as SendMessage would.
#include "platform/ui.h"

// WM_CREATE, the keyboard's part: the NumLock set-up (posts 1025 or 1027 and
// saves the NumLock state, by keyboard type and `nl_mode`).
void kb_create(ui::Window* hwnd);

// on_user codes 1025, 1026 and 1027 (MSG_NUMLOCK_*). Returns false for any
// other code, which the window handles itself.
bool kb_state_message(ui::Window* hwnd, int code);

// WM_ACTIVATEAPP: activated posts 1025; deactivated saves the NumLock state.
void kb_activate_app(ui::Window* hwnd, bool active);

// WM_SETFOCUS / WM_KILLFOCUS, the keyboard's part (the LK250 switch). The
// caret is the window's business.
void kb_focus(ui::Window* hwnd, bool gained);

// WM_KEYDOWN: script and port checks, key definitions, the selection and the
// view, translation, and the characters that follow (TranslateMessage).
void kb_keydown(ui::Window* hwnd, const ui::KeyEvent& k);

// WM_KEYUP: the release of NumLock puts its state back where it belongs.
void kb_keyup(ui::Window* hwnd, const ui::KeyEvent& k);

// WM_CHAR: a typed character to the port (local echo, repeat, Ctrl+@).
void kb_char(ui::Window* hwnd, int ch, const ui::KeyEvent& k);

// WM_SYSKEYDOWN: Alt+F2 prints the screen, F10 is translated, the Alt scroll
// keys post WM_VSCROLL / WM_HSCROLL codes, other Alt keys make characters.
void kb_syskeydown(ui::Window* hwnd, const ui::KeyEvent& k);

// WM_SYSCHAR: Alt+P switches auto print. Returns false for other characters.
bool kb_syschar(ui::Window* hwnd, int ch, const ui::KeyEvent& k);
