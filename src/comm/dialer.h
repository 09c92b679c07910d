#pragma once
// Dialer state other parts read.
#include <string>

struct Dialer {
    std::string last_number;   // the number dialled last (empty: none)
    int dialed_once = 0;
    int modem_ready = 0;       // the modem was initialised in this run
    int modem_connected = 0;
    int dial_abort = 0;

    void reset() { *this = Dialer{}; }
};

extern Dialer dialer;
