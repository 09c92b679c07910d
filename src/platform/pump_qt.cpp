// The windowing system's event loop behind the waits and timer procedures:
// nested loops, posted messages, the message loop and the idle hooks' timer.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <map>

#include "platform/internal.h"
#include "platform/window_impl.h"

namespace ui {

namespace {

bool g_quit = false;
int g_quit_code = 0;
QEventLoop* g_main_loop = nullptr;
QTimer* g_idle_timer = nullptr;

// While hooks exist a short timer keeps them running inside every loop,
// including those Qt runs itself (a menu being tracked, a message box).
constexpr int IDLE_INTERVAL_MS = 5;

std::map<int, QTimer*> g_timers;

}  // namespace

namespace detail {

void qt_idle_hooks_changed(bool any) {
    if (!g_idle_timer) {
        g_idle_timer = new QTimer(qApp);
        g_idle_timer->setInterval(IDLE_INTERVAL_MS);
        QObject::connect(g_idle_timer, &QTimer::timeout, [] { detail::run_idle_hooks(); });
    }
    if (!any)
        g_idle_timer->stop();
    else if (!g_idle_timer->isActive())
        g_idle_timer->start();
}

void qt_start_timer_proc(int id, int ms) {
    auto* t = new QTimer(qApp);
    t->setInterval(ms);
    QObject::connect(t, &QTimer::timeout, [id] { fire_timer_proc(id); });
    g_timers[id] = t;
    t->start();
}

void qt_stop_timer_proc(int id) {
    auto it = g_timers.find(id);
    if (it == g_timers.end()) return;
    it->second->stop();
    it->second->deleteLater();
    g_timers.erase(it);
}

void qt_pump_once() {
    if (!qApp) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    run_idle_hooks();
}

void qt_pump_for(int ms) {
    if (!qApp) return;
    if (ms <= 0) {
        qt_pump_once();
        return;
    }
    const std::uint32_t start = tick_ms();
    // A nested loop sleeps while nothing happens and wakes for every message;
    // the timer ends it. Time is checked by the tick so that a long handler
    // inside does not stretch the wait beyond what it took.
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    QObject::connect(&end, &QTimer::timeout, &loop, [&] {
        std::uint32_t gone = tick_ms() - start;
        if (gone >= static_cast<std::uint32_t>(ms))
            loop.quit();
        else
            end.start(static_cast<int>(ms - gone));
    });
    end.start(ms);
    loop.exec();
    run_idle_hooks();
}

}  // namespace detail

int run_message_loop() {
    if (!g_quit) {
        QEventLoop loop;
        QEventLoop* outer = g_main_loop;
        g_main_loop = &loop;
        loop.exec();
        g_main_loop = outer;
    }
    g_quit = false;
    return g_quit_code;
}

void post_quit(int code) {
    g_quit = true;
    g_quit_code = code;
    if (g_main_loop) g_main_loop->exit(code);
}

bool quit_posted() { return g_quit; }

}  // namespace ui
