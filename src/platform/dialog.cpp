// Modal dialogs built from templates: Qt widgets laid out in dialog units,
// whose user actions reach the procedure as the notifications of the
// original controls.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cctype>
#include <cstring>

#include "platform/dialog.h"
#include "platform/testmode.h"
#include "platform/window_impl.h"

namespace ui {

namespace detail {
// run() reads a null result as "no scripted user for this template" and then cancels the dialog
// itself.
const test::Driver* driver_for(int id);
void note_dialog_opened(int id);
}  // namespace detail

using namespace detail;

namespace {

// Declared early because both widget classes keep a pointer to it. Their member functions that
// call into it are defined after the class, where its body is known.
class DialogImpl;

// The dialog's own widget: Esc, Enter and the close box become commands.
class DialogWidget : public QDialog {
public:
    // The pointer is not owned. DialogImpl creates this widget and deletes it in its own
    // destructor, so d_ is valid for as long as the widget lives.
    DialogWidget(DialogImpl* d, QWidget* parent) : QDialog(parent), d_(d) {}
    // QDialog's own reject() would hide the dialog at once. This one only sends IDCANCEL, so the
    // dialog stays open until the procedure calls end().
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    // Sees the key presses of the radio buttons before they do, since build() installs the dialog
    // as their event filter.
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override {
        // Ignoring the event keeps the widget on screen. The close box is only a request, which
        // takes the same road as Esc and may be turned down by the procedure.
        e->ignore();
        reject();
    }

private:
    DialogImpl* d_;
};

// A control drawn by the procedure into an image of its own.
class CustomWidget : public QWidget {
public:
    // The id travels back to the procedure with each paint, so that one on_draw can serve several
    // custom controls.
    CustomWidget(DialogImpl* d, int id, QWidget* parent) : QWidget(parent), d_(d), id_(id) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DialogImpl* d_;
    int id_;
};

// CBS_SIMPLE: an edit field with its list always shown below it.
class SimpleCombo : public QWidget {
public:
    // The edit is the focus proxy: focusing the composite puts the caret in the field. The
    // composite itself is therefore not the focused widget, which is why focus() and tab() also
    // test isAncestorOf().
    explicit SimpleCombo(QWidget* parent) : QWidget(parent) {
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(1);
        edit = new QLineEdit(this);
        list = new QListWidget(this);
        lay->addWidget(edit);
        lay->addWidget(list, 1);
        setFocusProxy(edit);
    }
    QLineEdit* edit;
    QListWidget* list;
};

// One control of the template with the widget made for it. The widget is a child of the dialog
// widget, which deletes it, so copying a Control copies only pointers. The copy of the template
// also serves as storage: set_text() writes t.text for the kinds that have no case of their own
// there.
struct Control {
    ControlTemplate t;
    QWidget* w = nullptr;
    // Stays null for other kinds and for radio buttons with CS_MANUAL, which exclude nobody by
    // themselves.
    QButtonGroup* group = nullptr;  // automatic radio buttons
    // Set for manual radio buttons too, because Tab and the arrow keys treat them as a group as
    // well. It is -1 for the other kinds.
    int radio_group = -1;           // index of the group the radio button is in
};

// Text with '&' mnemonics, for widgets that show them.
QString mnemonic_text(const std::string& s) { return from_bytes(s); }

// Text for widgets that do not: "&&" is an ampersand, a single '&' goes.
QString plain_text(const std::string& s) {
    // "Save && &Exit" becomes "Save & Exit": the pair yields one ampersand and skips both
    // characters, the single one is dropped and the E after it is copied as usual. A lone '&' at
    // the very end is dropped too.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += s[i];
    }
    return from_bytes(out);
}

// One running dialog. The constructor builds the widgets, run() shows them and blocks until end()
// is called, and the destructor takes them down. Signals of the widgets go through command(),
// which decides whether the procedure hears of them. The order of controls_ is the template's
// order, and Tab, radio groups and label mnemonics all depend on it.
class DialogImpl : public Dialog {
public:
    DialogImpl(Window* owner, const DialogTemplate& tpl, DialogProc& proc) : tpl_(tpl), proc_(proc) {
        // An owner that is_window() turns down counts as no owner: the dialog then has no parent
        // and is placed in screen coordinates below.
        QWidget* parent = is_window(owner) ? owner->top.data() : nullptr;
        widget_ = new DialogWidget(this, parent);
        widget_->setWindowTitle(from_bytes(tpl.caption));
        // A dialog is neither minimised nor maximised: a title and a close box.
        widget_->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        widget_->setModal(true);
        font_ = QFont(QApplication::font().family());
        font_.setPointSize(tpl.font_size > 0 ? tpl.font_size : 8);
        widget_->setFont(font_);
        QFontMetrics fm(font_);
        // Dialog base units from the dialog's font, as Windows takes them.
        base_x_ = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
        // These base units have to be known before the first px_x() or px_y(), so the font comes
        // before the size, the position and the controls.
        base_y_ = fm.height();
        widget_->setFixedSize(px_x(tpl.w), px_y(tpl.h));
        if (parent && tpl.centred) {
            // Centres over the owner's frame. With a frame of 800 by 600 at (100, 100) the centre
            // is (499, 399), so a dialog of 300 by 200 goes to (349, 299).
            const QRect over = parent->frameGeometry();
            widget_->move(over.center().x() - widget_->width() / 2, over.center().y() - widget_->height() / 2);
        } else if (parent) {
            // Without centring, the template's position counts from the top left corner of the
            // owner's inside, not from its frame.
            QPoint origin = parent->mapToGlobal(QPoint(0, 0));
            widget_->move(origin.x() + px_x(tpl.x), origin.y() + px_y(tpl.y));
        } else {
            widget_->move(px_x(tpl.x), px_y(tpl.y));
        }
        window_ = make_dialog_window(widget_);
        window_->on_dialog_timer = [this](int id) { proc_.on_timer(*this, id); };
        // Last, because the controls are children of widget_ and are measured with the font and
        // the base units set above.
        build();
    }

