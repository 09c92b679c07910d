#include "app/resources.h"

namespace app {

namespace {

ui::MenuItem item(int id, const char* text, bool grayed = false, bool checked = false) {
    return {id, text, grayed, checked, {}};
}
ui::MenuItem popup(const char* text, std::vector<ui::MenuItem> items) { return {0, text, false, false, std::move(items)}; }
ui::MenuItem separator() { return {0, "", false, false, {}}; }

constexpr bool GRAYED = true;

// Items that need a serial port are grayed here and enabled at start-up
// once a port is open.
std::vector<ui::MenuItem> main_menu() {
    return {
        popup("&File", {item(CMD_OPEN, "&Open..."), item(CMD_SAVE_AS, "&Save as...", GRAYED), separator(),
                        item(CMD_SCREEN_IMAGE, "Screen &Image..."), item(CMD_LOG_FILE, "&Log File", GRAYED), separator(),
                        item(CMD_EXIT, "E&xit"), separator(), item(CMD_ABOUT, "A&bout Norlek...")}),
        popup("&Edit", {item(CMD_COPY, "&Copy\tCtrl+Ins"), item(CMD_PASTE, "&Paste\tShift+Ins"), item(CMD_CLEAR, "C&lear")}),
        popup("&Setup",
              {popup("&Terminal", {item(CMD_SETUP_DISPLAY, "Display..."), item(CMD_SETUP_KEYBOARD, "Keyboard..."),
                                   item(CMD_SETUP_WINDOW, "Window..."), item(CMD_SETUP_COLORS, "Colors...")}),
               popup("&Keymaps", {item(CMD_KEYMAP_MAIN, "&Main Keyboard..."), item(CMD_KEYMAP_KEYPADS, "Key&pads...")}),
               item(CMD_SETUP_PORT, "Serial &Port..."), item(CMD_SETUP_DIALER, "&Dialer..."), item(CMD_SETUP_NAMES, "&Names...")}),
        popup("&Modem", {item(CMD_DIAL, "&Dial...", GRAYED), item(CMD_LOGIN, "&Login", GRAYED), item(CMD_HANGUP, "&Hangup", GRAYED),
                         item(CMD_NUMBERS, "&Numbers", GRAYED)}),
        popup("&Transfer",
              {popup("&Upload", {item(CMD_UPLOAD_KERMIT, "&Kermit...", GRAYED), item(CMD_UPLOAD_XMODEM, "&Xmodem...", GRAYED),
                                 item(CMD_UPLOAD_YMODEM, "&Ymodem...", GRAYED), item(CMD_UPLOAD_ZMODEM, "&Zmodem...", GRAYED)}),
               popup("&Download",
                     {item(CMD_DOWNLOAD_KERMIT, "Kermit &Receive...", GRAYED), item(CMD_KERMIT_GET, "Kermit &Get...", GRAYED),
                      item(CMD_DOWNLOAD_XMODEM, "&Xmodem...", GRAYED), item(CMD_DOWNLOAD_YMODEM, "&Ymodem...", GRAYED),
                      item(CMD_DOWNLOAD_ZMODEM, "&Zmodem...", GRAYED)}),
               item(CMD_KERMIT_FINISH, "Kermit &Finish", GRAYED), separator(), item(CMD_BPLUS, "&B-Plus Protocol", GRAYED),
               item(CMD_DOWNLOAD_CONFIRM, "Download &Confirm", false, true)}),
    };
}

}  // namespace

std::vector<ui::MenuItem> load_menu(int id) {
    if (id == MENU_MAIN) return main_menu();
    return {};
}

std::vector<ui::Accelerator> load_accelerators(int id) {
    if (id != ACCEL_MAIN) return {};
    return {{ui::VK_INSERT, false, true, false, CMD_COPY}, {ui::VK_INSERT, true, false, false, CMD_PASTE}};
}

std::string load_string(int id, int size) {
    std::string s;
    switch (id) {
    case IDS_CLASS: s = "nrk"; break;
    case IDS_CAPTION: s = "Norlek"; break;
    default: return {};
    }
    if (size <= 0) return {};
    if (s.size() > static_cast<std::size_t>(size - 1)) s.resize(static_cast<std::size_t>(size - 1));
    return s;
}

}  // namespace app
