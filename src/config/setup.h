#pragma once
// The setup dialogs.

namespace ui {
class Window;
}

// Calls out of the setup dialogs into the application, which sets them at
// start-up. One not set does nothing.
struct SetupHooks {
    // The serial-port setup opened a port: the main window's menu items
    // that need one are enabled.
    void (*port_opened)(ui::Window* main) = nullptr;
};

extern SetupHooks setup_hooks;

// The serial-port setup dialog (320) over `owner` (the main window, whose
// menu it enables once a port is open). Returns what the dialog ended with.
int CHGCOMM(ui::Window* owner);

// The terminal's and the session's setup dialogs over the main window; each
// returns 1 when "Ok" applied its choices. What the window must then do is
// the menu command's: the display setup leaves the screen mode asked for in
// `session.requested_screen_mode` and a new character set for its fonts;
// the window setup leaves the rows, columns and font size asked for in
// `display.requested_*` and `session.requested_small_font`.
int CHGDISP(ui::Window* owner);  // 310: compatibility, character set, screen, toggles
int CHGKEYP(ui::Window* owner);  // 311: keypads and the backspace key
int CHGWIND(ui::Window* owner);  // 312: height, width, font size
int CHGCOLR(ui::Window* owner);  // 370: foreground, background, bold colours
int CHGMISC(ui::Window* owner);  // 330: session name, login script, key map, protocol
