// The serial-port operations over the communications driver.
#include "comm/port.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/dialer.h"
#include "comm/yield.h"
#include "platform/events.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "settings/session.h"
#include "settings/settings.h"

int port_open = 0;
PortState port;

namespace {

std::string format(const char* fmt, int n) {
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, n);
    return buf;
}

void box(ui::Window* owner, const std::string& text, const char* caption, int flags) {
    ui::message_box(owner, text, caption, flags);
}

// What COMn stands for on this machine ("" for a number past COM4).
std::string mapping_of(int n) { return n >= 1 && n <= 4 ? settings.com[n] : std::string(); }

// The system's console is where the kernel itself speaks (by default COM1 is
// /dev/ttyS0, which on many servers is just that): it is taken only when
// NRK.INI names it.
bool console_kept_back(int n) {
    return n >= 1 && n <= 4 && !settings.com_named[n] && serial::is_system_console(settings.com[n]);
}

std::string console_reason(int n) {
    return "the system's console; name it in NRK.INI (com" + std::to_string(n) + "=" + settings.com[n] +
           ") to use it";
}

// Waits (without dispatching messages) until the transmit queue has room for
// len more bytes. 1: room; 0: no room in time; -1: the line was held by
// flow control at the last look.
int wait_for_room(int len) {
    int state = 0;
    std::uint32_t deadline = ui::tick_ms() + static_cast<std::uint32_t>(serial::transmit_wait_ms());
    while (state != 1) {
        if (static_cast<std::int32_t>(ui::tick_ms() - deadline) >= 0) break;
        serial::get_error(port.comm_id, &port.comm_status);
        if (session.flow != FLOW_NONE) {
            state = 0;
            unsigned held = port.comm_status.flags;
            if ((session.flow == FLOW_RTSCTS && (held & serial::CSTF_CTSHOLD)) ||
                (session.flow == FLOW_XONXOFF && (held & serial::CSTF_XOFFHOLD))) {
                state = -1;
                serial::wait(port.comm_id, 1);
                continue;
            }
        }
        if (port.comm_status.out_count < PORT_QUEUE_SIZE - len)
            state = 1;
        else
            serial::wait(port.comm_id, 1);
    }
    return state;
}

// The send operations' common path; `who` names the operation in the
// short-write message.
int send_bytes(const std::uint8_t* data, int len, const char* full_caption, const char* who) {
    // A connection that has closed or a program that has ended takes nothing
    // more: that is said once, not once a key.
    if (serial::ended(port.comm_id)) {
        if (!port.line_gone_told) {
            port.line_gone_told = 1;
            box(nullptr, "The line is gone: the connection has closed or the program has ended.\r\n"
                         "Open the session again to start it anew.",
                "Norlek", ui::MB_ICONEXCLAMATION);
        }
        return 0;
    }
    int state = wait_for_room(len);
    if (state == -1) {
        box(nullptr, "Transmission Suspended!", "Norlek", ui::MB_ICONEXCLAMATION);
        return 0;
    }
    if (state == 0) {
        box(nullptr, "Transmit Buffer Full!", full_caption, ui::MB_ICONEXCLAMATION);
        return 0;
    }
    int wrote = serial::write(port.comm_id, data, len);
    if (wrote < len) {
        int err = serial::get_error(port.comm_id, nullptr);
        box(nullptr, format(who, err), "", ui::MB_ICONEXCLAMATION);
        return 0;
    }
    return 1;
}

// Waits ms milliseconds without dispatching messages; the line keeps moving.
void pace(std::uint32_t since, std::uint32_t ms) {
    for (;;) {
        std::uint32_t gone = ui::tick_ms() - since;
        if (gone >= ms) return;
        serial::wait(port.comm_id, static_cast<int>(ms - gone));
    }
}

}  // namespace

void read_com_bases() {
    static const char* const defaults[] = {"", "3F8", "2F8", "2E8", "2E0"};
    for (int n = 1; n <= 4; ++n) {
        std::string key = "COM" + std::to_string(n) + "Base";
        std::string v = profile::get_string("SYSTEM.INI", "386Enh", key, defaults[n], 5);
        v = v.substr(0, 3);
        port.msr_port[n] = static_cast<int>(std::strtol(v.c_str(), nullptr, 16)) + 6;
    }
}

