// The login script in the window.
#include "app/login.h"

#include "app/log.h"
#include "app/resources.h"
#include "app/shell.h"
#include "app/transfer_commands.h"
#include "app/vtwndproc.h"
#include "keyboard/keyboard.h"
#include "platform/ui.h"
#include "script/script.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "term/term.h"
#include "xfer/link.h"
#include "xfer/transfer.h"

namespace {

class LoginPass : public ui::DialogProc {
public:
    explicit LoginPass(std::string& password) : password_(password) {}
    bool on_init(ui::Dialog& dlg) override {
        dlg.limit_text(IDC_LOGINPASS_EDIT, LOGINPASS_MAX);
        dlg.set_focus(IDC_LOGINPASS_EDIT);
        return false;
    }
    void on_command(ui::Dialog& dlg, int id, int) override {
        if (id == ui::IDOK) {
            password_ = dlg.text(IDC_LOGINPASS_EDIT).substr(0, LOGINPASS_MAX);
            // The edit does not keep it.
            dlg.set_text(IDC_LOGINPASS_EDIT, "");
            dlg.end(1);
        } else if (id == ui::IDCANCEL) {
            password_.clear();
            dlg.set_text(IDC_LOGINPASS_EDIT, "");
            dlg.end(0);
        }
    }

private:
    std::string& password_;
};

// Delivers messages with the main window's key-downs held back: an Esc stays
// with the script; other keys then reach the window, which refuses them
// while a script runs.
bool take_escape(ui::Window* w, int ms) {
    ui::KeyWatch keys(w);
    if (ms <= 0)
        ui::pump_once();
    else
        ui::pump_for(ms);
    bool escape = false;
    while (std::optional<ui::KeyEvent> k = keys.take()) {
        if (k->vk == ui::VK_ESCAPE && !escape) {
            escape = true;
            continue;
        }
        if (w && ui::is_window(w))
            if (ui::WindowHandler* h = ui::handler_of(w)) h->on_key_down(w, *k);
    }
    return escape;
}

void received(ui::Window* w, std::uint8_t* data, int len) { term_input(w, data, len); }

void minimize(ui::Window* w) {
    if (w && ui::is_window(w)) ui::show_window(w, ui::SizeKind::Minimized);
}

void shutdown(ui::Window* w) {
    if (w && ui::is_window(w)) ui::destroy_window(w);
}

int ask_password(ui::Window* w, std::string& out) { return LOGINPASS(w, out); }

bool log_is_open() { return logfile.log_open != 0; }

void log_adopt(ui::Window* w, std::FILE* f) {
    log_take_file(f);
    if (w && ui::is_window(w)) ui::menu_check(w, app::CMD_LOG_FILE, true);
}

void log_end(ui::Window* w) {
    log_close();
    if (w && ui::is_window(w)) ui::menu_check(w, app::CMD_LOG_FILE, false);
}

// The program's own text; with `script_where` on in NRK.INI, the script and
// its line too, and a box also for a line that ends the script without one.
void report(ui::Window* w, const ScriptReport& r) {
    std::string text = r.text;
    if (settings.script_where && !r.file.empty()) {
        std::string where = r.file;
        if (r.line > 0) where += ", line " + std::to_string(r.line);
        if (r.kind == ScriptReport::Stop)
            text = where + ": " + r.text;
        else if (!text.empty())
            text += "\r\n\r\n" + where;
    } else if (r.kind == ScriptReport::Stop) {
        return;
    }
    if (text.empty()) return;
    ui::message_box(w, text, "Norlek", ui::MB_ICONEXCLAMATION);
}

}  // namespace

ui::DialogTemplate loginpass_template() {
    using ui::ControlKind;
    ui::DialogTemplate t;
    t.id = DLG_LOGINPASS;
    t.caption = "";
    t.x = 40;
    t.y = 40;
    t.w = 160;
    t.h = 60;
    t.controls = {
        {IDC_LOGINPASS_LABEL, ControlKind::Static, "Enter Password:", 8, 10, 60, 10},
        {IDC_LOGINPASS_EDIT, ControlKind::Edit, "", 70, 8, 82, 12,
         ui::CS_PASSWORD | ui::CS_TABSTOP | ui::CS_AUTOHSCROLL},
        {ui::IDOK, ControlKind::PushButton, "Ok", 24, 36, 44, 14, ui::CS_DEFAULT | ui::CS_TABSTOP},
        {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 92, 36, 44, 14, ui::CS_TABSTOP},
    };
    return t;
}

int LOGINPASS(ui::Window* owner, std::string& password) {
    LoginPass proc(password);
    return ui::dialog_box(owner, loginpass_template(), proc);
}

void wire_script_hooks() {
    script_hooks = ScriptHooks{};
    script_hooks.take_escape = take_escape;
    script_hooks.received = received;
    script_hooks.minimize = minimize;
    script_hooks.shutdown = shutdown;
    script_hooks.ask_password = ask_password;
    script_hooks.log_is_open = log_is_open;
    script_hooks.log_adopt = log_adopt;
    script_hooks.log_close = log_end;
    script_hooks.report = report;
    keyboard_hooks.script_running = [] { return script.script_running != 0; };
    keyboard_hooks.abort_transfer = [] {
        if (!script_abort_transfer()) xfer::context.abort = xfer::ABORT_USER;
    };
    // The drag-started download's "@file": the polling timer is already
    // stopped by the command.
    app::start_script_file = [](ui::Window* hwnd, const std::string& file) { run_script(hwnd, file); };
    // Modem > Login, and the login after a dial: the session's script.
    command_hooks.run_login_script = [](ui::Window* hwnd) {
        run_script(hwnd, "");
        return 1;
    };
}
