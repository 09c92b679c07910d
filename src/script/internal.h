#pragma once
// What the interpreter's files share.
#include <cstdint>

#include "script/script.h"

namespace script_impl {

// Delivers messages for up to ms milliseconds (0: what is pending); true when
// a key-down of Esc for the window was among them.
bool poll(ui::Window* window, int ms);
// Hands received bytes to the hooks (and to the capture file the script
// keeps itself when the program has no session log).
void deliver(ui::Window* window, std::uint8_t* data, int len);
// Reads and shows what is pending; with a matcher, first the bytes a wait
// before left unexamined, and only up to the chunk in which the text
// arrives. Returns the count read, or -1 once the matcher has seen its text.
int show_pending(ui::Window* window, TextMatcher* matcher);
// What was read after an earlier wait's text is gone with the port's input
// (a flush, a dial, a transfer, a quiet wait that showed everything).
void forget_unexamined();

}  // namespace script_impl