int open_port(ui::Window* owner) {
    if (session.port < 1 || session.port > 4) session.port = 1;
    if (port_open) {
        serial::flush(port.comm_id, serial::RECEIVE);
        // A connection or program that has ended is made anew: there is
        // nothing on the old one to keep.
        if (session.port != port_open || serial::ended(port.comm_id)) close_port();
    }
    if (!port_open) {
        std::string name = "COM" + std::to_string(session.port);
        std::string why;
        int id = serial::ERR_BUSY;
        if (console_kept_back(session.port)) {
            why = console_reason(session.port);
        } else {
            // A modem on the line takes the numbers it can dial as it is opened.
            if (settings.com[session.port].compare(0, 6, "modem:") == 0) serial::set_modem_numbers(settings.modem_numbers);
            id = serial::open(name, settings.com[session.port], PORT_QUEUE_SIZE, PORT_QUEUE_SIZE);
            why = serial::open_failure();
        }
        if (id < 0) {
            char text[128];
            std::snprintf(text, sizeof text, "OpenComm() error %d on %s)", id, name.c_str());
            // Which line of this machine that is, and what the system said.
            const std::string& device = settings.com[session.port];
            std::string more = "\r\n" + name + " is " + (device.empty() ? "not named" : device);
            if (!why.empty()) more += ": " + why;
            box(owner, text + more, "", ui::MB_ICONSTOP);
            return 0;
        }
        port.comm_id = id;
        port.line_gone_told = 0;
    }
    if (!serial::get_state(port.comm_id, port.comm_dcb)) {
        int err = serial::get_error(port.comm_id, nullptr);
        if (err < 0) {
            box(owner, format("GetCommState Error: %d (open_port)", err), "", ui::MB_ICONSTOP);
            serial::close(port.comm_id);
            port.comm_id = -1;
            port_open = 0;
            return 0;
        }
    }
    serial::Dcb& d = port.comm_dcb;
    d.baud_rate = static_cast<std::uint32_t>(session.baud);
    d.byte_size = session.bits;
    d.parity = session.parity;
    d.stop_bits = session.stop;
    d.binary = true;
    d.parity_check = false;
    d.outx_dsr_flow = false;
    d.dtr_disable = false;
    d.rts_disable = true;
    d.null_discard = true;
    d.ch_evt = false;
    d.dtr_flow = false;
    d.xon_char = 0x11;
    d.xoff_char = 0x13;
    d.xon_lim = 64;
    d.xoff_lim = 512;
    if (session.flow == FLOW_RTSCTS) {
        d.cts_timeout = 10;
        d.outx_cts_flow = true;
        d.rts_flow = true;
        d.rts_disable = false;
        d.out_x = d.in_x = false;
    } else if (session.flow == FLOW_NONE) {
        d.cts_timeout = 0;
        d.outx_cts_flow = false;
        d.rts_flow = false;
        d.out_x = d.in_x = false;
    } else {
        d.cts_timeout = 0;
        d.outx_cts_flow = false;
        d.rts_flow = false;
        d.out_x = d.in_x = true;
    }
    if (!serial::set_state(d)) {
        int err = serial::get_error(port.comm_id, nullptr);
        if (err != 0) {
            box(owner, format("SetCommState Error: %d (open_port)", err), "", ui::MB_ICONSTOP);
            serial::close(port.comm_id);
            port.comm_id = -1;
            port_open = 0;
            return 0;
        }
    }
    serial::set_event_mask(port.comm_id, serial::EV_RLSD);
    if (serial::flush(port.comm_id, serial::TRANSMIT) < 0) {
        int err = serial::get_error(port.comm_id, nullptr);
        box(owner, format("FlushComm Error: %d (open_port)", err), "", ui::MB_ICONEXCLAMATION);
    }
    if (session.flow == FLOW_XONXOFF && serial::escape(port.comm_id, serial::SETXON) < 0) {
        int err = serial::get_error(port.comm_id, nullptr);
        box(owner, format("EscapeCommFunction Error: %d (open_port)", err), "", ui::MB_ICONEXCLAMATION);
    }
    port_open = session.port;
    return 1;
}

