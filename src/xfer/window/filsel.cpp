// The file selection dialog: files are picked from directory listings into a
// list, which is written to a temp file for an upload of several files.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/msgbox.h"
#include "xfer/window/internal.h"
#include "xfer/window/xferdlg.h"

namespace xfer {

namespace detail {

namespace {

using ui::ControlKind;

constexpr int MASK_MAX = 12;

// Enter reaches the dialog as this hidden button, which is always there to
// take it: the visible button Enter stands for may be disabled, and Enter in
// the mask field must list the directory again even then.
constexpr int IDC_FS_ENTER = 2008;

// The list file the dialog wrote last (deleted before it writes a new one).
std::string g_last_list;

// Names that differ only in case count as equal here, so std::sort may leave them in either order.
// The casts matter because std::tolower is undefined for negative char values.
bool less_nocase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// Adds the slash only where it is missing: "/" and "a" give "/a", "/tmp" and "a" give "/tmp/a". An
// empty directory gives the bare name.
std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The picks live in the dialog's own list boxes, so go() reads them back from the control. Moving
// between directories changes the process's current directory, which list(), add() and view() each
// read afresh.
class Filsel : public ui::DialogProc {
public:
    // The mask is set before list() because list() reads it from the field. With Go disabled and
    // default_ still IDOK, Enter outside the mask does nothing until an entry is selected.
    bool on_init(ui::Dialog& dlg) override {
        dlg.limit_text(IDC_FS_MASK, MASK_MAX);
        dlg.set_text(IDC_FS_MASK, "*.*");
        list(dlg);
        dlg.clear_list(IDC_FS_CHOSEN);
        for (int id : {int(IDC_FS_ADD), int(IDC_FS_VIEW), int(ui::IDOK)}) dlg.enable(id, false);
        return true;
    }

    void on_command(ui::Dialog& dlg, int id, int notify) override {
        // Enter and Esc in the mask field list the directory again.
        if (dlg.focus() == IDC_FS_MASK && (id == ui::IDCANCEL || id == IDC_FS_ENTER)) {
            list(dlg);
            return;
        }
        // Elsewhere Enter presses the button that stands for it, when enabled.
        if (id == IDC_FS_ENTER) {
            if (!dlg.enabled(default_)) return;
            id = default_;
        }
        switch (id) {
        case IDC_FS_LIST:
            if (notify == ui::LBN_SELCHANGE) {
                selected(dlg);
            } else if (notify == ui::LBN_DBLCLK) {
                // A double click does what the enabled button would: it opens a directory or adds
                // a file.
                if (is_dir(entry(dlg)))
                    view(dlg);
                else
                    add(dlg);
            }
            break;
        case IDC_FS_ADD: add(dlg); break;
        case IDC_FS_VIEW: view(dlg); break;
        case IDC_FS_CHOSEN:
            if (notify == ui::LBN_DBLCLK) {
                const int i = dlg.cur_sel(IDC_FS_CHOSEN);
                if (i >= 0) dlg.delete_string(IDC_FS_CHOSEN, i);
                // An empty list is nothing to go with.
                if (dlg.count(IDC_FS_CHOSEN) == 0) dlg.enable(ui::IDOK, false);
            }
            break;
        case ui::IDOK: go(dlg); break;
        case ui::IDCANCEL: dlg.end(0); break;
        default: break;
        }
    }

private:
    // The button Enter presses outside the mask field.
    int default_ = ui::IDOK;

    // Recognises the brackets that list() puts around directories. The size test comes first, so
    // front() and back() are not called on an empty string.
    static bool is_dir(const std::string& e) { return e.size() > 2 && e.front() == '[' && e.back() == ']'; }
    static std::string entry(ui::Dialog& dlg) { return dlg.item_text(IDC_FS_LIST, dlg.cur_sel(IDC_FS_LIST)); }

    // The current directory's files that match the mask, then its subdirectories.
    void list(ui::Dialog& dlg) {
        const std::string dir = dosfile::current_dir();
        std::string mask = dlg.text(IDC_FS_MASK);
        // An emptied field lists everything "*.*" matches, but the field itself stays empty.
        if (mask.empty()) mask = "*.*";
        std::vector<std::string> files, dirs;
        dosfile::Finder f;
        dosfile::FindData d;
        for (bool ok = f.first(join(dir, mask), dosfile::ATTR_NORMAL, d); ok; ok = f.next(d))
            if (!(d.attr & (dosfile::ATTR_DIRECTORY | dosfile::ATTR_HIDDEN | dosfile::ATTR_SYSTEM))) files.push_back(d.name);
        // Directories are searched with "*" instead of the mask, so a mask such as "*.txt" does
        // not hide the way to other directories. ".." is kept even when marked hidden, and "." is
        // dropped.
        for (bool ok = f.first(join(dir, "*"), dosfile::ATTR_DIRECTORY, d); ok; ok = f.next(d))
            if ((d.attr & dosfile::ATTR_DIRECTORY) && (d.name == ".." || !(d.attr & dosfile::ATTR_HIDDEN)) &&
                d.name != ".")
                dirs.push_back(d.name);
        std::sort(files.begin(), files.end(), less_nocase);
        std::sort(dirs.begin(), dirs.end(), less_nocase);
        dlg.clear_list(IDC_FS_LIST);
        for (const std::string& n : files) dlg.add_string(IDC_FS_LIST, n);
        // The brackets are the only mark of a directory in the list: is_dir() tests for them and
        // view() strips them.
        for (const std::string& n : dirs) dlg.add_string(IDC_FS_LIST, "[" + n + "]");
        dlg.set_text(IDC_FS_DIR, dir);
    }