    ~DialogImpl() override {
        // The window goes first, while the widget it was made from still exists. Deleting widget_
        // then deletes the control widgets as its children, so the pointers in controls_ must not
        // be used afterwards.
        release_dialog_window(window_);
        widget_->hide();
        delete widget_;
    }

    // Shows the dialog, lets the procedure set it up, then waits. Both on_init() and a test driver
    // may call end() before the event loop exists, so each later step checks ended_ first. Without
    // that check the loop would start after the end and nothing would quit it.
    int run() {
        note_dialog_opened(tpl_.id);
        widget_->show();
        widget_->activateWindow();
        // Opens the gate in command(). Until here the signals caused by build(), such as the first
        // text of an edit field, are dropped; changes made inside on_init() already reach the
        // procedure.
        live_ = true;
        bool default_focus = proc_.on_init(*this);
        // When on_init() returns false the focus stays where the procedure put it. Otherwise it
        // goes to the first enabled control that is not hidden and accepts it.
        if (default_focus && !ended_) {
            for (Control& c : controls_)
                if (c.w->focusPolicy() != Qt::NoFocus && c.w->isEnabled() && !(c.t.style & CS_HIDDEN) &&
                    c.t.kind != ControlKind::Static && c.t.kind != ControlKind::GroupBox) {
                    c.w->setFocus(Qt::TabFocusReason);
                    break;
                }
        }
        if (test::enabled() && !ended_) {
            if (const test::Driver* drv = driver_for(tpl_.id)) {
                // The driver is called through a copy, which stays valid even if the one pointed
                // to is replaced or removed while it runs. A driver that returns without ending
                // the dialog leaves it to the event loop below.
                test::Driver keep = *drv;
                keep(*this);
            } else {
                // Nobody is there to answer: cancel, and end it if the procedure does not.
                user_escape();
                if (!ended_) end(IDCANCEL);
            }
        }
        if (!ended_) {
            QEventLoop loop;
            // Points at a local object, so it is cleared again as soon as exec() returns. In
            // between, end() uses it to quit the loop.
            loop_ = &loop;
            loop.exec();
            loop_ = nullptr;
        }
        return result_;
    }

    // --- Dialog ---
    Window* window() override { return window_; }
    int template_id() const override { return tpl_.id; }

    void end(int result) override {
        // The first call wins: end(IDOK) followed by end(IDCANCEL) makes run() return IDOK.
        // Nothing is deleted here, since the call often comes from inside a signal of one of the
        // dialog's own widgets.
        if (ended_) return;
        ended_ = true;
        result_ = result;
        widget_->hide();
        if (loop_) loop_->quit();
    }

    std::string text(int id) const override {
        const Control* c = find(id);
        if (!c) return {};
        switch (c->t.kind) {
        // Gives the text as the label holds it. A label with a buddy still has its '&' marks,
        // while one without had them removed when the text was set.
        case ControlKind::Static: return to_bytes(static_cast<QLabel*>(c->w)->text());
        case ControlKind::Edit: return to_bytes(static_cast<QLineEdit*>(c->w)->text());
        case ControlKind::PushButton: case ControlKind::CheckBox: case ControlKind::RadioButton:
            return to_bytes(static_cast<QAbstractButton*>(c->w)->text());
        case ControlKind::GroupBox: return to_bytes(static_cast<QGroupBox*>(c->w)->title());
        case ControlKind::ComboDropList: case ControlKind::ComboDropDown:
            return to_bytes(static_cast<QComboBox*>(c->w)->currentText());
        case ControlKind::ComboSimple: return to_bytes(static_cast<SimpleCombo*>(c->w)->edit->text());
        case ControlKind::ListBox: {
            // A list box has no text of its own, so this is the entry cur_sel() names, or an empty
            // string when there is none.
            int i = cur_sel(id);
            return i < 0 ? std::string() : item_text(id, i);
        }
        default: return c->t.text;
        }
    }

    void set_text(int id, std::string_view s) override {
        Control* c = find(id);
        if (!c) return;
        QString q = from_bytes(s);
        switch (c->t.kind) {
        case ControlKind::Static: {
            auto* l = static_cast<QLabel*>(c->w);
            // Only a label with a buddy interprets '&' as a mnemonic. Without one the mark would
            // be drawn as it is, so it is taken out first.
            l->setText(l->buddy() ? mnemonic_text(std::string(s)) : plain_text(std::string(s)));
            break;
        }
        case ControlKind::Edit: static_cast<QLineEdit*>(c->w)->setText(q); break;
        case ControlKind::PushButton: case ControlKind::CheckBox: case ControlKind::RadioButton:
            static_cast<QAbstractButton*>(c->w)->setText(q);
            break;
        case ControlKind::GroupBox: static_cast<QGroupBox*>(c->w)->setTitle(q); break;
        case ControlKind::ComboDropDown: static_cast<QComboBox*>(c->w)->setEditText(q); break;
        case ControlKind::ComboSimple: static_cast<SimpleCombo*>(c->w)->edit->setText(q); break;
        default: c->t.text = std::string(s); break;
        }
        fit_text(*c);
    }

    // Accepts blanks, an optional minus, digits and blanks, and nothing else. " -42 " gives -42,
    // while "12a" stops at the 'a' and gives 0 with *ok false, as do "+5" and an empty field. A
    // caller that must tell a real 0 from a failure needs ok.
    int int_value(int id, bool* ok) const override {
        std::string s = text(id);
        std::size_t i = 0;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        bool neg = i < s.size() && s[i] == '-';
        if (neg) ++i;
        long v = 0;
        bool digits = false;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            v = v * 10 + (s[i++] - '0');
            digits = true;
            // With a 64-bit long, leaving at the first value past 0x7FFFFFFF keeps v from
            // overflowing on a long row of digits. 2147483648 leaves here and is refused below.
            // The sign is applied later, so the lowest number accepted is -2147483647.
            if (v > 0x7FFFFFFF) break;
        }
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        bool good = digits && i == s.size() && v <= 0x7FFFFFFF;
        if (ok) *ok = good;
        return good ? static_cast<int>(neg ? -v : v) : 0;
    }

