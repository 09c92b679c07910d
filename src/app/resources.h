#pragma once
// The program's resources: the main menu, the accelerator table and the
// strings, looked up by their resource numbers.
#include <string>
#include <vector>

#include "platform/ui.h"

namespace app {

constexpr int MENU_MAIN = 1;
constexpr int ACCEL_MAIN = 400;
constexpr int IDS_CLASS = 100;    // "nrk"
constexpr int IDS_CAPTION = 300;  // "Norlek"

// Command ids of the main menu.
enum MenuCommand : int {
    CMD_OPEN = 1000, CMD_SAVE_AS = 1010, CMD_SCREEN_IMAGE = 1060, CMD_LOG_FILE = 1070, CMD_EXIT = 1080, CMD_ABOUT = 1090,
    CMD_COPY = 2000, CMD_PASTE = 2010, CMD_CLEAR = 2020,
    CMD_SETUP_DISPLAY = 3000, CMD_SETUP_KEYBOARD = 3010, CMD_SETUP_WINDOW = 3020, CMD_SETUP_COLORS = 3030,
    CMD_KEYMAP_MAIN = 3040, CMD_KEYMAP_KEYPADS = 3050, CMD_SETUP_PORT = 3060, CMD_SETUP_DIALER = 3070, CMD_SETUP_NAMES = 3080,
    CMD_DIAL = 4000, CMD_LOGIN = 4010, CMD_HANGUP = 4020, CMD_NUMBERS = 4030,
    CMD_UPLOAD_KERMIT = 5000, CMD_DOWNLOAD_KERMIT = 5010, CMD_KERMIT_GET = 5015, CMD_KERMIT_FINISH = 5016,
    CMD_UPLOAD_XMODEM = 5020, CMD_DOWNLOAD_XMODEM = 5030, CMD_UPLOAD_YMODEM = 5040, CMD_DOWNLOAD_YMODEM = 5050,
    CMD_UPLOAD_ZMODEM = 5060, CMD_DOWNLOAD_ZMODEM = 5070, CMD_BPLUS = 5080, CMD_DRAG_DOWNLOAD = 5090,
    CMD_DOWNLOAD_CONFIRM = 5100,
};

// The menu with resource number `id`; empty when there is none.
std::vector<ui::MenuItem> load_menu(int id);
// The accelerator table `id`; empty when there is none.
std::vector<ui::Accelerator> load_accelerators(int id);
// String `id` cut to a buffer of `size` bytes (LoadString); empty when missing.
std::string load_string(int id, int size = 256);

// The bitmap named `name` ("logo", 500 x 300); empty when there is none.
gdi::Image load_bitmap(const std::string& name);
// The icon named `name` ("nrk", the program's; "target", the drop target's),
// 32 x 32; empty when there is none.
gdi::Image load_icon(const std::string& name);

}  // namespace app
