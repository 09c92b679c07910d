#pragma once
// Shared by the platform's own sources only: the Qt side of windows, the
// message pump and test mode. Nothing outside src/platform includes this.
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/backend.h"
#include "platform/gdi.h"
#include "platform/ui.h"

class QMenuBar;
class QScrollBar;
class QAction;
class QMenu;
class QTimer;

namespace gdi {
// The pixels of a Qt image as our own image.
Image from_qimage(const QImage& image);
}  // namespace gdi

namespace ui::detail {

// Event types of the messages the program posts to itself.
enum EventType : int {
    EvCommand = QEvent::User + 100,
    EvScroll,
    EvUser,
    EvClose,
    EvPaint,
    EvChar,
    EvCall,
};

// One posted message; `tick` is when it was posted (its message time).
class PostedEvent : public QEvent {
public:
    PostedEvent(int type, int a = 0, std::intptr_t b = 0, int c = 0)
        : QEvent(static_cast<QEvent::Type>(type)), a(a), b(b), c(c) {}
    int a;
    std::intptr_t b;
    int c;
    std::uint32_t tick = tick_ms();
    KeyEvent key;                    // EvChar: the key that produced the character
    std::function<void()> call;      // EvCall
};

// Key-downs taken out of the stream by a live KeyWatch; true when taken.
bool key_watch_take(Window* w, const KeyEvent& k);

// The windowing system's side of the core services (platform/backend.h).
void qt_pump_once();
void qt_pump_for(int ms);
void qt_start_timer_proc(int id, int ms);
void qt_stop_timer_proc(int id);
void qt_idle_hooks_changed(bool any);
int qt_message_box(Window* owner, std::string_view text, std::string_view caption, int flags);
void qt_beep();
void qt_flash(Window* w);

// The window's client area: shows the backing image and the caret over it.
class ClientArea;

// Converts between the program's bytes (Latin-1) and Qt strings, with "\r\n"
// as a line break.
QString from_bytes(std::string_view s);
std::string to_bytes(const QString& s);

// Windows virtual-key code, scan code and extended flag of a Qt key event.
KeyEvent key_event_of(const class QKeyEvent* e);
// The Qt key a virtual-key code stands for (tests send keys by vk).
int qt_key_of_vk(int vk, bool keypad);

// The remembered state of the modifier keys as of the message being handled.
void note_modifiers(Qt::KeyboardModifiers m);

}  // namespace ui::detail
