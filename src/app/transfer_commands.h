#pragma once
// The Transfer menu: the upload and download dialogs, Kermit Finish, and the
// download command that a selection dragged to the drop target starts.
#include <string>

#include "platform/gdi.h"

namespace ui {
class Window;
}

namespace app {

// Whether this build carries out Transfer command `id` (5000..5090).
bool transfer_command_built(int id);

// 5000..5070: the dialog of the item's protocol and direction, with the
// polling timer stopped.
void cmd_transfer(ui::Window* hwnd, int id);
// 5016: tells the host's Kermit server to finish.
void cmd_kermit_finish(ui::Window* hwnd);
// 5090: sends the session's download command and the selected name, shows
// the host's answer, then opens the download dialog of the session's
// protocol with the name filled in.
void cmd_drag_download(ui::Window* hwnd);

// Runs a script file for a download command that begins with "@". Scripts
// are not part of this build yet: unset, such a command sends nothing.
extern void (*start_script_file)(ui::Window* hwnd, const std::string& file);

// The transfer dialogs' hang-up (Disconnect, Shut Down) and the font of their
// percentage bar.
void transfer_hang_up(ui::Window* main);
gdi::FontHandle transfer_bar_font();

// The main window is shown again: a transfer dialog that was hidden with it
// comes back.
void show_hidden_transfer_dialog();

}  // namespace app