    void set_int(int id, int value) override { set_text(id, std::to_string(value)); }
    void set_caption(std::string_view s) override { widget_->setWindowTitle(from_bytes(s)); }

    void limit_text(int id, int n) override {
        Control* c = find(id);
        if (!c) return;
        // Zero or less restores the limit that build() gives an edit field. A text already longer
        // than the new limit is cut by Qt.
        int limit = n > 0 ? n : 32767;
        if (QLineEdit* e = line_edit(c)) e->setMaxLength(limit);
    }

    bool checked(int id) const override {
        const Control* c = find(id);
        auto* b = c ? qobject_cast<QAbstractButton*>(c->w) : nullptr;
        // A push button is a QAbstractButton as well, but not a checkable one, so it reports
        // false.
        return b && b->isCheckable() && b->isChecked();
    }

    void check(int id, bool on) override {
        Control* c = find(id);
        auto* b = c ? qobject_cast<QAbstractButton*>(c->w) : nullptr;
        if (!b || !b->isCheckable()) return;
        // An exclusive group would refuse to clear its checked button.
        bool excl = c->group && c->group->exclusive();
        if (excl) c->group->setExclusive(false);
        QSignalBlocker block(b);
        // With exclusivity off, checking a button does not clear the others of its group, and
        // switching it back on does not either. Clearing them is the work of check_radio().
        b->setChecked(on);
        if (excl) c->group->setExclusive(true);
    }

    // Takes a range of ids, not a group: with 101, 103 and 102 it clears 101 and 103 and then
    // checks 102. The range goes through the template's controls, so gaps in the numbering do no
    // harm.
    void check_radio(int first, int last, int id) override {
        for (Control& c : controls_)
            if (c.t.id >= first && c.t.id <= last && c.t.id != id) check(c.t.id, false);
        check(id, true);
    }

    void enable(int id, bool on) override {
        if (Control* c = find(id)) c->w->setEnabled(on);
    }
    bool enabled(int id) const override {
        const Control* c = find(id);
        return c && c->w->isEnabled();
    }
    void show(int id, bool on) override {
        if (Control* c = find(id)) c->w->setVisible(on);
    }
    bool visible(int id) const override {
        const Control* c = find(id);
        // Tests the control's own flag. isVisible() would be false for each control while the
        // dialog itself is hidden.
        return c && !c->w->isHidden();
    }
    void set_focus(int id) override {
        if (Control* c = find(id)) c->w->setFocus(Qt::OtherFocusReason);
    }
    int focus() const override {
        QWidget* f = widget_->focusWidget();
        for (const Control& c : controls_)
            if (f && (c.w == f || c.w->isAncestorOf(f))) return c.t.id;
        return -1;
    }

    void set_default_button(int id) override {
        for (Control& c : controls_)
            if (c.t.kind == ControlKind::PushButton) static_cast<QPushButton*>(c.w)->setDefault(c.t.id == id);
        // Remembered even when no push button has this id, because enter() sends the id itself.
        default_id_ = id;
    }

    void redraw(int id) override {
        if (Control* c = find(id)) c->w->update();
    }

    // --- lists ---
    void clear_list(int id) override {
        Control* c = find(id);
        if (!c) return;
        Quiet q(this);
        if (QListWidget* l = list_of(c)) l->clear();
        else if (auto* cb = qobject_cast<QComboBox*>(c->w)) cb->clear();
    }

    int add_string(int id, std::string_view s) override {
        Control* c = find(id);
        if (!c) return -1;
        int index = count(id);
        if (c->t.style & CS_SORT) {
            // Finds the place after the entries that sort before or equal to the new one, ignoring
            // case. Adding "Banana" to "apple", "Pear" passes "apple" and stops at 1. Equal texts
            // keep the order in which they were added. The result is sorted only if the list
            // already was.
            index = 0;
            QString q = from_bytes(s);
            while (index < count(id) && from_bytes(item_text(id, index)).compare(q, Qt::CaseInsensitive) <= 0) ++index;
        }
        return insert_string(id, index, s);
    }

    int insert_string(int id, int index, std::string_view s) override {
        Control* c = find(id);
        if (!c) return -1;
        Quiet q(this);
        int n = count(id);
        // An index outside the list means the end, so -1 appends.
        if (index < 0 || index > n) index = n;
        if (QListWidget* l = list_of(c)) l->insertItem(index, from_bytes(s));
        else if (auto* cb = qobject_cast<QComboBox*>(c->w)) {
            cb->insertItem(index, from_bytes(s));
            // A new entry does not become the selection.
            if (n == 0) cb->setCurrentIndex(-1);
            if (c->t.kind == ControlKind::ComboDropDown && n == 0) cb->setEditText(QString());
        } else return -1;
        return index;
    }

    void delete_string(int id, int index) override {
        Control* c = find(id);
        if (!c) return;
        Quiet q(this);
        // takeItem() hands the item over to the caller, who must delete it. For an index outside
        // the list it returns null, and deleting null does nothing.
        if (QListWidget* l = list_of(c)) delete l->takeItem(index);
        else if (auto* cb = qobject_cast<QComboBox*>(c->w)) cb->removeItem(index);
    }

    int count(int id) const override {
        const Control* c = find(id);
        if (!c) return 0;
        if (QListWidget* l = list_of(c)) return l->count();
        if (auto* cb = qobject_cast<QComboBox*>(c->w)) return cb->count();
        return 0;
    }

    std::string item_text(int id, int index) const override {
        const Control* c = find(id);
        if (!c || index < 0 || index >= count(id)) return {};
        if (QListWidget* l = list_of(c)) return to_bytes(l->item(index)->text());
        if (auto* cb = qobject_cast<QComboBox*>(c->w)) return to_bytes(cb->itemText(index));
        return {};
    }

    // Matches the start of an entry, ignoring case: "ban" finds "Banana". An empty prefix matches
    // the first entry, if there is one.
    int find_string(int id, std::string_view prefix) const override {
        QString p = from_bytes(prefix);
        for (int i = 0, n = count(id); i < n; ++i)
            if (from_bytes(item_text(id, i)).startsWith(p, Qt::CaseInsensitive)) return i;
        return -1;
    }

