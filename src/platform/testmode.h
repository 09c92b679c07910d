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
#include <string_view>
#include <vector>

#include "platform/dialog.h"
#include "platform/msgbox.h"

namespace ui::test {

// Runs `driver` when a dialog with template id `id` opens (after on_init).
// A driver stays registered until cleared; it may end the dialog or leave it
// running (for example to let a timer fire) and act again from a timer.
using Driver = std::function<void(Dialog&)>;
void drive_dialog(int id, Driver driver);
void clear_drivers();
// Ids of the dialogs opened so far, in order.
const std::vector<int>& dialogs_opened();

// Puts everything above and the message box records (platform/msgbox.h)
// back to their start (the mode itself stays).
void reset();

// --- acting on a window as a user would ---
// The events take the window system's path: key watches, accelerators,
// TranslateMessage-style characters, focus and the real scroll bars and menu.
enum KeyMods : unsigned { SHIFT = 1, CTRL = 2, ALT = 4, KEYPAD = 8 };
void user_key_down(Window* w, int vk, unsigned mods = 0, bool repeat = false);
void user_key_up(Window* w, int vk, unsigned mods = 0);
void user_key(Window* w, int vk, unsigned mods = 0);  // press and release
void user_chars(Window* w, std::string_view text);    // types printable ASCII, key by key
// Sets the Shift, Ctrl and Alt state that key_down() reports (until the next key).
void set_key_state(unsigned mods);
void user_mouse(Window* w, MouseEvent::Kind kind, Point pos, int keys = 0);
// Clicks a part of the real scroll bar (SB_LINEUP .. SB_BOTTOM, or
// SB_THUMBPOSITION to drag the thumb to `pos`).
void user_scroll(Window* w, Bar bar, int code, int pos = 0);
// Opens the menu (the window's set-up runs) and chooses item `id`; false,
// with nothing chosen, when the item is grayed or missing.
bool user_menu(Window* w, int id);
void user_close(Window* w);  // the close box
// The client area as the screen shows it (the backing image with the caret).
gdi::Image grab_client(Window* w);

}  // namespace ui::test
