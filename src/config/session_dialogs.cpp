// Choosing and saving session files: the "Norlek Configurations" list (340)
// and the file-name dialog (110).
//
// The directory list works as the DOS one did: listing a directory makes it
// the current directory, so a chosen file is then named without a path, and
// log files and screen images go beside it.
#include <algorithm>
#include <cctype>
#include <string>

#include "comm/port.h"
#include "config/session.h"
#include "keyboard/keyboard.h"
#include "platform/dialog.h"
#include "platform/dosfile.h"
#include "platform/serial.h"
#include "platform/ui.h"

namespace {

enum : int {
    IDD_LOADCFG = 340, ID_LOAD_PATH = 3401, ID_LOAD_LIST = 3402,
    IDD_FILENAME = 110, ID_FILENAME_LABEL = 2302, ID_FILENAME_EDIT = 2303,
};

constexpr const char* SESSION_PATTERN = "*.VT";
constexpr int PATH_TEXT_MAX = 256;      // characters of the directory shown
constexpr int SAVE_NAME_MAX = 32;       // characters of a session file name read on Ok
constexpr int SAVE_EDIT_LIMIT = 33;     // what the edit control takes

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// --------------------------------------------------------------- LOADCFG --

const ui::DialogTemplate& loadcfg_template() {
    using ui::ControlKind;
    static const ui::DialogTemplate t = [] {
        ui::DialogTemplate d;
        d.id = IDD_LOADCFG;
        d.caption = "Norlek Configurations";
        d.x = 20;
        d.y = 20;
        d.w = 164;
        d.h = 120;
        d.controls = {
            {ID_LOAD_PATH, ControlKind::Static, "", 8, 6, 148, 10},
            {ID_LOAD_LIST, ControlKind::ListBox, "", 8, 20, 96, 92, ui::CS_SORT | ui::CS_NOTIFY | ui::CS_TABSTOP},
            {ui::IDOK, ControlKind::PushButton, "&Open", 112, 20, 44, 14, ui::CS_DEFAULT | ui::CS_TABSTOP},
            {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 112, 40, 44, 14, ui::CS_TABSTOP},
        };
        return d;
    }();
    return t;
}

// Lists the files matching the last part of `path_pattern` and every directory, after
// making the directory part of `path_pattern` the current directory; the list shows
// directories as "[name]" and the static text the current directory.
bool dir_list(ui::Dialog& dlg, const std::string& path_pattern) {
    std::string dir, pattern = path_pattern;
    if (std::size_t slash = path_pattern.rfind('/'); slash != std::string::npos) {
        dir = path_pattern.substr(0, slash + 1);
        pattern = path_pattern.substr(slash + 1);
    }
    if (dir.size() > 1) dir.pop_back();  // the root keeps its '/'
    if (!dir.empty() && !dosfile::change_dir(dir)) return false;

    dlg.clear_list(ID_LOAD_LIST);
    dosfile::Finder find;
    dosfile::FindData fd;
    for (bool ok = find.first(pattern, dosfile::ATTR_NORMAL, fd); ok; ok = find.next(fd))
        if (!(fd.attr & dosfile::ATTR_DIRECTORY)) dlg.add_string(ID_LOAD_LIST, fd.name);
    for (bool ok = find.first("*", dosfile::ATTR_DIRECTORY, fd); ok; ok = find.next(fd))
        if (fd.attr & dosfile::ATTR_DIRECTORY) dlg.add_string(ID_LOAD_LIST, "[" + fd.name + "]");
    dlg.set_text(ID_LOAD_PATH, dosfile::current_dir());
    // The keys start from the first entry of every listing, not from where
    // they were in the directory left behind.
    dlg.set_caret_index(ID_LOAD_LIST, 0);
    return true;
}

// The selected entry as a name: a directory "[name]" as "name/". Sets
// is_dir; empty when nothing is selected.
std::string dir_select(ui::Dialog& dlg, bool& is_dir) {
    is_dir = false;
    int sel = dlg.cur_sel(ID_LOAD_LIST);
    if (sel < 0) return {};
    std::string s = dlg.item_text(ID_LOAD_LIST, sel);
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
        is_dir = true;
        return s.substr(1, s.size() - 2) + "/";
    }
    return s;
}

class LoadCfg : public ui::DialogProc {
public:
    bool on_init(ui::Dialog& dlg) override {
        dir_list(dlg, SESSION_PATTERN);
        return true;
    }

