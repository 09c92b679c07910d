// Message boxes, beeps and flashes, and the test mode that answers them.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <deque>

#include "platform/internal.h"
#include "platform/testmode.h"
#include "platform/window_impl.h"

namespace ui {

namespace {

struct TestState {
    bool on = false;
    std::deque<int> answers;
    std::vector<test::BoxRecord> boxes;
    std::map<int, test::Driver> drivers;
    std::vector<int> opened;
    int beeps = 0;
    int flashes = 0;
};

TestState& ts() {
    static TestState s;
    return s;
}

int first_button(int flags) {
    switch (flags & 0xF) {
    case MB_YESNO: case MB_YESNOCANCEL: return IDYES;
    default: return IDOK;
    }
}

}  // namespace

namespace detail {
bool test_mode() { return ts().on; }
void count_beep() { ++ts().beeps; }
void count_flash() { ++ts().flashes; }
}  // namespace detail

namespace test {

void enable(bool on) { ts().on = on; }
bool enabled() { return ts().on; }
void answer_boxes(std::vector<int> answers) {
    for (int a : answers) ts().answers.push_back(a);
}
const std::vector<BoxRecord>& boxes() { return ts().boxes; }
void clear_boxes() { ts().boxes.clear(); }
void drive_dialog(int id, Driver driver) { ts().drivers[id] = std::move(driver); }
void clear_drivers() { ts().drivers.clear(); }
const std::vector<int>& dialogs_opened() { return ts().opened; }
int beeps() { return ts().beeps; }
int flashes() { return ts().flashes; }

void reset() {
    TestState& s = ts();
    s.answers.clear();
    s.boxes.clear();
    s.drivers.clear();
    s.opened.clear();
    s.beeps = 0;
    s.flashes = 0;
}

}  // namespace test

namespace detail {

// Dialogs consult these.
const test::Driver* driver_for(int id) {
    auto it = ts().drivers.find(id);
    return it == ts().drivers.end() ? nullptr : &it->second;
}
void note_dialog_opened(int id) { ts().opened.push_back(id); }

}  // namespace detail

int message_box(Window* owner, std::string_view text, std::string_view caption, int flags) {
    if (ts().on) {
        int answer = first_button(flags);
        if (!ts().answers.empty()) {
            answer = ts().answers.front();
            ts().answers.pop_front();
        }
        ts().boxes.push_back({std::string(text), std::string(caption), flags, answer});
        return answer;
    }
    QWidget* parent = is_window(owner) ? owner->top.data() : QApplication::activeWindow();
    QMessageBox box(parent);
    box.setWindowTitle(detail::from_bytes(caption));
    box.setText(detail::from_bytes(text));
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

void beep() {
    detail::count_beep();
    if (!ts().on) QApplication::beep();
}

void flash(Window* w) {
    detail::count_flash();
    if (!ts().on && is_window(w)) QApplication::alert(w->top);
}

}  // namespace ui
