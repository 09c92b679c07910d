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
// Reads and shows everything pending; feeds the matcher. Returns the count
// read, or -1 once the matcher has seen its text.
int show_pending(ui::Window* window, TextMatcher* matcher);

}  // namespace script_impl
