#include "comm/drain.h"

#include <cstdint>

#include "comm/port.h"
#include "comm/yield.h"

void drain_input() {
    if (!port_open) return;
    std::uint8_t sink[256];
    for (;;) {
        yield_messages(1);
        if (port_pending() < 1) {
            port_clear_error();
            return;
        }
        while (port_read(sink, sizeof sink) > 0) {
        }
    }
}
