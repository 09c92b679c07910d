#pragma once
// The sequence families, one function each, shared by the dispatchers.
#include "term/term.h"

namespace ui {
class Window;
}

// ESC [ ... final and ESC ... final (outside VT52 mode).
void control_sequence(ui::Window* hwnd);
void escape_sequence(ui::Window* hwnd);

// Replies to the host.
void reply_primary_da();
void reply_secondary_da();
void reply_status(int request, bool dec_private);

// The value of parameter i as a count: below 1 counts as 1.
int param_count_value(int i);
// The numeric value of parameter i (a parameter with a private marker reads 0).
int param_value(int i);
