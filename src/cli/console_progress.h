#pragma once
// Progress of a headless transfer on standard error: on a terminal one line
// redrawn in place (file, bytes, percent, rate), otherwise plain lines that a
// log can keep. The engines' messages and boxes come out as they word them;
// a question is answered No, so that nothing on this machine is overwritten
// without a person saying so.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "xfer/link.h"

namespace cli {

class ConsoleProgress : public xfer::Progress {
public:
    // `sending`: the words of the plain lines. `terminal`: draw the one-line
    // bar `columns` wide. `clock`: milliseconds, for the rate and for how
    // often the bar is redrawn.
    ConsoleProgress(std::FILE* out, bool sending, bool terminal, int columns, std::function<std::uint32_t()> clock);

    // The engines show their messages and counts when a dialog is there.
    bool has_dialog() override { return true; }

    void file(std::string_view name, std::int64_t size) override;
    void bytes(std::int64_t count) override;
    void percent(int value) override;
    void message(std::string_view text) override;
    int box(std::string_view text, std::string_view caption, int flags) override;

    // The transfer is over: the last file's line is finished.
    void finish();
    // Prints a line of its own (the bar, if drawn, goes out of the way first).
    void line(const std::string& text);

    // Bytes per second as shown ("950 B/s", "12.5 KiB/s", "1.20 MiB/s").
    static std::string rate_text(double bytes_per_second);

private:
    void end_file();
    void draw(bool force);
    void clear_bar();
    int percent_now() const;
    double rate_now() const;

    std::FILE* out_;
    bool sending_;
    bool terminal_;
    int columns_;
    std::function<std::uint32_t()> clock_;

    bool in_file_ = false;
    std::string name_;
    std::int64_t size_ = -1;
    std::int64_t count_ = 0;
    int engine_percent_ = -1;
    std::uint32_t started_ = 0;
    std::uint32_t last_count_at_ = 0;  // when the byte count last changed
    std::uint32_t last_draw_ = 0;
    bool bar_shown_ = false;
    std::string last_message_;
};

}  // namespace cli
