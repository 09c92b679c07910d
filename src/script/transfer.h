#pragma once
// The script's transfers: Kermit and XMODEM without a dialog, over the
// session's port. Each returns what the engine returned: 1 completed,
// 0 failed, -1 aborted.
#include <string>

namespace ui {
class Window;
}

namespace script_impl {

// Sends the files listed in `list_file` (one path a line).
int kermit_send(ui::Window* window, const std::string& list_file, bool text);
// Receives into $DOWNLOAD_DIR (the current directory when it is not set).
int kermit_receive(ui::Window* window, bool text);
int xmodem_send(ui::Window* window, const std::string& path);
int xmodem_receive(ui::Window* window, const std::string& path, bool crc);

}  // namespace script_impl
