#pragma once
// The program's waiting primitive. With a window, messages keep flowing
// (timers, posted commands, painting); without one (the headless tool) it
// still waits, and the serial lines keep moving.

// Dispatches messages for n x 250 ms, then returns; returns at once for n <= 0.
// Timers, posted commands and painting all run inside it.
void yield_messages(int n);
