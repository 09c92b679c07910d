#pragma once
// Test mode: every modal interaction answered by code.
//
// When test mode is on, message boxes are not shown: each is recorded and
// answered from the queue of scripted answers (or, with none queued, with its
// first button: IDOK, IDYES). Dialogs are really built (offscreen); a driver
// registered for the dialog's template id runs right after on_init and acts
// on it with the Dialog::user_* calls. A dialog with no driver is cancelled
// (as if Esc were pressed) so that nothing waits for a person.
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace ui::test {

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

// Runs `driver` when a dialog with template id `id` opens (after on_init).
// A driver stays registered until cleared; it may end the dialog or leave it
// running (for example to let a timer fire) and act again from a timer.
using Driver = std::function<void(Dialog&)>;
void drive_dialog(int id, Driver driver);
void clear_drivers();
// Ids of the dialogs opened so far, in order.
const std::vector<int>& dialogs_opened();

// Counts of beeps and flashes since the last reset.
int beeps();
int flashes();

// Puts everything above back to its start (the mode itself stays).
void reset();

}  // namespace ui::test
