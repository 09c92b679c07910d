// Tests act on windows through the same events a user's actions produce.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>

#include "platform/testmode.h"
#include "platform/window_impl.h"

namespace ui::test {

namespace {

Qt::KeyboardModifiers qt_mods(unsigned mods) {
    Qt::KeyboardModifiers m;
    if (mods & SHIFT) m |= Qt::ShiftModifier;
    if (mods & CTRL) m |= Qt::ControlModifier;
    if (mods & ALT) m |= Qt::AltModifier;
    if (mods & KEYPAD) m |= Qt::KeypadModifier;
    return m;
}

// What the key types on a US keyboard.
QString text_of(int vk, unsigned mods) {
    bool shift = mods & SHIFT;
    // With Ctrl or Alt held, a letter still carries its text, but digits, punctuation and keypad
    // keys carry none.
    if (mods & (CTRL | ALT)) {
        if (vk >= 'A' && vk <= 'Z') return QString(QChar(shift ? vk : vk + 32));
        return {};
    }
    // Letter key codes equal the ASCII capitals, so adding 32 gives the small letter: 65 ('A')
    // becomes 97 ('a').
    if (vk >= 'A' && vk <= 'Z') return QString(QChar(shift ? vk : vk + 32));
    // The string is indexed by digit, so it must stay in the order 0 to 9: Shift with '2' takes
    // index 2, '@'.
    if (vk >= '0' && vk <= '9') return QString(QChar(shift ? ")!@#$%^&*("[vk - '0'] : vk));
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return QString(QChar(static_cast<int>('0') + vk - static_cast<int>(VK_NUMPAD0)));
    struct P {
        int vk;
        char plain, shifted;
    };
    // Keys that Shift does not alter repeat the same character in both columns, since the lookup
    // below always picks one of the two.
    static const P punct[] = {{0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},
                              {0xBE, '.', '>'}, {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'},
                              {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'}, {VK_SPACE, ' ', ' '},
                              {VK_MULTIPLY, '*', '*'}, {VK_ADD, '+', '+'}, {VK_SUBTRACT, '-', '-'},
                              {VK_DIVIDE, '/', '/'}, {VK_DECIMAL, '.', '.'}};
    for (const P& p : punct)
        if (p.vk == vk) return QString(QChar(shift ? p.shifted : p.plain));
    return {};
}

// Keys go to the client widget if there is one, otherwise to the child holding the focus, and to
// the top-level widget itself when nothing has it.
QWidget* key_target(Window* w) {
    if (w->client) return w->client;
    QWidget* f = w->top->focusWidget();
    return f ? f : w->top.data();
}

void send_key(Window* w, QEvent::Type type, int vk, unsigned mods, bool repeat) {
    if (!is_window(w)) return;
    // Key codes from VK_NUMPAD0 to VK_DIVIDE count as keypad keys even when the caller leaves
    // KEYPAD out; other keys need the flag.
    bool keypad = (mods & KEYPAD) || (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE);
    int key = detail::qt_key_of_vk(vk, keypad);
    Qt::KeyboardModifiers m = qt_mods(mods | (keypad ? static_cast<unsigned>(KEYPAD) : 0u));
    // The window system reports a modifier key with the state before it
    // changed, and Qt turns that into the state after it.
    if (vk == VK_SHIFT) m ^= Qt::ShiftModifier;
    // The caller passes the state after the change: pressing Ctrl with CTRL in `mods` sends an
    // event without the Control modifier, and releasing it with 0 sends one that has it.
    if (vk == VK_CONTROL) m ^= Qt::ControlModifier;
    if (vk == VK_MENU) m ^= Qt::AltModifier;
    QKeyEvent e(type, key, m, text_of(vk, mods), repeat);
    // sendEvent delivers at once, so the handlers have run when this returns and the event can
    // live on the stack.
    QCoreApplication::sendEvent(key_target(w), &e);
}

}  // namespace

void user_key_down(Window* w, int vk, unsigned mods, bool repeat) { send_key(w, QEvent::KeyPress, vk, mods, repeat); }
void user_key_up(Window* w, int vk, unsigned mods) { send_key(w, QEvent::KeyRelease, vk, mods, false); }

// Each half checks the window for itself, so the release is dropped if handling the press has
// ended the window.
void user_key(Window* w, int vk, unsigned mods) {
    user_key_down(w, vk, mods);
    user_key_up(w, vk, mods);
}

void user_chars(Window* w, std::string_view text) {
    for (char c : text) {
        int vk = 0;
        unsigned mods = 0;
        if (c >= 'a' && c <= 'z') vk = c - 32;
        else if (c >= 'A' && c <= 'Z') { vk = c; mods = SHIFT; }
        else if (c >= '0' && c <= '9') vk = c;
        else if (c == ' ') vk = VK_SPACE;
        else {
            // `plain`, `shifted` and `vks` run in parallel and must keep the same length and
            // order: '?' is at index 5 of `shifted`, which gives 0xBF with SHIFT, and text_of()
            // turns that back into '?'.
            static const char* plain = ";=,-./`[\\]'";
            static const char* shifted = ":+<_>?~{|}\"";
            static const int vks[] = {0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE};
            static const char* digits_shifted = ")!@#$%^&*(";
            for (int i = 0; plain[i]; ++i) {
                if (c == plain[i]) vk = vks[i];
                if (c == shifted[i]) { vk = vks[i]; mods = SHIFT; }
            }
            for (int i = 0; i < 10; ++i)
                if (c == digits_shifted[i]) { vk = '0' + i; mods = SHIFT; }
        }
        // A character with no key in these tables, such as a newline or a non-ASCII byte, leaves
        // `vk` at 0 and is skipped without notice.
        if (vk) user_key(w, vk, mods);
    }
}

// `pos` is relative to the client widget, or to the top-level widget when there is no client.
void user_mouse(Window* w, MouseEvent::Kind kind, Point pos, int keys) {
    if (!is_window(w)) return;
    QWidget* target = w->client ? w->client : w->top.data();
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    switch (kind) {
    case MouseEvent::LButtonDown: type = QEvent::MouseButtonPress; button = Qt::LeftButton; break;
    case MouseEvent::LButtonUp: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; break;
    case MouseEvent::LButtonDblClk: type = QEvent::MouseButtonDblClick; button = Qt::LeftButton; break;
    case MouseEvent::RButtonDown: type = QEvent::MouseButtonPress; button = Qt::RightButton; break;
    case MouseEvent::RButtonUp: type = QEvent::MouseButtonRelease; button = Qt::RightButton; break;
    case MouseEvent::Move: break;
    }
    Qt::MouseButtons buttons;
    if (keys & MK_LBUTTON) buttons |= Qt::LeftButton;
    if (keys & MK_RBUTTON) buttons |= Qt::RightButton;
    // Qt's button state includes the button being pressed and excludes the one being released,
    // whatever `keys` says: RButtonDown with MK_LBUTTON reports both, RButtonUp with MK_RBUTTON
    // reports none.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) buttons |= button;
    if (type == QEvent::MouseButtonRelease) buttons &= ~Qt::MouseButtons(button);
    Qt::KeyboardModifiers m;
    if (keys & MK_SHIFT) m |= Qt::ShiftModifier;
    if (keys & MK_CONTROL) m |= Qt::ControlModifier;
    QPointF local(pos.x, pos.y);
    QMouseEvent e(type, local, target->mapToGlobal(local), button, buttons, m);
    QCoreApplication::sendEvent(target, &e);
}

void user_scroll(Window* w, Bar bar, int code, int pos) {
    if (!is_window(w)) return;
    QScrollBar* sb = bar == Bar::Vertical ? w->vbar : w->hbar;
    // A window without this scroll bar ignores the request.
    if (!sb) return;
    switch (code) {
    case SB_LINEUP: sb->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case SB_LINEDOWN: sb->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case SB_PAGEUP: sb->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case SB_PAGEDOWN: sb->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case SB_TOP: sb->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case SB_BOTTOM: sb->triggerAction(QAbstractSlider::SliderToMaximum); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The slider must be down before it moves for Qt to treat the move as a drag.
        // SB_THUMBTRACK leaves it down, so a drag is a run of those closed by one
        // SB_THUMBPOSITION, which releases it.
        sb->setSliderDown(true);
        sb->setSliderPosition(pos);
        if (code == SB_THUMBPOSITION) sb->setSliderDown(false);
        break;
    default: break;
    }
}

bool user_menu(Window* w, int id) {
    if (!is_window(w)) return false;
    open_menu(w);
    // Opening the menu can run handlers that end the window, so it is checked again before its
    // actions are read.
    if (!is_window(w)) return false;
    auto it = w->actions.find(id);
    if (it == w->actions.end() || !it->second->isEnabled()) return false;
    it->second->trigger();
    // `w` and `it` are not touched after the trigger, as the action may have closed the window;
    // the result is still true.
    pump_once();
    return true;
}

// The widget is rendered afresh instead of being copied from the screen, so windows covering it do
// not show. Without a client the image is empty.
gdi::Image grab_client(Window* w) {
    if (!is_window(w) || !w->client) return gdi::Image{};
    return gdi::from_qimage(w->client->grab().toImage());
}

// The event goes straight to the top-level widget's handler, which decides what closing does;
// whether it accepted is not reported.
void user_close(Window* w) {
    if (!is_window(w)) return;
    QCloseEvent e;
    QCoreApplication::sendEvent(w->top, &e);
}

}  // namespace ui::test
