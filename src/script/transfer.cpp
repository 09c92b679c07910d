#include "script/transfer.h"

#include <cstdlib>

#include "comm/port.h"
#include "platform/events.h"
#include "platform/msgbox.h"
#include "platform/serial.h"
#include "script/script.h"
#include "settings/session.h"
#include "xfer/kermit/kermit.h"
#include "xfer/link.h"
#include "xfer/serial_link.h"
#include "xfer/xymodem/xymodem.h"

namespace {

// The port's line for an engine the script started: waiting keeps the
// program alive (painting; in the window an Esc reaches the main window,
// which asks the transfer to end through script_abort_transfer).
class ScriptLink : public xfer::SerialLink {
public:
    explicit ScriptLink(int comm_id) : SerialLink(comm_id) {}
    int yield() override {
        ui::pump_once();
        return abort_state();
    }

protected:
    void sleep(int ms) override { ui::pump_for(ms); }
};

// No dialog: the engines show only their message boxes.
class ScriptProgress : public xfer::Progress {
public:
    explicit ScriptProgress(ui::Window* owner) : owner_(owner) {}
    int box(std::string_view text, std::string_view caption, int flags) override {
        return ui::message_box(owner_, text, caption, flags);
    }
    void beep() override { ui::beep(); }

private:
    ui::Window* owner_;
};

ScriptLink* g_link = nullptr;

// The link of one transfer, known to script_abort_transfer while it lives.
class TransferLink {
public:
    TransferLink() : link_(port.comm_id) { g_link = &link_; }
    ~TransferLink() { g_link = nullptr; }
    ScriptLink& link() { return link_; }

private:
    ScriptLink link_;
};

// XMODEM's blocks hold every byte value: while it runs the line neither
// takes XON/XOFF as flow control nor drops NUL bytes, and carries 8 bits
// without parity.
class RawLine {
public:
    RawLine() : saved_flow_(session.flow) {
        ok_ = port.comm_id >= 0 && serial::get_state(port.comm_id, saved_);
        if (!ok_) return;
        serial::Dcb raw = saved_;
        raw.out_x = raw.in_x = false;
        raw.null_discard = false;
        raw.byte_size = 8;
        raw.parity = serial::NOPARITY;
        raw.stop_bits = serial::ONESTOPBIT;
        serial::set_state(raw);
        session.flow = FLOW_NONE;
    }
    ~RawLine() {
        if (!ok_) return;
        serial::set_state(saved_);
        session.flow = saved_flow_;
    }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

private:
    int saved_flow_;
    serial::Dcb saved_;
    bool ok_ = false;
};

xfer::KermitParams kermit_params() {
    xfer::KermitParams p;
    p.parity = session.parity;
    p.baud = static_cast<std::uint32_t>(session.baud);
    return p;
}

}  // namespace

bool script_abort_transfer() {
    if (!g_link) return false;
    g_link->set_abort_state(xfer::ABORT_USER);
    return true;
}

namespace script_impl {

int kermit_send(ui::Window* window, const std::string& list_file, bool text) {
    TransferLink line;
    ScriptProgress progress(window);
    return xfer::kerm_transaction(line.link(), progress, text ? xfer::KERM_SEND_TEXT : xfer::KERM_SEND_BINARY, "",
                                  list_file, true, kermit_params());
}

int kermit_receive(ui::Window* window, bool text) {
    TransferLink line;
    ScriptProgress progress(window);
    const char* dir = std::getenv("DOWNLOAD_DIR");
    return xfer::kerm_transaction(line.link(), progress,
                                  text ? xfer::KERM_RECEIVE_TEXT : xfer::KERM_RECEIVE_BINARY, dir ? dir : "", "",
                                  false, kermit_params());
}

int xmodem_send(ui::Window* window, const std::string& path) {
    RawLine raw;
    TransferLink line;
    ScriptProgress progress(window);
    return xfer::xmodem_send(line.link(), progress, path, 128);
}

int xmodem_receive(ui::Window* window, const std::string& path, bool crc) {
    RawLine raw;
    TransferLink line;
    ScriptProgress progress(window);
    return xfer::xmodem_receive(line.link(), progress, path, crc ? xfer::XMODEM_CRC : 0);
}

}  // namespace script_impl