    // Enables exactly one of Add and View, and makes that one the button Enter stands for.
    void selected(ui::Dialog& dlg) {
        const bool dir = is_dir(entry(dlg));
        dlg.enable(IDC_FS_VIEW, dir);
        dlg.enable(IDC_FS_ADD, !dir);
        default_ = dir ? IDC_FS_VIEW : IDC_FS_ADD;
    }

    void add(ui::Dialog& dlg) {
        const int i = dlg.cur_sel(IDC_FS_LIST);
        const std::string name = dlg.item_text(IDC_FS_LIST, i);
        if (i < 0 || is_dir(name)) return;
        // The full path is stored because the user may move to another directory before pressing
        // Go.
        dlg.add_string(IDC_FS_CHOSEN, join(dosfile::current_dir(), name));
        // Taking the entry out keeps it from being added twice from this listing; a fresh list()
        // shows it again.
        dlg.delete_string(IDC_FS_LIST, i);
        // Add stays enabled only if the box still has a selection after the deletion.
        if (dlg.count(IDC_FS_LIST) == 0 || dlg.cur_sel(IDC_FS_LIST) < 0) dlg.enable(IDC_FS_ADD, false);
        dlg.enable(ui::IDOK, true);
        dlg.set_focus(IDC_FS_LIST);
    }

    void view(ui::Dialog& dlg) {
        const std::string e = entry(dlg);
        if (!is_dir(e)) return;
        // Strips the brackets: "[docs]" has 6 characters, so substr(1, 4) gives "docs".
        const std::string name = e.substr(1, e.size() - 2);
        dosfile::change_dir(name == ".." ? join(dosfile::current_dir(), "..") : join(dosfile::current_dir(), name));
        // list() asks for the current directory again, so the field and the listing show where the
        // process really is, even if the change failed.
        list(dlg);
        dlg.enable(IDC_FS_ADD, false);
        dlg.enable(IDC_FS_VIEW, false);
    }

    // Ends the dialog with 1 only once the list file is written, and with 0 when it cannot be
    // opened.
    void go(ui::Dialog& dlg) {
        if (!g_last_list.empty()) dosfile::remove(g_last_list);
        // Forgotten before the new file is tried, so a failure below leaves no stale name to
        // delete next time.
        g_last_list.clear();
        const std::string path = dosfile::temp_file_name("FL");
        // An empty name counts as a failure to open and takes the same way out.
        std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
        if (!f) {
            ui::message_box(dlg.window(), "Unable to Open Tempfile!", "NRK", ui::MB_ICONEXCLAMATION);
            dlg.end(0);
            return;
        }
        // One full path per line, in the order of the chosen list.
        for (int i = 0, n = dlg.count(IDC_FS_CHOSEN); i < n; ++i)
            std::fprintf(f, "%s\n", dlg.item_text(IDC_FS_CHOSEN, i).c_str());
        std::fclose(f);
        g_last_list = path;
        // The upload dialog hands this path to its engine once file_list_pick() has returned 1.
        context.file_list_path = path;
        dlg.end(1);
    }
};

}  // namespace

ui::DialogTemplate filsel_template() {
    ui::DialogTemplate t;
    t.id = IDD_FILSEL;
    t.caption = "Select Files";
    t.x = 30;
    t.y = 30;
    t.w = 256;
    t.h = 150;
    t.controls = {
        {IDC_FS_DIR, ControlKind::Static, "", 6, 6, 244, 10},
        {IDC_FS_MASK_LABEL, ControlKind::Static, "Mask:", 6, 20, 24, 10},
        {IDC_FS_MASK, ControlKind::Edit, "", 32, 18, 60, 12, ui::CS_TABSTOP | ui::CS_AUTOHSCROLL},
        {IDC_FS_LIST, ControlKind::ListBox, "", 6, 34, 96, 92, ui::CS_TABSTOP | ui::CS_NOTIFY},
        {IDC_FS_ADD, ControlKind::PushButton, "&Add", 108, 40, 40, 14, ui::CS_TABSTOP},
        {IDC_FS_VIEW, ControlKind::PushButton, "&View", 108, 60, 40, 14, ui::CS_TABSTOP},
        {IDC_FS_CHOSEN, ControlKind::ListBox, "", 154, 34, 96, 92, ui::CS_TABSTOP | ui::CS_NOTIFY},
        {ui::IDOK, ControlKind::PushButton, "&Go", 108, 90, 40, 14, ui::CS_TABSTOP},
        {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 108, 110, 40, 14, ui::CS_TABSTOP},
        {IDC_FS_ENTER, ControlKind::PushButton, "", 0, 0, 1, 1, ui::CS_DEFAULT | ui::CS_HIDDEN},
    };
    return t;
}

int FILSEL(ui::Window* owner) {
    Filsel proc;
    return ui::dialog_box(owner, filsel_template(), proc);
}

}  // namespace detail

int file_list_pick(ui::Window* owner) {
    const std::string here = dosfile::current_dir();
    const int result = detail::FILSEL(owner);
    // Browsing moved the whole process to another directory. It is put back whether the dialog was
    // accepted or cancelled, so relative names elsewhere keep their meaning.
    dosfile::change_dir(here);
    return result;
}

}  // namespace xfer
