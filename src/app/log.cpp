// The log file of received bytes, and the numbered names it shares with the
// screen images.
#include "app/log.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/resources.h"
#include "app/shell.h"
#include "config/session.h"
#include "platform/dosfile.h"
#include "platform/events.h"
#include "platform/msgbox.h"
#include "platform/ui.h"

LogFile logfile;

namespace {

constexpr int NUMBERED_NAMES = 100;

}  // namespace

std::string make_numbered_name(char letter) {
    std::string base = "NORLEK";
    if (!session.session_file.empty()) {
        const std::string& f = session.session_file;
        std::size_t slash = f.rfind('/');
        std::string name = slash == std::string::npos ? f : f.substr(slash + 1);
        base = name.substr(0, name.find('.'));
        for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (int n = 0; n < NUMBERED_NAMES; ++n) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%c%02d", letter, n);
        std::string name = base + suffix;
        if (!dosfile::exists(name)) return name;
    }
    return {};
}

void log_append(const std::uint8_t* data, int len) {
    if (!logfile.log_open || !logfile.log_handle || len <= 0) return;
    // What has arrived is on disk at once, not when the log is closed.
    errno = 0;
    if (std::fwrite(data, 1, static_cast<std::size_t>(len), logfile.log_handle) == static_cast<std::size_t>(len) &&
        std::fflush(logfile.log_handle) == 0)
        return;
    const std::string text = "Error writing to " + logfile.log_name + (errno ? std::string(" (") + std::strerror(errno) + ")" : "") +
                             "\r\nLog File Closed";
    ui::Window* w = logfile.menu_window;
    log_close();
    if (w && ui::is_window(w)) ui::menu_check(w, app::CMD_LOG_FILE, false);
    // This runs inside the terminal's input: a box here would let the next
    // receive tick into the middle of it. The event loop shows it instead.
    auto timer = std::make_shared<int>(0);
    *timer = ui::set_timer_proc(0, [timer, text, w] {
        ui::kill_timer_proc(*timer);
        ui::message_box(w && ui::is_window(w) ? w : nullptr, text, "", ui::MB_ICONEXCLAMATION);
    });
}

void log_close() {
    if (logfile.log_handle) std::fclose(logfile.log_handle);
    logfile.log_handle = nullptr;
    logfile.log_open = 0;
    logfile.menu_window = nullptr;
}

void log_take_file(std::FILE* f) {
    log_close();
    logfile.log_handle = f;
    logfile.log_open = f ? 1 : 0;
}

void cmd_log_file(ui::Window* hwnd) {
    stop_poll_timer(hwnd);
    if (logfile.log_open) {
        log_close();
        if (hwnd) ui::menu_check(hwnd, app::CMD_LOG_FILE, false);
        ui::message_box(hwnd, "Log File Closed", "Norlek", ui::MB_ICONINFORMATION);
    } else {
        std::string name = make_numbered_name('L');
        if (name.empty()) {
            ui::message_box(hwnd, "Too Many Log Files!", "", ui::MB_ICONEXCLAMATION);
        } else if (std::FILE* f = std::fopen(name.c_str(), "w+bx")) {
            // Created anew ("x"): a log never continues an earlier file.
            logfile.log_handle = f;
            logfile.log_open = 1;
            logfile.log_name = name;
            logfile.menu_window = hwnd;
            if (hwnd) ui::menu_check(hwnd, app::CMD_LOG_FILE, true);
        } else {
            ui::message_box(hwnd, "Unable to Open Log File!", "", ui::MB_ICONEXCLAMATION);
        }
    }
    start_poll_timer(hwnd);
}
