#pragma once
// The File menu's session commands.

namespace ui {
class Window;
}

// File > Open... (1000): choose, load and apply a session.
void cmd_open_session(ui::Window* hwnd);
// File > Save as... (1010).
void cmd_save_session(ui::Window* hwnd);
