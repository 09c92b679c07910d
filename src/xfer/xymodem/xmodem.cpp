// XMODEM: one file in numbered blocks, each acknowledged before the next.
#include <cstring>

#include "platform/dosfile.h"
#include "platform/ui.h"
#include "xfer/xymodem/xm_line.h"
#include "xfer/xymodem/xymodem.h"

namespace xfer {

using namespace xymodem;

namespace {

constexpr int START_WAIT_S = 60;
constexpr int REPLY_WAIT_S = 15;
constexpr int HEADER_WAIT_S = 10;
constexpr int BYTE_WAIT_MS = 2000;
constexpr int MAX_ERRORS = 10;
// A message stays on the line until this many more blocks have gone well.
constexpr int MESSAGE_KEEP_BLOCKS = 5;

// `xm_state`: one transfer at a time per thread, sender or receiver.
struct XmState {
    Link* link = nullptr;
    Progress* dialog = nullptr;
    std::FILE* file = nullptr;
    std::uint8_t block = 1;     // next block to send, or expected
    std::int64_t bytes = 0;     // in whole blocks
    int blocks = 0;             // acknowledged or accepted
    int errors = 0;             // since the last good block
    int done = 0;               // 0 running, 1 finished, -1 failed
    bool crc = false;           // kept from one transfer to the next
    bool message_shown = false;
    int message_blocks = 0;
    int block_size = 128;
    std::int64_t file_size = 0;
    int percent = 0, last_percent = -1;
    std::uint8_t buffer[1024] = {};
    bool timer = false;          // the step is armed
    bool peer_cancelled = false; // the far end sent CAN: nothing more goes out
};
thread_local XmState xm_state;

void xm_reset(Link& link, Progress& dialog) {
    const bool crc = xm_state.crc;
    xm_state = XmState{};
    xm_state.crc = crc;
    xm_state.link = &link;
    xm_state.dialog = &dialog;
}

// `xm_report`: a message on the message line (with a dialog), and one error.
template <class... A>
void xm_report(const char* fmt, A... args) {
    XmState& s = xm_state;
    if (s.dialog->has_dialog()) s.dialog->message(format_message(fmt, args...));
    s.message_shown = true;
    s.message_blocks = s.blocks;
    ++s.errors;
}

// After a good block: the byte count, the bar, and a stale message cleared.
void xm_show_progress(bool with_percent) {
    XmState& s = xm_state;
    Progress& d = *s.dialog;
    if (!d.has_dialog()) return;
    d.bytes(s.bytes);
    if (with_percent && s.file_size > 0 && d.dialog_visible()) {
        std::int64_t p = s.bytes * 100 / s.file_size;
        s.percent = static_cast<int>(p > 100 ? 100 : p);
        if (s.percent != s.last_percent) {
            d.percent(s.percent);
            s.last_percent = s.percent;
        }
    }
    if (s.message_shown && s.blocks > s.message_blocks + MESSAGE_KEEP_BLOCKS) {
        d.message("");
        s.message_shown = false;
    }
}

void carrier_lost_box(Progress& dialog) { dialog.box("Carrier Lost!", "Xmodem", ui::MB_OK | ui::MB_ICONSTOP); }

// A write the line refused: the line is gone. An abort the yield now reports
// ends the transfer as an abort; otherwise it has failed.
void line_refused() {
    XmState& s = xm_state;
    s.done = s.link->yield() != ABORT_NONE ? 1 : -1;
}

// The entries run the armed step until it says the transfer is over. The step
// used to be a 50-ms window timer; here the program is kept alive between
// steps and the next one runs at once, so a fast line is not slowed to
// twenty blocks a second.
template <class Step>
void run_steps(int& done, bool& timer, Step step) {
    Link& link = *xm_state.link;
    while (done == 0) {
        link.yield();
        if (!timer) {
            done = -1;  // a step that neither ended the transfer nor re-armed
            break;
        }
        timer = false;
        step();
    }
}

}  // namespace

// ------------------------------------------------------------------ sender --

void XSTIMERPROC() {
    XmState& s = xm_state;
    Link& link = *s.link;
    const int n = xm_read_block(s.file, s.buffer, s.block_size);
    if (n == 0) {
        s.done = 1;  // the end of the file: the entry sends EOT
        return;
    }
    if (n < 0) {
        s.done = -1;  // an unreadable file is not a complete one
        return;
    }
    if (n < s.block_size) std::memset(s.buffer + n, 0, static_cast<std::size_t>(s.block_size - n));

    // The block goes into the transmit queue whole: one write, not one a byte.
    std::uint8_t frame[3 + 1024 + 2];
    const int frame_len = frame_block(frame, s.block_size == 1024 ? STX : SOH, s.block, s.buffer, s.block_size, s.crc);

    for (;;) {
        if (link.abort_state() != ABORT_NONE) {
            s.done = 1;
            return;
        }
        if (!write_yielding(link, frame, frame_len)) {
            line_refused();
            return;
        }
        std::uint8_t c = 0;
        if (xm_read_byte(link, REPLY_WAIT_S, c) > 0) {
            if (c == ACK) {
                ++s.blocks;
                s.bytes += s.block_size;
                xm_show_progress(true);
                s.errors = 0;
                ++s.block;
                s.timer = true;
                return;
            }
            if (c == CAN) {
                xm_report("CAN after block %d", s.blocks + 1);
                s.peer_cancelled = true;
                s.done = -1;
                return;
            }
            xm_report("Non-ACK after block %d: %#x", s.blocks + 1, static_cast<unsigned>(c));
        } else {
            if (link.abort_state() != ABORT_NONE) {
                s.done = 1;
                return;
            }
            xm_report("Timeout after block %d", s.blocks + 1);
        }
        if (s.errors >= MAX_ERRORS) {
            s.done = -1;
            return;
        }
    }
}

int xmodem_send(Link& link, Progress& dialog, const std::string& path, int block_size) {
    xm_reset(link, dialog);
    XmState& s = xm_state;
    s.block_size = block_size == 1024 ? 1024 : 128;
    s.file = dosfile::open(path, "rb");
    if (!s.file) {
        dialog.box("Unable to Open File!", "XMODEM", ui::MB_OK | ui::MB_ICONEXCLAMATION);
        return XFER_FAILED;
    }
    s.file_size = dosfile::file_size(path).value_or(0);
    auto close_file = [&] {
        std::fclose(s.file);
        s.file = nullptr;
    };

    std::uint8_t c = 0;
    if (xm_read_byte(link, START_WAIT_S, c) < 0) {
        close_file();
        // An abort while waiting ends as any other abort does.
        if (link.abort_state() == ABORT_CARRIER) {
            carrier_lost_box(dialog);
            return XFER_FAILED;
        }
        send_cancel(link);
        if (link.abort_state() == ABORT_USER) return XFER_ABORTED;
        // The last transfer's check is the best guess at what was awaited.
        xm_report("No startup %s", s.crc ? "'C'" : "NAK");
        return XFER_FAILED;
    }
    if (c == CRC_START) {
        s.crc = true;
    } else if (c == NAK) {
        s.crc = false;
    } else {
        xm_report("Invalid startup character!");
        send_cancel(link);
        close_file();
        return XFER_FAILED;
    }

    s.block = 1;
    s.bytes = s.blocks = s.errors = s.done = 0;
    drain_input(link);  // repeated start characters
    s.timer = true;
    run_steps(s.done, s.timer, XSTIMERPROC);
    close_file();

    if (s.peer_cancelled) return XFER_FAILED;
    if (s.done == -1) {
        send_cancel(link);
        return XFER_FAILED;
    }
    if (link.abort_state() == ABORT_USER) {
        send_cancel(link);
        return XFER_ABORTED;
    }
    if (link.abort_state() == ABORT_CARRIER) {
        carrier_lost_box(dialog);
        return XFER_FAILED;
    }

    s.errors = 0;
    while (s.errors < MAX_ERRORS) {
        if (!link.put(EOT)) {
            if (link.yield() != ABORT_NONE) break;
            return XFER_FAILED;
        }
        if (xm_read_byte(link, REPLY_WAIT_S, c) > 0) {
            if (c == ACK) return XFER_COMPLETED;
            if (c == CAN) {
                xm_report("CAN during EOT");
                return XFER_FAILED;
            }
            xm_report("Non-ACK during EOT: %#x", static_cast<unsigned>(c));
        } else {
            if (link.abort_state() != ABORT_NONE) break;
            xm_report("Timeout during EOT");
        }
    }
    if (link.abort_state() != ABORT_NONE) {
        send_cancel(link);
        return XFER_ABORTED;
    }
    return XFER_FAILED;
}

// ---------------------------------------------------------------- receiver --

void XRTIMERPROC() {
    XmState& s = xm_state;
    Link& link = *s.link;
    if (link.abort_state() != ABORT_NONE) {
        s.done = 1;
        return;
    }
    // A wait that ran out because of an abort ends the transfer quietly.
    auto aborted = [&] {
        if (link.abort_state() == ABORT_NONE) return false;
        s.done = 1;
        return true;
    };
    auto error_end = [&] {
        if (s.errors >= MAX_ERRORS) {
            s.done = -1;
            return;
        }
        if (!xm_purge_send(link, NAK)) return line_refused();
        s.timer = true;
    };

    std::uint8_t c = 0;
    if (xm_read_byte(link, HEADER_WAIT_S, c) < 0) {
        if (aborted()) return;
        xm_report("Timeout during SOH");
        if (s.errors >= MAX_ERRORS) {
            s.done = -1;
            return;
        }
        if (!xm_purge_send(link, s.crc ? CRC_START : NAK)) return line_refused();
        s.timer = true;
        return;
    }
    if (c == EOT) {
        s.done = 1;
        return;
    }
    if (c == CAN) {
        // The sender gave up: what arrived is not the whole file.
        xm_report("CAN block %d", s.blocks + 1);
        s.done = -1;
        return;
    }
    int size = 0;
    if (c == SOH) {
        size = 128;
    } else if (c == STX) {
        size = 1024;
    } else {
        xm_report("Bad SOH block %d: %#x", s.blocks + 1, static_cast<unsigned>(c));
        return error_end();
    }

    std::uint8_t num = 0, cpl = 0;
    if (xm_read_byte(link, BYTE_WAIT_MS / 1000, num) < 0) {
        if (aborted()) return;
        xm_report("Timeout block %d during blocknum", s.blocks + 1);
        return error_end();
    }
    // The block before, again: its ACK was lost. It is taken in and answered,
    // but not written, so the sender can go on.
    const std::uint8_t previous = static_cast<std::uint8_t>(s.block - 1);
    const bool repeat = s.blocks > 0 && num == previous;
    if (num != s.block && !repeat) {
        xm_report("Expected blocknum %u, got %u", static_cast<unsigned>(s.block), static_cast<unsigned>(num));
        return error_end();
    }
    if (xm_read_byte(link, BYTE_WAIT_MS / 1000, cpl) < 0) {
        if (aborted()) return;
        xm_report("Timeout block %d during ~blocknum", s.blocks + 1);
        return error_end();
    }
    if (cpl != static_cast<std::uint8_t>(~num)) {
        xm_report("Expected ~blocknum %u, got %u", static_cast<unsigned>(static_cast<std::uint8_t>(~num)),
                  static_cast<unsigned>(cpl));
        return error_end();
    }

    const int got = read_exact(link, s.buffer, size, BYTE_WAIT_MS);
    if (got < size) {
        if (aborted()) return;
        xm_report("Timeout data recv, char #%d", got);
        return error_end();
    }
    if (s.crc) {
        std::uint8_t hi = 0, lo = 0;
        if (xm_read_byte(link, BYTE_WAIT_MS / 1000, hi) < 0) {
            if (aborted()) return;
            xm_report("Timeout crc hibyte");
            return error_end();
        }
        if (xm_read_byte(link, BYTE_WAIT_MS / 1000, lo) < 0) {
            if (aborted()) return;
            xm_report("Timeout %s", "crc lobyte");
            return error_end();
        }
        const unsigned computed = crc16(s.buffer, size);
        const unsigned received = (static_cast<unsigned>(hi) << 8) | lo;
        if (computed != received) {
            xm_report("Expected crc %u, got %u", computed, received);
            return error_end();
        }
    } else {
        std::uint8_t sum = 0;
        if (xm_read_byte(link, BYTE_WAIT_MS / 1000, sum) < 0) {
            if (aborted()) return;
            xm_report("Timeout %s", "checksum");
            return error_end();
        }
        const unsigned computed = checksum(s.buffer, size);
        if (computed != sum) {
            xm_report("Expected checksum %u, got %u", computed, static_cast<unsigned>(sum));
            return error_end();
        }
    }

    if (repeat) {
        if (!link.put(ACK)) return line_refused();
        s.timer = true;
        return;
    }
    s.bytes += size;
    ++s.blocks;
    xm_show_progress(false);
    if (std::fwrite(s.buffer, 1, static_cast<std::size_t>(size), s.file) != static_cast<std::size_t>(size)) {
        s.dialog->box("_dos_write() Error!", "XMODEM", ui::MB_OK | ui::MB_ICONEXCLAMATION);
        s.done = -1;
        return;
    }
    if (!link.put(ACK)) {
        line_refused();
        return;
    }
    s.errors = 0;
    ++s.block;
    s.timer = true;
}

int xmodem_receive(Link& link, Progress& dialog, const std::string& path, int flags) {
    xm_reset(link, dialog);
    XmState& s = xm_state;
    s.file = dosfile::open(path, "wb");
    if (!s.file) {
        dialog.box("Unable to Open File!", "XMODEM", ui::MB_OK | ui::MB_ICONEXCLAMATION);
        return XFER_FAILED;
    }
    s.crc = (flags & XMODEM_CRC) != 0;
    link.put(s.crc ? CRC_START : NAK);

    s.block = 1;
    s.bytes = s.blocks = s.errors = s.done = 0;
    s.timer = true;
    run_steps(s.done, s.timer, XRTIMERPROC);
    // A short write at the end (a full disk) is a failed transfer too.
    if (std::fclose(s.file) != 0 && s.done == 1 && link.abort_state() == ABORT_NONE) {
        dialog.box("_dos_write() Error!", "XMODEM", ui::MB_OK | ui::MB_ICONEXCLAMATION);
        s.done = -1;
    }
    s.file = nullptr;

    if (s.done == -1) {
        send_cancel(link);
        return XFER_FAILED;
    }
    if (link.abort_state() == ABORT_CARRIER) {
        carrier_lost_box(dialog);
        return XFER_FAILED;
    }
    if (link.abort_state() == ABORT_USER) {
        if (dialog.has_dialog()) dialog.message("Aborting...");
        drain_input(link);
        send_cancel(link);
        return XFER_ABORTED;
    }
    link.put(ACK);
    return XFER_COMPLETED;
}

}  // namespace xfer
