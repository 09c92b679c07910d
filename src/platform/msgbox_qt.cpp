// Message boxes as modal windows, beeps and flashes through the windowing
// system, and the dialog drivers of test mode.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <map>

#include "platform/internal.h"
#include "platform/testmode.h"
#include "platform/window_impl.h"

namespace ui {

namespace {

struct DialogTestState {
    std::map<int, test::Driver> drivers;
    std::vector<int> opened;
};

DialogTestState& ds() {
    static DialogTestState s;
    return s;
}

}  // namespace

namespace test {

void drive_dialog(int id, Driver driver) { ds().drivers[id] = std::move(driver); }
void clear_drivers() { ds().drivers.clear(); }
const std::vector<int>& dialogs_opened() { return ds().opened; }

void reset() {
    reset_boxes();
    ds().drivers.clear();
    ds().opened.clear();
}

}  // namespace test

namespace detail {

// Dialogs consult these.
const test::Driver* driver_for(int id) {
    auto it = ds().drivers.find(id);
    return it == ds().drivers.end() ? nullptr : &it->second;
}
void note_dialog_opened(int id) { ds().opened.push_back(id); }

int qt_message_box(Window* owner, std::string_view text, std::string_view caption, int flags) {
    QWidget* parent = is_window(owner) ? owner->top.data() : QApplication::activeWindow();
    QMessageBox box(parent);
    box.setWindowTitle(from_bytes(caption));
    box.setText(from_bytes(text));
    switch (flags & 0xF0) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct B {
        const char* text;
        QMessageBox::ButtonRole role;
        int id;
    };
    std::vector<B> buttons;
    switch (flags & 0xF) {
    case MB_OKCANCEL: buttons = {{"OK", QMessageBox::AcceptRole, IDOK}, {"Cancel", QMessageBox::RejectRole, IDCANCEL}}; break;
    case MB_YESNO: buttons = {{"&Yes", QMessageBox::YesRole, IDYES}, {"&No", QMessageBox::NoRole, IDNO}}; break;
    case MB_YESNOCANCEL:
        buttons = {{"&Yes", QMessageBox::YesRole, IDYES}, {"&No", QMessageBox::NoRole, IDNO}, {"Cancel", QMessageBox::RejectRole, IDCANCEL}};
        break;
    default: buttons = {{"OK", QMessageBox::AcceptRole, IDOK}}; break;
    }
    std::vector<std::pair<QAbstractButton*, int>> ids;
    for (const B& b : buttons) ids.push_back({box.addButton(QString::fromLatin1(b.text), b.role), b.id});
    box.setDefaultButton(static_cast<QPushButton*>(ids.front().first));
    // Esc answers Cancel where there is one; a Yes/No box cannot be escaped.
    for (auto& [btn, id] : ids)
        if (id == IDCANCEL || (ids.size() == 1)) box.setEscapeButton(btn);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (auto& [btn, id] : ids)
        if (btn == clicked) return id;
    return ids.size() == 1 ? IDOK : IDCANCEL;
}

void qt_beep() { QApplication::beep(); }

void qt_flash(Window* w) {
    if (is_window(w)) QApplication::alert(w->top);
}

}  // namespace detail

}  // namespace ui
