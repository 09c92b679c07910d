#pragma once
// The login script in the window: the password dialog, and the interpreter's
// hooks (Esc from the main window, the terminal, the session log, the
// window's own commands).
#include <string>

#include "platform/dialog.h"

namespace ui {
class Window;
}

constexpr int DLG_LOGINPASS = 430;
constexpr int IDC_LOGINPASS_LABEL = 4301;
constexpr int IDC_LOGINPASS_EDIT = 4302;
// The longest password the dialog takes.
constexpr int LOGINPASS_MAX = 32;

// Dialog 430: asks for the password. 1 with `password` set, 0 on Cancel
// (`password` emptied).
int LOGINPASS(ui::Window* owner, std::string& password);
ui::DialogTemplate loginpass_template();

// Sets script_hooks, the keyboard's script hooks, the Modem menu's login
// script and the download command's "@file" for the window.
void wire_script_hooks();
