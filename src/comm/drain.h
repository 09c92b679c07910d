#pragma once
// Waiting for the line to fall quiet.

// `drain_input`: reads and throws away what arrives until a 250 ms wait
// (messages keep flowing) found nothing; then clears the port's error state.
// Returns at once when no port is open.
void drain_input();
