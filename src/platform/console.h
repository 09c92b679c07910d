#pragma once
// The console a headless program runs from: whether standard error is a
// terminal (and how wide), and the interrupt keys (Ctrl+C, a termination
// request) caught as a count that the program polls instead of dying.
namespace console {

// From now on the first SIGINT and the first SIGTERM no longer end the
// program: each adds one to interrupts(). A second one of the same kind ends
// the program as usual, so a program stuck in its clean-up can still be
// stopped.
void catch_interrupts();
// How many interrupts have arrived since catch_interrupts().
unsigned interrupts();

// Standard error is a terminal (a progress line may be redrawn in place).
bool stderr_is_terminal();
// Columns of the terminal on standard error; 80 when it cannot be told.
int stderr_columns();

}  // namespace console
