// Ticks, timer procedures, idle hooks and waiting, with or without the
// windowing system's event loop.
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/events.h"
#include "platform/serial.h"

namespace ui {

namespace {

using Clock = std::chrono::steady_clock;

const Clock::time_point g_start = Clock::now();
std::uint32_t g_message_time = 0;
const detail::Backend* g_backend = nullptr;

struct TimerProc {
    int ms;
    std::uint32_t due;  // the next run, for the waits without an event loop
    std::function<void()> fn;
};
std::map<int, TimerProc> g_timer_procs;
int g_next_timer_proc = 1;

struct IdleHook {
    int id;
    std::function<void()> fn;
};
std::vector<IdleHook> g_idle_hooks;
int g_next_idle_id = 1;
bool g_in_idle = false;

bool reached(std::uint32_t now, std::uint32_t when) { return static_cast<std::int32_t>(now - when) >= 0; }

// Runs the timer procedures that are due (waits without an event loop).
void run_due_timer_procs() {
    const std::uint32_t now = tick_ms();
    std::vector<int> due;
    for (const auto& [id, t] : g_timer_procs)
        if (reached(now, t.due)) due.push_back(id);
    for (int id : due) {
        auto it = g_timer_procs.find(id);
        if (it == g_timer_procs.end()) continue;  // killed by one that ran before it
        it->second.due = now + static_cast<std::uint32_t>(it->second.ms);
        detail::fire_timer_proc(id);
    }
}

// Milliseconds until the next timer procedure is due, at most `limit`.
int until_next_timer_proc(int limit) {
    const std::uint32_t now = tick_ms();
    for (const auto& [id, t] : g_timer_procs) {
        if (reached(now, t.due)) return 0;
        limit = std::min(limit, static_cast<int>(t.due - now));
    }
    return limit;
}

}  // namespace

namespace detail {

void set_backend(const Backend* b) {
    g_backend = b;
    if (!b) return;
    // What was set going before the event loop existed runs on in it.
    for (const auto& [id, t] : g_timer_procs) b->start_timer_proc(id, t.ms);
    if (!g_idle_hooks.empty()) b->idle_hooks_changed(true);
}
const Backend* backend() { return g_backend; }

MessageScope::MessageScope(std::uint32_t tick) : saved_(g_message_time) { g_message_time = tick; }
MessageScope::~MessageScope() { g_message_time = saved_; }

void fire_timer_proc(int id) {
    auto it = g_timer_procs.find(id);
    if (it == g_timer_procs.end()) return;
    MessageScope scope(tick_ms());
    // Keep the function alive even if it kills its own timer.
    std::function<void()> keep = it->second.fn;
    keep();
}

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

std::uint32_t tick_ms() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count());
}

std::uint32_t message_time() { return g_message_time ? g_message_time : tick_ms(); }

int set_timer_proc(int ms, std::function<void()> fn) {
    ms = std::max(ms, 1);
    const int id = g_next_timer_proc++;
    g_timer_procs[id] = {ms, tick_ms() + static_cast<std::uint32_t>(ms), std::move(fn)};
    if (g_backend) g_backend->start_timer_proc(id, ms);
    return id;
}

void kill_timer_proc(int id) {
    if (g_timer_procs.erase(id) && g_backend) g_backend->stop_timer_proc(id);
}

void pump_once() {
    if (g_backend) {
        g_backend->pump_once();
        return;
    }
    serial::wait_any(0);
    run_due_timer_procs();
    detail::run_idle_hooks();
}

void pump_for(int ms) {
    if (g_backend) {
        g_backend->pump_for(ms);
        return;
    }
    if (ms <= 0) {
        pump_once();
        return;
    }
    // No event loop: sleep on the serial lines until the time is up, waking
    // for the timer procedures as they fall due. Time is checked by the tick
    // so that a long procedure does not stretch the wait.
    const std::uint32_t start = tick_ms();
    for (;;) {
        const std::uint32_t gone = tick_ms() - start;
        if (gone >= static_cast<std::uint32_t>(ms)) break;
        serial::wait_any(until_next_timer_proc(ms - static_cast<int>(gone)));
        run_due_timer_procs();
        detail::run_idle_hooks();
    }
    detail::run_idle_hooks();
}

int add_idle_hook(std::function<void()> fn) {
    const int id = g_next_idle_id++;
    g_idle_hooks.push_back({id, std::move(fn)});
    if (g_backend) g_backend->idle_hooks_changed(true);
    return id;
}

void remove_idle_hook(int id) {
    for (std::size_t i = 0; i < g_idle_hooks.size(); ++i) {
        if (g_idle_hooks[i].id == id) {
            g_idle_hooks.erase(g_idle_hooks.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    if (g_backend) g_backend->idle_hooks_changed(!g_idle_hooks.empty());
}

}  // namespace ui
