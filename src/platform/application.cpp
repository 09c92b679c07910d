// The one QApplication of the process; from its start the windowing system's
// event loop runs the waits, timer procedures and message boxes.
#include <QApplication>

#include "platform/internal.h"

namespace ui {

void init(int& argc, char** argv) {
    if (QApplication::instance()) return;
    static QApplication* app = new QApplication(argc, argv);
    // The program decides when it ends (its main window's WM_DESTROY); Qt
    // must not end every loop when the last window goes, e.g. while a
    // message box is open over a hidden dialog.
    app->setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("norlek"));
    static const detail::Backend qt = [] {
        detail::Backend b;
        b.pump_once = detail::qt_pump_once;
        b.pump_for = detail::qt_pump_for;
        b.start_timer_proc = detail::qt_start_timer_proc;
        b.stop_timer_proc = detail::qt_stop_timer_proc;
        b.idle_hooks_changed = detail::qt_idle_hooks_changed;
        b.message_box = detail::qt_message_box;
        b.beep = detail::qt_beep;
        b.flash = detail::qt_flash;
        return b;
    }();
    detail::set_backend(&qt);
}

}  // namespace ui