void close_port() {
    if (port_open > 0) {
        serial::close(port.comm_id);
        port_open = 0;
        port.comm_id = -1;
    }
}

void port_set_baud(int baud) {
    serial::get_state(port.comm_id, port.comm_dcb);
    session.baud = baud;
    port.comm_dcb.baud_rate = static_cast<std::uint32_t>(baud);
    serial::set_state(port.comm_dcb);
}

int config_port(int bits, int parity, int stop) {
    if (!serial::get_state(port.comm_id, port.comm_dcb)) {
        int err = serial::get_error(port.comm_id, nullptr);
        if (err < 0) {
            box(nullptr, format("GetCommState Error: %d (config_port)", err), "", ui::MB_ICONEXCLAMATION);
            return 0;
        }
    }
    serial::Dcb d = port.comm_dcb;
    d.byte_size = bits;
    d.parity = parity;
    d.stop_bits = stop;
    if (!serial::set_state(d)) {
        int err = serial::get_error(port.comm_id, nullptr);
        if (err != 0) box(nullptr, format("SetCommState Error: %d (config_port)", err), "", ui::MB_ICONEXCLAMATION);
        return 0;
    }
    port.comm_dcb = d;
    session.bits = bits;
    session.parity = parity;
    session.stop = stop;
    return 1;
}

int carrier_present() {
    if (!port_open) return 0;
    return serial::carrier(port.comm_id) ? 1 : 0;
}

void set_dtr(int on) { serial::escape(port.comm_id, on ? serial::SETDTR : serial::CLRDTR); }

void set_rts(int on) { serial::escape(port.comm_id, on ? serial::SETRTS : serial::CLRRTS); }

void port_clear_error() {
    serial::get_error(port.comm_id, nullptr);
    if (session.flow == FLOW_XONXOFF) serial::escape(port.comm_id, serial::SETXON);
}

void port_flush() {
    serial::flush(port.comm_id, serial::RECEIVE);
    port_clear_error();
}

std::string carrier_log_time(std::time_t t) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %4d\n", days[tm.tm_wday % 7], months[tm.tm_mon % 12],
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return buf;
}

int port_pending() {
    if (port.comm_id < 0) return 0;
    unsigned ev = serial::take_events(port.comm_id, serial::EV_RLSD);
    if ((ev & serial::EV_RLSD) && !session.session_log.empty()) {
        std::time_t now = std::time(nullptr);
        if (std::FILE* f = std::fopen(session.session_log.c_str(), "a")) {
            if (carrier_present()) {
                std::fprintf(f, "in:  (%s) %s", dialer.last_number.c_str(), carrier_log_time(now).c_str());
                port.carrier_logged = 1;
            } else if (port.carrier_logged) {
                std::fprintf(f, "out: (%s) %s", dialer.last_number.c_str(), carrier_log_time(now).c_str());
                port.carrier_logged = 0;
            }
            std::fclose(f);
        }
    }
    serial::get_error(port.comm_id, &port.comm_status);
    return port.comm_status.in_count;
}

int port_read(std::uint8_t* buf, int max) {
    if (port.comm_id < 0) return 0;
    int n = serial::read(port.comm_id, buf, max);
    if (n < 0) serial::get_error(port.comm_id, nullptr);
    return std::abs(n);
}

void port_collect() {
    if (port.comm_id >= 0) serial::wait(port.comm_id, 0);
}

int put_port(std::uint8_t byte) {
    static std::uint8_t one;
    one = byte;
    return send_bytes(&one, 1, "Norlek", "WriteComm error: %d (put_port)");
}

int port_str(const char* text) {
    return send_bytes(reinterpret_cast<const std::uint8_t*>(text), static_cast<int>(std::strlen(text)), "Norlek",
                      "WriteComm error: %d (port_str)");
}

