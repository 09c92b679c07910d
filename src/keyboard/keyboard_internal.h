#pragma once
// Shared between the keyboard's source files.
#include "platform/ui.h"

namespace kbd {

// Applies the LK250 scan-code table: replaces vk and adds Shift, Ctrl or the
// extended flag. False when the scan code is not in the table.
bool lk250_lookup(int scan, int& vk, bool& extended, bool& shift, bool& ctrl);
// The code of an extended arrow key (VK_UP, VK_DOWN, VK_RIGHT, VK_LEFT).
void send_cursor_key(int vk);
// Hands the window its own WM_VSCROLL SB_BOTTOM, as SendMessage would.
void scroll_to_live(ui::Window* hwnd);
// A typed character with this scan code was already sent as a keypad key.
bool typed_char_dropped(int scan);

}  // namespace kbd
