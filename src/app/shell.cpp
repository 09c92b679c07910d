// The shell's state, the polling timer and the title.
#include "app/shell.h"

#include "app/resources.h"
#include "config/session.h"

Shell shell;

bool start_poll_timer(ui::Window* hwnd) {
    if (!hwnd) return true;
    if (!ui::set_timer(hwnd, POLL_TIMER_ID, POLL_INTERVAL_MS)) return false;
    if (hwnd == shell.main_window) shell.poll_running = 1;
    return true;
}

void stop_poll_timer(ui::Window* hwnd) {
    if (!hwnd) return;
    ui::kill_timer(hwnd, POLL_TIMER_ID);
    if (hwnd == shell.main_window) shell.poll_running = 0;
}

void set_window_title(ui::Window* hwnd) {
    std::string caption = app::load_string(app::IDS_CAPTION, 30);
    if (!session.name.empty())
        caption += " - " + session.name;
    else if (!session.session_file.empty())
        caption += " - " + session.session_file;
    ui::set_title(hwnd, caption);
}
