#include "comm/yield.h"

#include <cstdint>

#include "platform/events.h"

void yield_messages(int n) {
    if (n <= 0) return;
    // The product is taken in 32 bits: n is a 16-bit count.
    const std::int32_t ms = static_cast<std::int32_t>(static_cast<std::int16_t>(n)) * 250;
    if (ms <= 0) return;
    ui::pump_for(ms);
}