    void on_command(ui::Dialog& dlg, int id, int notify) override {
        if (id == ui::IDCANCEL) {
            dlg.end(0);
            return;
        }
        const bool open = (id == ui::IDOK) || (id == ID_LOAD_LIST && notify == ui::LBN_DBLCLK);
        if (!open) return;
        bool is_dir = false;
        std::string sel = dir_select(dlg, is_dir);
        if (sel.empty()) return;  // nothing chosen yet
        session.session_file = sel;
        if (!is_dir) {
            dlg.end(1);
            return;
        }
        std::string path = dlg.text(ID_LOAD_PATH).substr(0, PATH_TEXT_MAX);
        if (sel == "../") {
            std::size_t slash = path.rfind('/');
            if (slash == std::string::npos) return;
            dir_list(dlg, path.substr(0, slash) + "/" + SESSION_PATTERN);
        } else {
            // Only the root's name already ends in the separator.
            if (path.empty() || path.back() != '/') path += '/';
            dir_list(dlg, path + sel + SESSION_PATTERN);
        }
    }
};

// ------------------------------------------------------ the file-name dialog --

class SaveCfg : public ui::DialogProc {
public:
    explicit SaveCfg(ui::Window* main) : main_(main) {}
    bool on_init(ui::Dialog& dlg) override {
        dlg.set_caption("Save Norlek Configuration");
        session.session_file = upper(session.session_file);
        dlg.set_text(ID_FILENAME_EDIT, session.session_file);
        dlg.limit_text(ID_FILENAME_EDIT, SAVE_EDIT_LIMIT);
        return true;
    }
    void on_command(ui::Dialog& dlg, int id, int) override {
        if (id == ui::IDOK) save_session(dlg, main_);
        else if (id == ui::IDCANCEL) dlg.end(1);
    }

private:
    ui::Window* main_;
};

// The session file name as saved: extension "VT" in place of whatever
// followed the first dot of the file's own name, all in upper case.
std::string save_name(std::string name) {
    std::size_t base = name.rfind('/');
    base = base == std::string::npos ? 0 : base + 1;
    std::size_t dot = name.find('.', base);
    if (dot != std::string::npos)
        name = name.substr(0, dot + 1) + "VT";
    else
        name += ".VT";
    return upper(name);
}

// Creates `path` for writing; existing directories (and an existing file) are
// found without regard to letter case.
std::FILE* create_file(const std::string& path) {
    if (dosfile::exists(path)) return dosfile::open(path, "wb");
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return dosfile::open(path, "wb");
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    auto real = dosfile::resolve(dir);
    std::string target = (real ? *real : dir);
    if (!target.empty() && target.back() != '/') target += '/';
    return dosfile::open(target + path.substr(slash + 1), "wb");
}

}  // namespace

const ui::DialogTemplate& file_name_dialog_template() {
    using ui::ControlKind;
    static const ui::DialogTemplate t = [] {
        ui::DialogTemplate d;
        d.id = IDD_FILENAME;
        d.caption = "";
        d.x = 20;
        d.y = 20;
        d.w = 180;
        d.h = 64;
        d.controls = {
            {ID_FILENAME_LABEL, ControlKind::Static, "File Name:", 8, 10, 44, 10},
            {ID_FILENAME_EDIT, ControlKind::Edit, "", 54, 8, 118, 12, ui::CS_TABSTOP | ui::CS_AUTOHSCROLL},
            {ui::IDOK, ControlKind::PushButton, "Ok", 36, 40, 44, 14, ui::CS_DEFAULT | ui::CS_TABSTOP},
            {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 100, 40, 44, 14, ui::CS_TABSTOP},
        };
        return d;
    }();
    return t;
}

int LOADCFG(ui::Window* owner) {
    LoadCfg proc;
    return ui::dialog_box(owner, loadcfg_template(), proc);
}

int SAVECFG(ui::Window* owner) {
    SaveCfg proc(owner);
    return ui::dialog_box(owner, file_name_dialog_template(), proc);
}

void save_session(ui::Dialog& dlg, ui::Window* main_window) {
    std::string name = dlg.text(ID_FILENAME_EDIT).substr(0, SAVE_NAME_MAX);
    session.session_file = name;
    if (name.empty() || static_cast<unsigned char>(name[0]) <= 0x20) {
        ui::message_box(dlg.window(), "No Filename Specified", "Norlek", ui::MB_ICONEXCLAMATION);
        return;
    }
    if (!serial::get_state(port.comm_id, port.comm_dcb)) {
        ui::message_box(dlg.window(), "GetCommState Error!", "NRK", ui::MB_ICONEXCLAMATION);
        dlg.end(1);
        return;
    }
    dlg.set_focus(ui::IDCANCEL);
    dlg.enable(ui::IDOK, false);
    session.session_file = save_name(session.session_file);

    std::FILE* f = create_file(session.session_file);
    if (!f) {
        ui::message_box(dlg.window(), "File Not Opened!", "NRK", ui::MB_ICONEXCLAMATION);
        dlg.end(1);
        return;
    }
    write_session(f, port.comm_dcb);
    std::fclose(f);
    if (!session.keymap_file.empty()) save_keymap();
    if ((!session.name.empty() || !session.session_file.empty()) && session_hooks.set_window_title)
        session_hooks.set_window_title(main_window);
    dlg.end(1);
}
