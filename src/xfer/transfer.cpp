#include "xfer/transfer.h"

#include <cstdio>

#include "comm/port.h"
#include "platform/events.h"
#include "platform/msgbox.h"
#include "platform/serial.h"
#include "settings/session.h"

namespace xfer {

TransferContext context;

int kermit_mode() { return context.kermit_mode >= 0 ? context.kermit_mode : (session.kerm_mode ? 1 : 0); }

// ------------------------------------------------------------ elapsed time --

namespace {

std::uint32_t g_elapsed_start = 0;
std::uint32_t g_last_second = 0;

// The time since the start, to the nearest second: the timer that shows it
// fires about once a second, a little early or late.
std::uint32_t elapsed_ms() { return (ui::tick_ms() - g_elapsed_start + 500) / 1000 * 1000; }

bool x_or_y() { return context.protocol == PROTO_XMODEM || context.protocol == PROTO_YMODEM; }

int fail(ui::Window* owner, const char* text) {
    ui::message_box(owner, text, "NRK", ui::MB_ICONEXCLAMATION);
    return 0;
}

}  // namespace

void elapsed_start() {
    g_elapsed_start = ui::tick_ms();
    g_last_second = 0;
}

int elapsed_tick() {
    const std::uint32_t second = elapsed_ms() / 1000;
    if (second == g_last_second) return 0;
    g_last_second = second;
    return 1;
}

std::string elapsed_text() { return format_elapsed(elapsed_ms()); }

std::string format_elapsed(std::uint32_t ms) {
    const std::uint32_t s = ms / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

// ------------------------------------------------------- port preparation --

int xfer_port_raw(ui::Window* owner) {
    context.saved_flow = session.flow;
    session.flow = FLOW_NONE;
    serial::Dcb& d = port.comm_dcb;
    if (!serial::get_state(port.comm_id, d)) return fail(owner, "GetCommState Error");
    d.out_x = d.in_x = false;
    d.null_discard = false;
    if (x_or_y()) {
        d.byte_size = 8;
        d.parity = serial::NOPARITY;
        d.stop_bits = serial::ONESTOPBIT;
    }
    if (!serial::set_state(d)) return fail(owner, "SetCommState Error");
    return 1;
}

int xfer_port_raw_restore(ui::Window* owner) {
    session.flow = context.saved_flow;
    serial::Dcb& d = port.comm_dcb;
    if (!serial::get_state(port.comm_id, d)) return fail(owner, "GetCommState Error");
    d.null_discard = true;
    if (session.flow == FLOW_XONXOFF) d.out_x = d.in_x = true;
    if (x_or_y()) {
        d.byte_size = session.bits;
        d.parity = session.parity;
        d.stop_bits = session.stop;
    }
    if (!serial::set_state(d)) return fail(owner, "SetCommState Error");
    return 1;
}

int xfer_port_kermit(ui::Window* owner) {
    serial::Dcb& d = port.comm_dcb;
    if (!serial::get_state(port.comm_id, d)) return fail(owner, "GetCommState Error");
    const int bits = session.kerm_data_bits >= 0 ? session.kerm_data_bits : d.byte_size;
    const int parity = session.kerm_parity >= 0 ? session.kerm_parity : d.parity;
    const int stop = session.kerm_stop_bits >= 0 ? session.kerm_stop_bits : d.stop_bits;
    if (bits == d.byte_size && parity == d.parity && stop == d.stop_bits) return 1;
    d.byte_size = bits;
    d.parity = parity;
    d.stop_bits = stop;
    if (!serial::set_state(d)) return fail(owner, "SetCommState Error");
    return 1;
}

int xfer_port_kermit_restore(ui::Window* owner) {
    if (session.kerm_data_bits < 0 && session.kerm_parity < 0 && session.kerm_stop_bits < 0) return 1;
    // The last packet leaves with the settings it was made for.
    const std::uint32_t start = ui::tick_ms();
    for (;;) {
        serial::Status st;
        serial::get_error(port.comm_id, &st);
        if ((st.in_count == 0 && st.out_count == 0) || ui::tick_ms() - start >= 3000) break;
        serial::wait(port.comm_id, 20);
    }
    serial::Dcb& d = port.comm_dcb;
    if (!serial::get_state(port.comm_id, d)) return fail(owner, "GetCommState Error");
    if (d.byte_size == session.bits && d.parity == session.parity && d.stop_bits == session.stop) return 1;
    d.byte_size = session.bits;
    d.parity = session.parity;
    d.stop_bits = session.stop;
    if (!serial::set_state(d)) return fail(owner, "SetCommState Error");
    return 1;
}

KermitParams kermit_params() {
    KermitParams p;
    serial::Dcb d;
    if (port_open && serial::get_state(port.comm_id, d)) {
        p.parity = d.parity;
        p.baud = d.baud_rate;
    } else {
        p.parity = session.parity;
        p.baud = static_cast<std::uint32_t>(session.baud);
    }
    return p;
}

}  // namespace xfer
