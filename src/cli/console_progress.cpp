#include "cli/console_progress.h"

#include <algorithm>
#include <utility>

#include "platform/msgbox.h"

namespace cli {

namespace {

// The bar is redrawn this often at most; plain lines come this far apart.
constexpr std::uint32_t BAR_EVERY_MS = 100;
constexpr std::uint32_t LINE_EVERY_MS = 2000;

std::string format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

std::string seconds_text(std::uint32_t ms) { return format("%.1f s", ms / 1000.0); }

}  // namespace

ConsoleProgress::ConsoleProgress(std::FILE* out, bool sending, bool terminal, int columns,
                                 std::function<std::uint32_t()> clock)
    : out_(out), sending_(sending), terminal_(terminal), columns_(std::max(columns, 20)), clock_(std::move(clock)) {}

std::string ConsoleProgress::rate_text(double bps) {
    if (bps < 1024) return format("%.0f B/s", bps);
    if (bps < 1024 * 1024) return format("%.1f KiB/s", bps / 1024);
    return format("%.2f MiB/s", bps / (1024 * 1024));
}

int ConsoleProgress::percent_now() const {
    if (size_ > 0) return static_cast<int>(std::clamp<std::int64_t>(count_ * 100 / size_, 0, 100));
    if (size_ == 0) return 100;
    return engine_percent_;
}

double ConsoleProgress::rate_now() const {
    // Once the file is over, the rate is that of its bytes, not of the
    // handshakes after them.
    const std::uint32_t ms = (in_file_ ? clock_() : last_count_at_) - started_;
    return ms == 0 ? 0.0 : static_cast<double>(count_) * 1000.0 / ms;
}

void ConsoleProgress::clear_bar() {
    if (!bar_shown_) return;
    std::fputs("\r\x1b[K", out_);
    bar_shown_ = false;
}

void ConsoleProgress::line(const std::string& text) {
    clear_bar();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
    if (terminal_ && in_file_) draw(true);
}

void ConsoleProgress::draw(bool force) {
    const std::uint32_t now = clock_();
    if (!terminal_) {
        if (!force && now - last_draw_ < LINE_EVERY_MS) return;
        last_draw_ = now;
        const int pct = percent_now();
        std::string text = name_ + ": " + std::to_string(count_) + " bytes";
        if (pct >= 0) text += format(" (%d%%)", pct);
        std::fprintf(out_, "%s\n", text.c_str());
        std::fflush(out_);
        return;
    }
    if (!force && now - last_draw_ < BAR_EVERY_MS) return;
    last_draw_ = now;
    const int pct = percent_now();
    std::string right = std::to_string(count_);
    if (size_ >= 0) right += "/" + std::to_string(size_);
    right += " bytes";
    if (pct >= 0) right += format(" %3d%%", pct);
    right += "  " + rate_text(rate_now());
    // What is left of the width goes to the name and, when there is room, a bar.
    const int width = columns_ - 1;
    int room = width - static_cast<int>(right.size()) - 2;
    std::string name = name_;
    std::string bar;
    if (pct >= 0 && room - static_cast<int>(name.size()) >= 14) {
        const int cells = std::min(40, room - static_cast<int>(name.size()) - 4);
        const int full = cells * pct / 100;
        bar = "[" + std::string(static_cast<std::size_t>(full), '#') +
              std::string(static_cast<std::size_t>(cells - full), '.') + "]  ";
        room -= static_cast<int>(bar.size());
    }
    if (room < 1) room = 1;
    if (static_cast<int>(name.size()) > room) name = "..." + name.substr(name.size() - static_cast<std::size_t>(std::max(room - 3, 0)));
    std::string text = name + "  " + bar + right;
    if (static_cast<int>(text.size()) > width) text.resize(static_cast<std::size_t>(width));
    std::fprintf(out_, "\r%s\x1b[K", text.c_str());
    std::fflush(out_);
    bar_shown_ = true;
}

void ConsoleProgress::end_file() {
    if (!in_file_) return;
    in_file_ = false;
    if (terminal_) {
        draw(true);
        std::fputs("\n", out_);
        bar_shown_ = false;
    } else {
        const std::uint32_t ms = last_count_at_ - started_;
        std::string text = name_ + ": " + std::to_string(count_) + " bytes in " + seconds_text(ms);
        if (ms > 0) text += " (" + rate_text(rate_now()) + ")";
        std::fprintf(out_, "%s\n", text.c_str());
    }
    std::fflush(out_);
}

void ConsoleProgress::file(std::string_view path, std::int64_t size) {
    // Senders give the whole path; the line shows the file.
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The same file announced again (a restart) keeps its line.
    if (in_file_ && name == name_) {
        if (size >= 0) size_ = size;
        return;
    }
    end_file();
    in_file_ = true;
    name_ = std::string(name);
    size_ = size;
    count_ = 0;
    engine_percent_ = -1;
    started_ = clock_();
    last_count_at_ = started_;
    last_draw_ = started_;
    last_message_.clear();
    if (terminal_) {
        draw(true);
    } else {
        std::string text = (sending_ ? "sending " : "receiving ") + name_;
        if (size_ >= 0) text += ", " + std::to_string(size_) + " bytes";
        std::fprintf(out_, "%s\n", text.c_str());
        std::fflush(out_);
    }
}

void ConsoleProgress::bytes(std::int64_t count) {
    if (count != count_) last_count_at_ = clock_();
    count_ = count;
    if (in_file_) draw(false);
}

void ConsoleProgress::percent(int value) { engine_percent_ = value; }

void ConsoleProgress::message(std::string_view text) {
    // An empty message clears the dialog's line: nothing to print. The same
    // message again (a retry counted in place) is printed once.
    if (text.empty() || text == last_message_) return;
    last_message_ = std::string(text);
    line(last_message_);
}

int ConsoleProgress::box(std::string_view text, std::string_view caption, int flags) {
    int answer = xfer::default_box_answer(flags);
    const int buttons = flags & 0x0F;
    if (buttons == ui::MB_YESNO || buttons == ui::MB_YESNOCANCEL) answer = ui::IDNO;
    std::string out = caption.empty() ? std::string(text) : std::string(caption) + ": " + std::string(text);
    if (answer == ui::IDNO) out += " No";
    for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
    line(out);
    return answer;
}

void ConsoleProgress::finish() { end_file(); }

}  // namespace cli
