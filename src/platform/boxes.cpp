// Message boxes, beeps and flashes: test mode answers them; without the
// windowing system a box is a line on standard error.
#include <cstdio>
#include <deque>
#include <string>

#include "platform/backend.h"
#include "platform/msgbox.h"

namespace ui {

namespace {

struct BoxState {
    bool on = false;
    std::deque<int> answers;
    std::vector<test::BoxRecord> boxes;
    int beeps = 0;
    int flashes = 0;
};

BoxState& bs() {
    static BoxState s;
    return s;
}

int first_button(int flags) {
    switch (flags & 0xF) {
    case MB_YESNO: case MB_YESNOCANCEL: return IDYES;
    default: return IDOK;
    }
}

// The box as a line (or lines) of text: the caption, then the text with its
// "\r\n" breaks as plain line ends.
void print_box(std::string_view text, std::string_view caption) {
    std::string out;
    if (!caption.empty()) {
        out.append(caption);
        out += ": ";
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    out += '\n';
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

namespace detail {
bool test_mode() { return bs().on; }
}  // namespace detail

namespace test {

void enable(bool on) { bs().on = on; }
bool enabled() { return bs().on; }
void answer_boxes(std::vector<int> answers) {
    for (int a : answers) bs().answers.push_back(a);
}
const std::vector<BoxRecord>& boxes() { return bs().boxes; }
void clear_boxes() { bs().boxes.clear(); }
int beeps() { return bs().beeps; }
int flashes() { return bs().flashes; }

void reset_boxes() {
    BoxState& s = bs();
    s.answers.clear();
    s.boxes.clear();
    s.beeps = 0;
    s.flashes = 0;
}

}  // namespace test

int message_box(Window* owner, std::string_view text, std::string_view caption, int flags) {
    BoxState& s = bs();
    if (s.on) {
        int answer = first_button(flags);
        if (!s.answers.empty()) {
            answer = s.answers.front();
            s.answers.pop_front();
        }
        s.boxes.push_back({std::string(text), std::string(caption), flags, answer});
        return answer;
    }
    if (const detail::Backend* b = detail::backend(); b && b->message_box) return b->message_box(owner, text, caption, flags);
    // Nobody to ask: say it where a person running the tool will see it, and
    // go on as the box's default button would.
    print_box(text, caption);
    return first_button(flags);
}

void beep() {
    ++bs().beeps;
    if (bs().on) return;
    if (const detail::Backend* b = detail::backend(); b && b->beep) b->beep();
}

void flash(Window* w) {
    ++bs().flashes;
    if (bs().on) return;
    if (const detail::Backend* b = detail::backend(); b && b->flash) b->flash(w);
}

}  // namespace ui
