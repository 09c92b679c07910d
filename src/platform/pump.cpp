// The message pump: ticks, timers, posted messages, nested loops and idle hooks.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <map>
#include <memory>

#include "platform/internal.h"
#include "platform/window_impl.h"

namespace ui {

namespace {

QElapsedTimer& clock() {
    static QElapsedTimer c = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return c;
}

std::uint32_t g_message_time = 0;
bool g_quit = false;
int g_quit_code = 0;
QEventLoop* g_main_loop = nullptr;

struct IdleHook {
    int id;
    std::function<void()> fn;
};
std::vector<IdleHook> g_idle_hooks;
int g_next_idle_id = 1;
bool g_in_idle = false;
QTimer* g_idle_timer = nullptr;

// While hooks exist a short timer keeps them running inside every loop,
// including those Qt runs itself (a menu being tracked, a message box).
constexpr int IDLE_INTERVAL_MS = 5;

void update_idle_timer() {
    if (!g_idle_timer) {
        g_idle_timer = new QTimer(qApp);
        g_idle_timer->setInterval(IDLE_INTERVAL_MS);
        QObject::connect(g_idle_timer, &QTimer::timeout, [] { detail::run_idle_hooks(); });
    }
    if (g_idle_hooks.empty())
        g_idle_timer->stop();
    else if (!g_idle_timer->isActive())
        g_idle_timer->start();
}

struct TimerProc {
    QTimer* timer;
};
std::map<int, TimerProc> g_timer_procs;
int g_next_timer_proc = 1;

}  // namespace

namespace detail {

MessageScope::MessageScope(std::uint32_t tick) : saved_(g_message_time) { g_message_time = tick; }
MessageScope::~MessageScope() { g_message_time = saved_; }

void run_idle_hooks() {
    if (g_in_idle) return;
    g_in_idle = true;
    // A hook may remove itself (or others) while it runs: walk a copy of the ids.
    std::vector<int> ids;
    ids.reserve(g_idle_hooks.size());
    for (const IdleHook& h : g_idle_hooks) ids.push_back(h.id);
    for (int id : ids) {
        for (std::size_t i = 0; i < g_idle_hooks.size(); ++i) {
            if (g_idle_hooks[i].id == id) {
                std::function<void()> fn = g_idle_hooks[i].fn;
                fn();
                break;
            }
        }
    }
    g_in_idle = false;
}

}  // namespace detail

std::uint32_t tick_ms() { return static_cast<std::uint32_t>(clock().elapsed()); }
std::uint32_t message_time() { return g_message_time ? g_message_time : tick_ms(); }

int set_timer_proc(int ms, std::function<void()> fn) {
    if (!qApp) return 0;
    int id = g_next_timer_proc++;
    auto* t = new QTimer(qApp);
    t->setInterval(ms < 1 ? 1 : ms);
    QObject::connect(t, &QTimer::timeout, [id, fn = std::move(fn)] {
        if (!g_timer_procs.count(id)) return;
        detail::MessageScope scope(tick_ms());
        // Keep the function alive even if it kills its own timer.
        std::function<void()> keep = fn;
        keep();
    });
    g_timer_procs[id] = {t};
    t->start();
    return id;
}

void kill_timer_proc(int id) {
    auto it = g_timer_procs.find(id);
    if (it == g_timer_procs.end()) return;
    it->second.timer->stop();
    it->second.timer->deleteLater();
    g_timer_procs.erase(it);
}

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

void pump_once() {
    if (!qApp) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    detail::run_idle_hooks();
}

void pump_for(int ms) {
    if (!qApp) return;
    if (ms <= 0) {
        pump_once();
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
    detail::run_idle_hooks();
}

int add_idle_hook(std::function<void()> fn) {
    int id = g_next_idle_id++;
    g_idle_hooks.push_back({id, std::move(fn)});
    update_idle_timer();
    return id;
}

void remove_idle_hook(int id) {
    for (std::size_t i = 0; i < g_idle_hooks.size(); ++i) {
        if (g_idle_hooks[i].id == id) {
            g_idle_hooks.erase(g_idle_hooks.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    update_idle_timer();
}

}  // namespace ui
