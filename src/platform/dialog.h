#pragma once
// Modal dialogs built from templates and driven by a dialog procedure.
//
// A template lists the controls with their ids, kinds, texts, positions (in
// dialog units: x/4 of the dialog font's average character width, y/8 of its
// height) and styles. dialog_box() builds the dialog, calls the procedure's
// on_init, then delivers the user's actions as on_command(id, notify) until the
// procedure calls end(result). Esc reaches the procedure as command 2 (IDCANCEL),
// Enter as the default push button's id.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/ui.h"

namespace ui {

enum class ControlKind {
    Static,        // text label (style Left/Center/Right)
    Edit,          // single-line edit field
    PushButton,    // style Default marks the default button
    CheckBox,      // an automatic check box unless style Manual
    RadioButton,   // style Group starts a new group; automatic unless Manual
    GroupBox,
    ListBox,       // style MultiSelect for multiple selection; Notify for notifications
    ComboDropList, // drop-down list, no editing
    ComboSimple,   // edit field with a list below it
    ComboDropDown, // edit field with a drop-down list
    Custom,        // drawn by the procedure's on_draw (the percentage bar)
    Icon,          // shows an image
};

enum ControlStyle : unsigned {
    CS_NONE = 0,
    CS_DEFAULT = 1u << 0,      // default push button
    CS_GROUP = 1u << 1,        // starts a group (radio buttons)
    CS_TABSTOP = 1u << 2,
    CS_PASSWORD = 1u << 3,     // edit shows '*'
    CS_READONLY = 1u << 4,
    CS_DISABLED = 1u << 5,
    CS_HIDDEN = 1u << 6,
    CS_MULTISELECT = 1u << 7,  // list box
    CS_NOTIFY = 1u << 8,       // list box sends selection and double-click notifications
    CS_SORT = 1u << 9,         // list or combo keeps its entries sorted
    CS_CENTER = 1u << 10,      // static text centred
    CS_RIGHT = 1u << 11,       // static text right-aligned
    CS_MANUAL = 1u << 12,      // check box / radio button not toggled automatically
    CS_AUTOHSCROLL = 1u << 13,
    CS_UPPERCASE = 1u << 14,   // edit converts to upper case
};

struct ControlTemplate {
    int id = -1;  // -1 for static texts that are never addressed
    ControlKind kind = ControlKind::Static;
    std::string text;
    int x = 0, y = 0, w = 0, h = 0;  // dialog units
    unsigned style = CS_NONE;
};

struct DialogTemplate {
    int id = 0;  // the resource number (320 for the serial-port dialog, ...)
    std::string caption;
    int x = 0, y = 0, w = 0, h = 0;  // dialog units
    std::string font = "Helv";
    int font_size = 8;
    bool centred = false;  // DS_CENTER: opens centred over its owner, x and y unused
    std::vector<ControlTemplate> controls;
};

// Notification codes carried by on_command.
enum Notify : int {
    BN_CLICKED = 0,
    LBN_SELCHANGE = 1, LBN_DBLCLK = 2,
    CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_EDITCHANGE = 5,
    EN_CHANGE = 0x300,
};

class Dialog;

class DialogProc {
public:
    virtual ~DialogProc() = default;
    // WM_INITDIALOG. Return false when the procedure set the focus itself.
    virtual bool on_init(Dialog&) { return true; }
    virtual void on_command(Dialog&, int id, int notify) = 0;
    virtual void on_timer(Dialog&, int /*id*/) {}
    // Draws a Custom control into its own drawing context (client coordinates).
    virtual void on_draw(Dialog&, int /*id*/, gdi::DC&, const Rect& /*client*/) {}
};

// A running dialog. Controls are addressed by id.
class Dialog {
public:
    virtual ~Dialog() = default;
    virtual Window* window() = 0;   // the dialog as an owner for message boxes
    virtual int template_id() const = 0;
    virtual void end(int result) = 0;

    virtual std::string text(int id) const = 0;
    virtual void set_text(int id, std::string_view text) = 0;
    virtual int int_value(int id, bool* ok = nullptr) const = 0;  // GetDlgItemInt
    virtual void set_int(int id, int value) = 0;
    virtual void set_caption(std::string_view text) = 0;
    virtual void limit_text(int id, int n) = 0;

    virtual bool checked(int id) const = 0;
    virtual void check(int id, bool on) = 0;
    // Checks `id` and unchecks the other buttons first..last (CheckRadioButton).
    virtual void check_radio(int first, int last, int id) = 0;

    virtual void enable(int id, bool on) = 0;
    virtual bool enabled(int id) const = 0;
    virtual void show(int id, bool on) = 0;
    virtual bool visible(int id) const = 0;
    virtual void set_focus(int id) = 0;
    virtual int focus() const = 0;  // id of the control with the focus, or -1
    virtual void set_default_button(int id) = 0;
    virtual void redraw(int id) = 0;  // repaint a control (a Custom one through on_draw)

    // List boxes and combo boxes.
    virtual void clear_list(int id) = 0;
    virtual int add_string(int id, std::string_view s) = 0;  // returns the index
    virtual int insert_string(int id, int index, std::string_view s) = 0;
    virtual void delete_string(int id, int index) = 0;
    virtual int count(int id) const = 0;
    virtual std::string item_text(int id, int index) const = 0;
    virtual int find_string(int id, std::string_view prefix) const = 0;  // -1 when none
    virtual int cur_sel(int id) const = 0;    // -1 when none
    virtual void set_cur_sel(int id, int index) = 0;
    // LB_SETCARETINDEX: the entry the arrow keys move from, selecting nothing.
    virtual void set_caret_index(int id, int index) = 0;
    virtual bool selected(int id, int index) const = 0;  // multiple-selection lists
    virtual void set_selected(int id, int index, bool on) = 0;
    virtual std::vector<int> selection(int id) const = 0;

    // How the dialog looks to a user: the ids of controls whose text does not
    // show whole, and whether the title bar offers minimise or maximise.
    virtual std::vector<int> cut_labels() const = 0;
    virtual bool minimise_maximise_boxes() const = 0;

    // The whole dialog (a transfer dialog hides itself during a script).
    virtual void hide() = 0;
    virtual void show() = 0;
    virtual bool shown() const = 0;

    virtual bool set_timer(int timer_id, int ms) = 0;
    virtual void kill_timer(int timer_id) = 0;

    // --- simulated user actions (tests and scripted runs) ---
    // Each acts on the real control as the user would and so produces the
    // notifications the user's action would.
    virtual void user_type(int id, std::string_view text) = 0;  // replaces the edit's text
    virtual void user_click(int id) = 0;                       // push, check or radio button
    virtual void user_select(int id, int index) = 0;           // list or combo entry
    virtual void user_toggle(int id, int index) = 0;           // multiple-selection list entry
    virtual void user_double_click(int id, int index) = 0;
    virtual void user_escape() = 0;
    virtual void user_enter() = 0;
};

// Runs the dialog modally over `owner`; returns the value passed to end().
int dialog_box(Window* owner, const DialogTemplate& tpl, DialogProc& proc);

}  // namespace ui
