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