int port_write(const std::uint8_t* buf, int count) {
    return send_bytes(buf, count, "NRK", "WriteComm error: %d (port_str)");
}

namespace {

// The decoded text; never longer than the text itself.
std::vector<std::uint8_t> decode(const char* text) {
    std::vector<std::uint8_t> buf(std::max<std::size_t>(132, std::strlen(text)), 0);
    buf.resize(static_cast<std::size_t>(caret_decode(buf.data(), text)));
    return buf;
}

}  // namespace

int send_paced(const char* text) {
    for (std::uint8_t b : decode(text)) {
        if (!put_port(b)) return 0;
        pace(ui::tick_ms(), 55);
    }
    return 1;
}

int send_paced_drain(const char* text) {
    std::vector<std::uint8_t> bytes = decode(text);
    if (bytes.empty()) return 1;
    port_flush();
    int sent = 0, drained = 0;
    std::uint8_t junk;
    for (std::uint8_t b : bytes) {
        if (!put_port(b)) return 0;
        pace(ui::tick_ms(), 55);
        ++sent;
        while (port_pending() != 0 && drained < sent) {
            port_read(&junk, 1);
            ++drained;
        }
    }
    if (drained < sent && drained > 0) {
        yield_messages(2);
        while (drained < sent && port_pending() != 0) {
            port_read(&junk, 1);
            ++drained;
        }
    }
    return 1;
}

HostOutput port_host_output() {
    HostOutput out;
    out.put = [](std::uint8_t byte) { put_port(byte); };
    out.send = [](const char* text) { port_str(text); };
    out.send_paced = [](const char* caret_text) { send_paced(caret_text); };
    return out;
}

int break_length_ms(double secs) {
    // Zero (or less, or not a number) asks for the shortest break the line can give.
    if (!(secs > 0)) return 0;
    if (secs >= BREAK_MAX_MS / 1000.0) return BREAK_MAX_MS;
    // Four units of 250 ms a second, the fraction of a unit dropped; a length
    // below one unit is kept as it is rather than dropped to nothing.
    const int units = static_cast<int>(secs * 10.0 * 0.4);
    return units > 0 ? units * 250 : static_cast<int>(secs * 1000.0 + 0.5);
}

void send_break() {
    const int ms = break_length_ms(settings.break_secs);
    serial::set_break(port.comm_id);
    if (ms % 250 == 0)
        yield_messages(ms / 250);
    else
        ui::pump_for(ms);
    serial::clear_break(port.comm_id);
    port_clear_error();
}

int probe_session_port(std::FILE* f) {
    int result = 1;
    std::string key, value;
    bool seen_eq = false;
    bool done = false;
    auto line_end = [&]() {
        if (seen_eq && !key.empty() && key[0] != ';' && key[0] != '/') {
            std::string k = key;
            for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (k == "port") {
                int n = (value.empty() ? 0 : static_cast<unsigned char>(value[0])) - '0';
                if (!port_open || n != port_open) {
                    // A connection is not made, nor a program started, only
                    // to be dropped again: those are looked at, not opened.
                    std::string name = "COM" + std::to_string(n);
                    if (console_kept_back(n) || serial::probe(name, mapping_of(n)) < 0) result = 0;
                }
                done = true;
            }
        }
        key.clear();
        value.clear();
        seen_eq = false;
    };
    int ch;
    while (!done && (ch = std::fgetc(f)) != EOF) {
        if (ch == '\n') {
            line_end();
            continue;
        }
        if (ch < 0x20 || ch >= 0x80) continue;
        if (!seen_eq) {
            if (ch == '=') {
                seen_eq = true;
            } else if (ch > 0x20 && key.size() < 20) {
                key.push_back(static_cast<char>(ch));
            }
        } else {
            if (ch == ' ' && value.empty()) continue;
            if (value.size() < 63) value.push_back(static_cast<char>(ch));
        }
    }
    if (!done) line_end();
    std::fseek(f, 0, SEEK_SET);
    return result;
}