    int cur_sel(int id) const override {
        const Control* c = find(id);
        if (!c) return -1;
        if (QListWidget* l = list_of(c)) {
            // With several entries selectable there is no single selection, so this is the row
            // with the caret, selected or not. The other lists are asked for their selected row
            // instead, because their caret can rest on a row that is not selected, as after
            // set_caret_index().
            if (c->t.kind == ControlKind::ListBox && (c->t.style & CS_MULTISELECT)) return l->currentRow();
            auto sel = l->selectedItems();
            return sel.isEmpty() ? -1 : l->row(sel.front());
        }
        if (auto* cb = qobject_cast<QComboBox*>(c->w)) return cb->currentIndex();
        return -1;
    }

    void set_caret_index(int id, int index) override {
        Control* c = find(id);
        QListWidget* l = c ? list_of(c) : nullptr;
        if (!l || index < 0 || index >= l->count()) return;
        Quiet q(this);
        // NoUpdate moves the caret alone. The default way of setting the row would change the
        // selection too.
        l->setCurrentRow(index, QItemSelectionModel::NoUpdate);
    }

    void set_cur_sel(int id, int index) override {
        Control* c = find(id);
        if (!c) return;
        Quiet q(this);
        if (QListWidget* l = list_of(c)) {
            if (index < 0 || index >= l->count()) {
                l->clearSelection();
                l->setCurrentRow(-1, QItemSelectionModel::Clear);
            } else {
                l->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
                l->scrollToItem(l->item(index));
                // Normally the selection handler from build() copies the entry to the field, but
                // it does nothing while quiet_ is set, so the copy is made here.
                if (c->t.kind == ControlKind::ComboSimple) static_cast<SimpleCombo*>(c->w)->edit->setText(l->item(index)->text());
            }
        } else if (auto* cb = qobject_cast<QComboBox*>(c->w)) {
            // An index past the end means no selection, like -1.
            cb->setCurrentIndex(index < cb->count() ? index : -1);
        }
    }

    bool selected(int id, int index) const override {
        const Control* c = find(id);
        QListWidget* l = c ? list_of(c) : nullptr;
        if (!l || index < 0 || index >= l->count()) return false;
        return l->item(index)->isSelected();
    }

    void set_selected(int id, int index, bool on) override {
        Control* c = find(id);
        QListWidget* l = c ? list_of(c) : nullptr;
        if (!l) return;
        Quiet q(this);
        // A negative index stands for the whole list.
        if (index < 0) {
            for (int i = 0; i < l->count(); ++i) l->item(i)->setSelected(on);
        } else if (index < l->count()) {
            l->item(index)->setSelected(on);
        }
    }

