#pragma once
// Message boxes, beeps and flashes. With the windowing system a box is a
// modal window; without one (the headless tool) its caption and text go to
// standard error and its first button answers. In test mode (below) every box
// is recorded and answered by the test.
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class Window;  // a window handle; nullptr means "no window"

enum MBFlags : int {
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
    MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONINFORMATION = 0x40,
};
enum DialogResult : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Shows a modal message box; returns the button pressed (IDOK, IDYES, ...).
// Text and caption are the program's own bytes ("\r\n" breaks a line).
// Owner nullptr: over the active window.
int message_box(Window* owner, std::string_view text, std::string_view caption, int flags);
void beep();               // MessageBeep
void flash(Window* w);     // FlashWindow: toggles the caption's highlight

namespace test {

// Test mode: message boxes are not shown; each is recorded and answered from
// the queue of scripted answers (or, with none queued, with its first button:
// IDOK, IDYES).
struct BoxRecord {
    std::string text;
    std::string caption;
    int flags = 0;   // MB_* buttons | icon
    int answer = 0;  // what it returned
};

void enable(bool on = true);
bool enabled();

// Scripted answers, used in order by the next message boxes.
void answer_boxes(std::vector<int> answers);
const std::vector<BoxRecord>& boxes();
void clear_boxes();

// Counts of beeps and flashes since the last reset.
int beeps();
int flashes();

// Puts the records above back to their start (the mode itself stays).
void reset_boxes();

}  // namespace test

}  // namespace ui
