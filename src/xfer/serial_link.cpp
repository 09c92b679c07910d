#include "xfer/serial_link.h"

#include <algorithm>

#include "platform/serial.h"
#include "platform/ui.h"

namespace xfer {

namespace {
// Waits are cut into slices so that an abort is seen soon.
constexpr int WAIT_SLICE_MS = 20;
}  // namespace

bool SerialLink::write(const std::uint8_t* data, int n) {
    const std::uint32_t start = now_ms();
    while (n > 0) {
        int put = serial::write(id_, data, n);
        if (put < 0) put = -put;
        data += put;
        n -= put;
        if (n == 0) break;
        // The driver moved the queue to the device as it filled: while bytes
        // keep going in, go on at once instead of sleeping a slice per queue.
        if (put > 0) continue;
        serial::get_error(id_, nullptr);  // the full queue is not an error of the line
        if (serial::ended(id_)) return false;
        if (now_ms() - start >= static_cast<std::uint32_t>(serial::transmit_wait_ms())) return false;
        sleep(WAIT_SLICE_MS);
    }
    return true;
}

int SerialLink::pending() {
    serial::Status st;
    serial::get_error(id_, &st);
    return st.in_count;
}

int SerialLink::read(std::uint8_t* buf, int max) {
    int n = serial::read(id_, buf, max);
    return n < 0 ? -n : n;
}

bool SerialLink::wait_input(int ms) {
    const std::uint32_t start = now_ms();
    for (;;) {
        if (pending() > 0) return true;
        if (yield() != ABORT_NONE) return false;
        std::uint32_t gone = now_ms() - start;
        if (gone >= static_cast<std::uint32_t>(ms < 0 ? 0 : ms)) return false;
        sleep(std::min<int>(WAIT_SLICE_MS, ms - static_cast<int>(gone)));
    }
}

void SerialLink::purge_input() {
    serial::flush(id_, serial::RECEIVE);
}

void SerialLink::drain_output(int ms) {
    const std::uint32_t start = now_ms();
    for (;;) {
        serial::Status st;
        serial::get_error(id_, &st);
        if (st.out_count == 0 || serial::ended(id_)) return;
        std::uint32_t gone = now_ms() - start;
        if (gone >= static_cast<std::uint32_t>(ms < 0 ? 0 : ms)) return;
        sleep(std::min<int>(WAIT_SLICE_MS, ms - static_cast<int>(gone)));
    }
}

bool SerialLink::carrier() { return serial::carrier(id_); }

std::uint32_t SerialLink::now_ms() { return ui::tick_ms(); }

int SerialLink::yield() { return abort_state(); }

void SerialLink::pause(int ms) {
    const std::uint32_t start = now_ms();
    for (;;) {
        if (yield() != ABORT_NONE) return;
        std::uint32_t gone = now_ms() - start;
        if (gone >= static_cast<std::uint32_t>(ms < 0 ? 0 : ms)) return;
        sleep(std::min<int>(WAIT_SLICE_MS, ms - static_cast<int>(gone)));
    }
}

void SerialLink::sleep(int ms) { serial::wait(id_, ms); }

}  // namespace xfer