    std::vector<int> selection(int id) const override {
        std::vector<int> out;
        const Control* c = find(id);
        QListWidget* l = c ? list_of(c) : nullptr;
        if (!l) return out;
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->isSelected()) out.push_back(i);
        return out;
    }

    void hide() override { widget_->hide(); }
    void show() override {
        if (!ended_) widget_->show();
    }
    bool shown() const override { return widget_->isVisible(); }

    bool set_timer(int timer_id, int ms) override { return ui::set_timer(window_, timer_id, ms); }
    void kill_timer(int timer_id) override { ui::kill_timer(window_, timer_id); }

    // --- simulated user ---
    void user_type(int id, std::string_view text) override {
        Control* c = find(id);
        QLineEdit* e = c ? line_edit(c) : nullptr;
        if (!e || !e->isEnabled() || e->isReadOnly() || !e->isVisibleTo(widget_)) return;
        e->setFocus(Qt::OtherFocusReason);
        e->selectAll();
        if (!e->text().isEmpty()) key_to(e, Qt::Key_Backspace, QString());
        for (char ch : text) key_to(e, 0, QString(QChar(static_cast<unsigned char>(ch))));
    }

    void user_click(int id) override {
        Control* c = find(id);
        auto* b = c ? qobject_cast<QAbstractButton*>(c->w) : nullptr;
        if (!b || !b->isEnabled() || !b->isVisibleTo(widget_)) return;
        b->setFocus(Qt::MouseFocusReason);
        // click() emits clicked, so the handler from build() runs just as for the mouse.
        b->click();
    }

    void user_select(int id, int index) override {
        Control* c = find(id);
        if (!c || !c->w->isEnabled() || index < 0 || index >= count(id)) return;
        if (auto* cb = qobject_cast<QComboBox*>(c->w)) {
            cb->setFocus(Qt::MouseFocusReason);
            cb->setCurrentIndex(index);
            // Setting the index from code does not emit activated, the signal build() listens to,
            // so it is emitted by hand to bring about CBN_SELCHANGE.
            emit cb->activated(index);
            return;
        }
        QListWidget* l = list_of(c);
        if (!l) return;
        // A click in a multiple selection list toggles the entry. One that is already selected is
        // left alone here, whereas user_toggle() clicks it regardless.
        if ((c->t.style & CS_MULTISELECT) && l->item(index)->isSelected()) return;
        click_item(l, index, false);
    }

    void user_toggle(int id, int index) override {
        Control* c = find(id);
        QListWidget* l = c ? list_of(c) : nullptr;
        if (!l || !c->w->isEnabled() || index < 0 || index >= l->count()) return;
        click_item(l, index, false);
    }

    void user_double_click(int id, int index) override {
        Control* c = find(id);
        if (!c || !c->w->isEnabled() || index < 0 || index >= count(id)) return;
        if (QListWidget* l = list_of(c)) {
            // A real double click arrives as a plain click followed by the double click event, so
            // the selection change is told before the double click.
            click_item(l, index, false);
            click_item(l, index, true);
        } else {
            user_select(id, index);
        }
    }

    // The key goes to the focused widget. If that has no use for it, Qt passes it up to the
    // parents until DialogWidget::keyPressEvent() turns it into a command.
    void user_escape() override { key_to(focus_target(), Qt::Key_Escape, QString(QChar(27))); }
    void user_enter() override { key_to(focus_target(), Qt::Key_Return, QString(QChar('\r'))); }

    // --- from the widgets ---
    void command(int id, int notify) {
        // Nothing is told before the procedure's set-up starts, or after the end.
        if (ended_ || !live_) return;
        // The procedure may call end() in here. The widgets live on until the destructor, so the
        // signal handler that led here still returns into existing objects.
        proc_.on_command(*this, id, notify);
    }
    // Tab and Shift+Tab: every control that takes the focus is one stop,
    // except that a group of radio buttons is one stop, its checked button
    // (or its first, when none is checked).
    bool tab(bool next) {
        std::vector<QWidget*> stops;
        QWidget* f = widget_->focusWidget();
        int at = -1;
        int radio_group_seen = -1;
        for (std::size_t i = 0; i < controls_.size(); ++i) {
            const Control& c = controls_[i];
            if (!takes_focus(c)) continue;
            QWidget* stop = c.w;
            if (c.t.kind == ControlKind::RadioButton) {
                // Group numbers only grow along controls_, so remembering the last one seen is
                // enough to skip the other buttons of the same group.
                if (c.radio_group == radio_group_seen) continue;
                radio_group_seen = c.radio_group;
                stop = radio_stop(i);
            }
            // The focus may be on the stop itself, on a part inside it, or on a button of the
            // radio group other than the one chosen as its stop.
            if (f && (stop == f || stop->isAncestorOf(f) || in_radio_group_of(f, c))) at = static_cast<int>(stops.size());
            stops.push_back(stop);
        }
        if (stops.empty()) return false;
        const int n = static_cast<int>(stops.size());
        // Wraps at both ends. With 4 stops, Tab from 3 gives (3 + 1) % 4 = 0 and Shift+Tab from 0
        // gives (0 + 3) % 4 = 3. Adding n - 1 instead of subtracting 1 avoids a negative
        // remainder. With no current stop, Tab takes the first and Shift+Tab the last.
        const int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
        stops[static_cast<std::size_t>(to)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        if (auto* e = qobject_cast<QLineEdit*>(widget_->focusWidget())) e->selectAll();
        return true;
    }

    // The arrow keys inside a group of radio buttons: the focus moves to the
    // next button of the group (round, past disabled ones), which is clicked.
    bool radio_arrow(QObject* watched, int key) {
        int step = 0;
        if (key == Qt::Key_Down || key == Qt::Key_Right) step = 1;
        else if (key == Qt::Key_Up || key == Qt::Key_Left) step = -1;
        else return false;
        // The size of controls_ stands for "not found". A widget that is not a radio button gets
        // false back and so keeps its key.
        std::size_t from = controls_.size();
        for (std::size_t i = 0; i < controls_.size(); ++i)
            if (controls_[i].w == watched && controls_[i].t.kind == ControlKind::RadioButton) from = i;
        if (from == controls_.size()) return false;
        std::vector<std::size_t> members;
        int here = 0;
        for (std::size_t i = 0; i < controls_.size(); ++i) {
            // Taken before the push, so it is the position the watched button is about to get.
            // That button is put in the list even if it cannot take the focus, which keeps this
            // position valid.
            if (i == from) here = static_cast<int>(members.size());
            if (same_radio_group(controls_[i], controls_[from]) && (i == from || takes_focus(controls_[i]))) members.push_back(i);
        }
        const int n = static_cast<int>(members.size());
        // Nowhere to go, but the key still counts as used, so the button does not handle it in its
        // own way.
        if (n < 2) return true;
        // In a group of 3, Up from the first button gives (0 - 1 + 3) % 3 = 2, the last one.
        // Adding n keeps the sum from going negative.
        Control& to = controls_[members[static_cast<std::size_t>((here + step + n) % n)]];
        to.w->setFocus(Qt::TabFocusReason);
        static_cast<QAbstractButton*>(to.w)->click();
        return true;
    }

    void cancel() { command(IDCANCEL, BN_CLICKED); }
    void enter() {
        // A push button with the focus is the one Enter presses.
        QWidget* f = widget_->focusWidget();
        for (const Control& c : controls_)
            if (c.t.kind == ControlKind::PushButton && c.w == f) {
                if (c.w->isEnabled()) command(c.t.id, BN_CLICKED);
                return;
            }
        // The command is sent even if no control has the default id, so a dialog without an OK
        // button still gets IDOK from Enter. A default button that is disabled swallows the key.
        const Control* def = find(default_id_);
        if (def && !def->w->isEnabled()) return;
        command(default_id_, BN_CLICKED);
    }
    void draw_custom(int id, QWidget* w) {
        // The procedure draws into an image of the widget's size, which is then copied to the
        // widget. Rows are addressed through scanLine(), and the top byte is set to 0xFF, as
        // Format_RGB32 expects it.
        gdi::ImageDC dc(w->width(), w->height());
        proc_.on_draw(*this, id, dc, {0, 0, w->width(), w->height()});
        QImage q(w->width(), w->height(), QImage::Format_RGB32);
        const gdi::Image& img = dc.image();
        for (int y = 0; y < img.height; ++y) {
            auto* dst = reinterpret_cast<std::uint32_t*>(q.scanLine(y));
            for (int x = 0; x < img.width; ++x) dst[x] = img.at(x, y) | 0xFF000000u;
        }
        QPainter p(w);
        p.drawImage(0, 0, q);
    }

private:
    // Changes made by the program send no notifications.
    struct Quiet {
        // A counter rather than a flag, so that scopes can nest: when an inner one ends, 2 becomes
        // 1 and the handlers stay quiet until the outer one is done.
        explicit Quiet(DialogImpl* d) : d_(d) { ++d_->quiet_; }
        ~Quiet() { --d_->quiet_; }
        DialogImpl* d_;
    };

    // Horizontal units are quarters of base_x_, vertical ones eighths of base_y_. With 6 and 13, a
    // width of 50 is 300 / 4 = 75 pixels and a height of 14 is 182 / 8 = 22, the fraction being
    // dropped.
    int px_x(int du) const { return du * base_x_ / 4; }
    int px_y(int du) const { return du * base_y_ / 8; }

    Control* find(int id) {
        // The id -1 matches nothing, so controls that carry it cannot be addressed. If an id
        // occurs twice the first control is taken. The pointer stays good after build(), since
        // controls_ no longer changes then.
        for (Control& c : controls_)
            if (c.t.id == id && id != -1) return &c;
        return nullptr;
    }
    const Control* find(int id) const { return const_cast<DialogImpl*>(this)->find(id); }

    // The casts here and in line_edit() rest on build() creating exactly these widget classes for
    // each kind, so the two must be changed together. A drop-down combo gives null, and the
    // callers then try QComboBox.
    static QListWidget* list_of(const Control* c) {
        if (c->t.kind == ControlKind::ListBox) return static_cast<QListWidget*>(c->w);
        if (c->t.kind == ControlKind::ComboSimple) return static_cast<SimpleCombo*>(c->w)->list;
        return nullptr;
    }
    static QLineEdit* line_edit(const Control* c) {
        switch (c->t.kind) {
        case ControlKind::Edit: return static_cast<QLineEdit*>(c->w);
        case ControlKind::ComboSimple: return static_cast<SimpleCombo*>(c->w)->edit;
        case ControlKind::ComboDropDown: return static_cast<QComboBox*>(c->w)->lineEdit();
        default: return nullptr;
        }
    }

    QWidget* focus_target() {
        QWidget* f = widget_->focusWidget();
        return f ? f : widget_;
    }

    static void key_to(QWidget* w, int key, const QString& text) {
        int k = key;
        // Derives the key code from the character: 'b' gives Key_A + 1, which is Key_B, and '5' is
        // its own code. An 'é' lands above 0x7e and becomes Key_unknown, but its text is still
        // delivered, and the text is what an edit field inserts.
        if (!k && !text.isEmpty()) {
            QChar ch = text[0];
            k = ch.isLetter() ? Qt::Key_A + (ch.toUpper().unicode() - 'A') : ch.unicode();
            if (k < 0x20 || k > 0x7e) k = Qt::Key_unknown;
        }
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QCoreApplication::sendEvent(w, &release);
    }

    void click_item(QListWidget* l, int index, bool dbl) {
        QListWidgetItem* item = l->item(index);
        // Scrolling comes first, because the click goes to the middle of the item's rectangle,
        // which has to lie inside the view. The events go to the viewport, the widget that
        // receives the mouse in Qt's item views.
        l->scrollToItem(item);
        l->setFocus(Qt::MouseFocusReason);
        QPoint p = l->visualItemRect(item).center();
        QWidget* vp = l->viewport();
        QPointF g = vp->mapToGlobal(QPointF(p));
        auto send = [&](QEvent::Type t, Qt::MouseButtons buttons) {
            QMouseEvent e(t, QPointF(p), g, Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(vp, &e);
        };
        if (dbl) {
            send(QEvent::MouseButtonDblClick, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, Qt::NoButton);
        } else {
            send(QEvent::MouseButtonPress, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, Qt::NoButton);
        }
    }

    // The room a control's text has, and the room it needs, in pixels.
    static bool text_fits(const Control& c) {
        QString shown;
        if (c.t.kind == ControlKind::Static) shown = static_cast<QLabel*>(c.w)->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(c.w)) shown = b->text();
        // Mnemonic marks take no room on screen, so they are removed before measuring.
        const QString text = plain_text(to_bytes(shown));
        if (text.isEmpty() || c.w->isHidden()) return true;
        const QFontMetrics fm(c.w->font());
        QStyle* st = c.w->style();
        switch (c.t.kind) {
        case ControlKind::PushButton:
            return fm.horizontalAdvance(text) + 2 * st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, c.w) + 2 <= c.w->width() &&
                   fm.height() <= c.w->height();
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            // A check box or radio button loses the width of its mark and of the gap beside it;
            // only the rest is there for the text.
            const int box = st->pixelMetric(c.t.kind == ControlKind::CheckBox ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, c.w) +
                            st->pixelMetric(c.t.kind == ControlKind::CheckBox ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, nullptr, c.w);
            return fm.horizontalAdvance(text) + box + 2 <= c.w->width();
        }
        case ControlKind::Static: {
            // The text is wrapped at the control's width with practically unlimited height, and
            // the result is compared. The width can still be too large, when a single word is
            // wider than the control.
            const QRect need = fm.boundingRect(QRect(0, 0, c.w->width(), 100000), Qt::TextWordWrap, text);
            return need.width() <= c.w->width() && need.height() <= c.w->height();
        }
        default:
            return true;
        }
    }
    // A text too long for its control is drawn a little smaller rather than cut.
    static void fit_text(Control& c) {
        QFont f = c.w->font();
        // Goes down one point at a time, 8, 7, 6, and stops at 6 even if the text is still too
        // long; cut_labels() then reports it. Each round sets the font on the widget because
        // text_fits() measures with the widget's own font.
        while (!text_fits(c) && f.pointSize() > 6) {
            f.setPointSize(f.pointSize() - 1);
            c.w->setFont(f);
        }
    }

    std::vector<int> cut_labels() const override {
        std::vector<int> cut;
        for (const Control& c : controls_)
            if (!text_fits(c)) cut.push_back(c.t.id);
        return cut;
    }
    bool minimise_maximise_boxes() const override {
        // Without a customised title bar the window manager adds them.
        const Qt::WindowFlags f = widget_->windowFlags();
        return !(f & Qt::CustomizeWindowHint) || (f & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    }

    static bool takes_focus(const Control& c) {
        // A SimpleCombo does not accept the focus itself, its edit field does, so the policy is
        // read from the proxy where there is one.
        const QWidget* f = c.w->focusProxy() ? c.w->focusProxy() : c.w;
        return f->focusPolicy() != Qt::NoFocus && c.w->isEnabled() && !c.w->isHidden() &&
               c.t.kind != ControlKind::Static && c.t.kind != ControlKind::GroupBox;
    }
    static bool same_radio_group(const Control& a, const Control& b) {
        return a.t.kind == ControlKind::RadioButton && b.t.kind == ControlKind::RadioButton && a.radio_group == b.radio_group;
    }
    bool in_radio_group_of(QWidget* f, const Control& c) const {
        if (c.t.kind != ControlKind::RadioButton) return false;
        for (const Control& o : controls_)
            if (o.w == f && same_radio_group(o, c)) return true;
        return false;
    }
    // The tab stop of the radio group that starts at control `first`.
    QWidget* radio_stop(std::size_t first) const {
        // Prefers the checked button, then the first one that can take the focus.
        QWidget* stop = nullptr;
        for (std::size_t i = first; i < controls_.size() && same_radio_group(controls_[i], controls_[first]); ++i) {
            if (!takes_focus(controls_[i])) continue;
            if (!stop) stop = controls_[i].w;
            if (static_cast<QAbstractButton*>(controls_[i].w)->isChecked()) return controls_[i].w;
        }
        return stop ? stop : controls_[first].w;
    }

    // Works in passes. The first makes the widgets and connects them. The second gives labels
    // their buddies, which needs the following control to exist already. The third fills the edit
    // fields and fits the texts, and the group boxes are lowered at the end.
    void build() {
        int group = -1;
        QButtonGroup* radio_group = nullptr;
        std::vector<QWidget*> group_boxes;
        for (std::size_t i = 0; i < tpl_.controls.size(); ++i) {
            const ControlTemplate& t = tpl_.controls[i];
            Control c;
            c.t = t;
            // A control with CS_GROUP opens a new group, and so does the very first one, with or
            // without the style. Styles of none, none, CS_GROUP therefore give groups 0, 0, 1, and
            // a radio button's group is never -1.
            if (t.style & CS_GROUP || i == 0) {
                ++group;
                radio_group = nullptr;
            }
            const int id = t.id;
            switch (t.kind) {
            case ControlKind::Static: {
                auto* l = new QLabel(widget_);
                l->setTextFormat(Qt::PlainText);
                l->setAlignment((t.style & CS_CENTER) ? Qt::AlignHCenter | Qt::AlignTop
                                : (t.style & CS_RIGHT) ? Qt::AlignRight | Qt::AlignTop
                                                       : Qt::AlignLeft | Qt::AlignTop);
                l->setWordWrap(true);
                c.w = l;
                break;
            }
            case ControlKind::Edit: {
                auto* e = new QLineEdit(widget_);
                e->setMaxLength(32767);
                if (t.style & CS_PASSWORD) e->setEchoMode(QLineEdit::Password);
                if (t.style & CS_READONLY) e->setReadOnly(true);
                connect_edit(e, id, t.style, EN_CHANGE);
                c.w = e;
                break;
            }
            case ControlKind::PushButton: {
                auto* b = new QPushButton(mnemonic_text(t.text), widget_);
                // In a QDialog, push buttons are automatic defaults unless told otherwise, and the
                // focused one would take over the default look. Here enter() and
                // set_default_button() decide.
                b->setAutoDefault(false);
                if (t.style & CS_DEFAULT) {
                    b->setDefault(true);
                    default_id_ = id;
                }
                QObject::connect(b, &QPushButton::clicked, b, [this, id] { command(id, BN_CLICKED); });
                c.w = b;
                break;
            }
            case ControlKind::CheckBox:
            case ControlKind::RadioButton: {
                QAbstractButton* b = t.kind == ControlKind::CheckBox ? static_cast<QAbstractButton*>(new QCheckBox(mnemonic_text(t.text), widget_))
                                                                     : new QRadioButton(mnemonic_text(t.text), widget_);
                // Automatic exclusion works among buttons with the same parent. As all controls
                // share the dialog widget, the separate radio groups would clear one another.
                b->setAutoExclusive(false);
                const bool manual = t.style & CS_MANUAL;
                if (t.kind == ControlKind::RadioButton) {
                    c.radio_group = group;
                    if (!manual) {
                        if (!radio_group) {
                            radio_group = new QButtonGroup(widget_);
                            radio_group->setExclusive(true);
                        }
                        radio_group->addButton(b);
                        c.group = radio_group;
                    }
                }
                // A radio button handles the arrow keys itself, so they have to be caught before
                // it sees them; see radio_arrow().
                if (t.kind == ControlKind::RadioButton) b->installEventFilter(widget_);
                QObject::connect(b, &QAbstractButton::clicked, b, [this, b, id, manual](bool now) {
                    // A manual button is changed by the program, not by the click.
                    if (manual) {
                        QSignalBlocker block(b);
                        // By now the click has already changed the button, and `now` is the new
                        // state. Its opposite puts the old state back before the procedure is
                        // told, and the blocker keeps this from being signalled.
                        b->setChecked(!now);
                    }
                    command(id, BN_CLICKED);
                });
                c.w = b;
                break;
            }
            case ControlKind::GroupBox: {
                auto* g = new QGroupBox(mnemonic_text(t.text), widget_);
                g->setFocusPolicy(Qt::NoFocus);
                group_boxes.push_back(g);
                c.w = g;
                break;
            }
            case ControlKind::ListBox: {
                auto* l = new QListWidget(widget_);
                l->setSelectionMode((t.style & CS_MULTISELECT) ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
                const bool notify = t.style & CS_NOTIFY;
                // The handlers capture the id and not the address of the Control, which is a local
                // copy here and moves when controls_ grows.
                QObject::connect(l, &QListWidget::itemSelectionChanged, l, [this, id, notify] {
                    if (!quiet_ && notify) command(id, LBN_SELCHANGE);
                });
                QObject::connect(l, &QListWidget::itemDoubleClicked, l, [this, id, notify](QListWidgetItem*) {
                    if (notify) command(id, LBN_DBLCLK);
                });
                c.w = l;
                break;
            }
            case ControlKind::ComboDropList:
            case ControlKind::ComboDropDown: {
                auto* cb = new QComboBox(widget_);
                cb->setEditable(t.kind == ControlKind::ComboDropDown);
                cb->setInsertPolicy(QComboBox::NoInsert);
                // The template's height includes the dropped list; the field is one line.
                QObject::connect(cb, &QComboBox::activated, cb, [this, id](int) { command(id, CBN_SELCHANGE); });
                if (cb->lineEdit()) connect_edit(cb->lineEdit(), id, t.style, CBN_EDITCHANGE);
                c.w = cb;
                break;
            }
            case ControlKind::ComboSimple: {
                auto* sc = new SimpleCombo(widget_);
                connect_edit(sc->edit, id, t.style, CBN_EDITCHANGE);
                QObject::connect(sc->list, &QListWidget::itemSelectionChanged, sc, [this, id, sc] {
                    if (quiet_) return;
                    auto sel = sc->list->selectedItems();
                    if (!sel.isEmpty()) {
                        // The field is filled before the command goes out, so text() already gives
                        // the new entry when the procedure asks. Quiet suppresses CBN_EDITCHANGE,
                        // leaving CBN_SELCHANGE as the one notification.
                        Quiet q(this);
                        sc->edit->setText(sel.front()->text());
                    }
                    command(id, CBN_SELCHANGE);
                });
                QObject::connect(sc->list, &QListWidget::itemDoubleClicked, sc, [this, id](QListWidgetItem*) { command(id, CBN_DBLCLK); });
                c.w = sc;
                break;
            }
            case ControlKind::Custom:
                c.w = new CustomWidget(this, id, widget_);
                break;
            case ControlKind::Icon: {
                auto* l = new QLabel(widget_);
                l->setPixmap(QApplication::windowIcon().pixmap(32, 32));
                c.w = l;
                break;
            }
            }
            int h = px_y(t.h);
            // With base_y_ at 13, a template height of 100 is 162 pixels. If the combo box asks
            // for 24, it gets 24.
            if (t.kind == ControlKind::ComboDropList || t.kind == ControlKind::ComboDropDown) h = std::min(h, c.w->sizeHint().height());
            c.w->setGeometry(px_x(t.x), px_y(t.y), px_x(t.w), h);
            if (t.style & CS_DISABLED) c.w->setEnabled(false);
            if (t.style & CS_HIDDEN) c.w->hide();
            if (t.kind == ControlKind::Static || t.kind == ControlKind::Custom || t.kind == ControlKind::Icon) c.w->setFocusPolicy(Qt::NoFocus);
            controls_.push_back(c);
        }
        // A label's mnemonic moves the focus to the control after it.
        for (std::size_t i = 0; i < controls_.size(); ++i) {
            Control& c = controls_[i];
            if (c.t.kind != ControlKind::Static) continue;
            auto* l = static_cast<QLabel*>(c.w);
            QWidget* buddy = nullptr;
            // A label gets a buddy only if its text has an '&' and the next control accepts the
            // focus. set_text() later looks at the buddy to choose between the two text forms.
            if (c.t.text.find('&') != std::string::npos && i + 1 < controls_.size() && controls_[i + 1].w->focusPolicy() != Qt::NoFocus)
                buddy = controls_[i + 1].w;
            if (buddy) {
                l->setTextFormat(Qt::PlainText);
                l->setBuddy(buddy);
                l->setText(mnemonic_text(c.t.text));
            } else {
                l->setText(plain_text(c.t.text));
            }
        }
        for (Control& c : controls_) {
            // Set after the signals are connected, so a CS_UPPERCASE field turns its first text
            // into capitals. The notification this causes is dropped, as live_ is still false.
            if (c.t.kind == ControlKind::Edit) static_cast<QLineEdit*>(c.w)->setText(from_bytes(c.t.text));
            fit_text(c);
        }
        // Group boxes go beneath their siblings. One created after the controls it surrounds would
        // otherwise lie on top and take their mouse clicks.
        for (QWidget* g : group_boxes) g->lower();
    }

    void connect_edit(QLineEdit* e, int id, unsigned style, int notify) {
        QObject::connect(e, &QLineEdit::textChanged, e, [this, id, notify, e, style](const QString& s) {
            if ((style & CS_UPPERCASE) && s != s.toUpper()) {
                int pos = e->cursorPosition();
                // setText() runs this handler again, now with capitals only, and that inner run
                // sends the notification; the outer one returns without a second. Typing 'b' after
                // "A" gives "Ab", then "AB" and one message. The cursor is put back because
                // setText() moves it to the end.
                e->setText(s.toUpper());
                e->setCursorPosition(pos);
                return;
            }
            // An edit tells every change, the program's too; a combo's field only the user's.
            if (notify == EN_CHANGE || !quiet_) command(id, notify);
        });
    }

    // A copy, so the caller's template is not needed after construction. The procedure is held by
    // reference and must outlive the dialog.
    DialogTemplate tpl_;
    DialogProc& proc_;
    DialogWidget* widget_ = nullptr;
    Window* window_ = nullptr;
    QFont font_;
    int base_x_ = 6, base_y_ = 13;
    std::vector<Control> controls_;
    // Enter sends IDOK unless a control with CS_DEFAULT or set_default_button() says otherwise.
    int default_id_ = IDOK;
    int quiet_ = 0;
    bool ended_ = false;
    bool live_ = false;
    int result_ = 0;
    QEventLoop* loop_ = nullptr;
};

void DialogWidget::reject() { d_->cancel(); }

void DialogWidget::keyPressEvent(QKeyEvent* e) {
    // Enter on the number pad carries KeypadModifier, so that one is let through. The two keys are
    // not passed on, as QDialog would act on them by its own rules.
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        if (e->key() == Qt::Key_Escape) {
            d_->cancel();
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            d_->enter();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

bool DialogWidget::focusNextPrevChild(bool next) { return d_->tab(next); }

bool DialogWidget::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // True stops the key here, so the button does not move the focus a second time by its own
        // rules.
        if ((k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && d_->radio_arrow(watched, k->key())) return true;
    }
    return QDialog::eventFilter(watched, e);
}

void CustomWidget::paintEvent(QPaintEvent*) { d_->draw_custom(id_, this); }

}  // namespace

int dialog_box(Window* owner, const DialogTemplate& tpl, DialogProc& proc) {
    // Lives on the stack for the length of the call: the result is taken first, then the
    // destructor removes the widgets before the caller goes on.
    DialogImpl d(owner, tpl, proc);
    return d.run();
}

}  // namespace ui
