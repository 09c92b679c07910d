// YMODEM and YMODEM-G: a batch of files, each announced by a header block
// (block 0: name, size, date), sent in XMODEM blocks and ended by EOT; an empty
// header ends the batch. YMODEM has no error limit: a block goes again until
// it succeeds, the user aborts or carrier is lost. YMODEM-G streams and fails
// at the first error.
#include <cstring>

#include "platform/dosfile.h"
#include "platform/ui.h"
#include "xfer/names.h"
#include "xfer/xymodem/xm_line.h"
#include "xfer/xymodem/xymodem.h"

namespace xfer {

using namespace xymodem;

namespace {

constexpr int START_WAIT_S = 60;
constexpr int REPLY_WAIT_S = 15;
constexpr int HEADER_WAIT_S = 10;
constexpr int BLOCKNUM_WAIT_S = 2;
constexpr int DATA_WAIT_MS = 5000;
constexpr int EOT_TRIES = 10;
constexpr int HEADER_PIECE = 64;
constexpr int MESSAGE_KEEP_BLOCKS = 5;

// `ym_state`: one transfer at a time per thread.
struct YmState {
    Link* link = nullptr;
    Progress* dialog = nullptr;
    std::string directory;          // receiver: download directory
    bool g_mode = false;
    bool crc = true;
    std::uint8_t start_char = CRC_START;  // receiver
    std::uint8_t block = 0;         // next block; 0 for the header
    std::string file_name;          // receiver: the path created for the file
    std::FILE* file = nullptr;
    std::int64_t file_size = 0;     // 0 when unknown
    std::int64_t file_date = 0;     // receiver; 0 when absent
    std::int64_t bytes = 0;         // of the current file
    int blocks = 0;                 // good blocks of the current file
    int done = 0;                   // 0 running, 1 finished, -1 failed
    bool end_of_batch = false;      // receiver
    int file_count = 0;             // sender: files finished
    std::string current_path;       // sender: the file being sent, "" after the last
    int block_size = 1024;          // sender
    bool message_shown = false;
    int message_blocks = 0;
    int percent = 0, last_percent = -1;
    std::uint8_t buffer[1024] = {};
    bool timer = false;
    bool peer_cancelled = false;    // the far end sent CAN: nothing more goes out
};
thread_local YmState ym_state;

// `ym_report`: unlike XMODEM's, it counts no error.
template <class... A>
void ym_report(const char* fmt, A... args) {
    YmState& s = ym_state;
    if (s.dialog->has_dialog()) s.dialog->message(format_message(fmt, args...));
    s.message_shown = true;
    s.message_blocks = s.blocks;
}

void ym_show_progress() {
    YmState& s = ym_state;
    Progress& d = *s.dialog;
    if (!d.has_dialog()) return;
    d.bytes(s.bytes);
    if (s.file_size > 0) {
        std::int64_t p = s.bytes * 100 / s.file_size;
        s.percent = static_cast<int>(p > 100 ? 100 : p);
        if (s.percent != s.last_percent && d.dialog_visible()) {
            d.percent(s.percent);
            s.last_percent = s.percent;
        }
    }
    if (s.message_shown && s.blocks > s.message_blocks + MESSAGE_KEEP_BLOCKS) {
        d.message("");
        s.message_shown = false;
    }
}

void carrier_lost_box(Progress& dialog) { dialog.box("Carrier Lost!", "Ymodem", ui::MB_OK | ui::MB_ICONSTOP); }

void close_file() {
    if (ym_state.file) std::fclose(ym_state.file);
    ym_state.file = nullptr;
}

std::string last_component(const std::string& path) {
    const std::size_t at = path.find_last_of(":\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The armed step runs until it ends the transfer; see run_steps in xmodem.cpp.
void run_ym_steps(void (*step)()) {
    YmState& s = ym_state;
    while (s.done == 0) {
        s.link->yield();
        if (!s.timer) {
            s.done = -1;
            break;
        }
        s.timer = false;
        step();
    }
}

// What is left of a wait of `seconds` that began at `since` (skipping stray
// bytes does not start it again).
int seconds_left(Link& link, std::uint32_t since, int seconds) {
    const int gone = static_cast<int>((link.now_ms() - since) / 1000);
    return gone >= seconds ? 0 : seconds - gone;
}

// A write the line refused: an abort the yield now reports, or a failure.
void line_refused() {
    YmState& s = ym_state;
    s.done = s.link->yield() != ABORT_NONE ? 1 : -1;
}

// Sends one block of the given size from ym_state.buffer with the check the
// start character chose. The header goes in 64-byte pieces with a yield after
// each; a data block goes whole.
bool send_block(int size, bool header) {
    YmState& s = ym_state;
    Link& link = *s.link;
    std::uint8_t frame[3 + 1024 + 2];
    const int n = frame_block(frame, size == 1024 ? STX : SOH, s.block, s.buffer, size, s.crc);
    if (!header) return write_yielding(link, frame, n);
    if (!link.write(frame, 3)) return false;
    for (int at = 3; at < 3 + size; at += HEADER_PIECE) {
        if (!link.write(frame + at, HEADER_PIECE)) return false;
        link.yield();
    }
    return link.write(frame + 3 + size, n - 3 - size);
}

}  // namespace

// ---------------------------------------------------------------- receiver --

void YRTIMERPROC() {
    YmState& s = ym_state;
    Link& link = *s.link;
    // Checked first: a streaming sender leaves no quiet moment to notice it in.
    if (link.abort_state() != ABORT_NONE) {
        s.done = 1;
        return;
    }
    auto aborted = [&] {
        if (link.abort_state() == ABORT_NONE) return false;
        s.done = 1;
        return true;
    };
    auto error_end = [&] {
        if (s.g_mode) {
            s.done = -1;
            return;
        }
        if (!xm_purge_send(link, NAK)) return line_refused();
        s.timer = true;
    };

    std::uint8_t c = 0;
    if (xm_read_byte(link, HEADER_WAIT_S, c) < 0) {
        if (aborted()) return;
        ym_report("Timeout during SOH");
        if (!xm_purge_send(link, s.start_char)) return line_refused();
        s.timer = true;
        return;
    }
    if (c == EOT) {
        // With no file open this is a repeated EOT whose ACK was lost.
        const bool sent = link.put(ACK);
        if (s.file) {
            close_file();
            if (s.file_date > 0) dosfile::set_file_time(s.file_name, s.file_date);
        }
        if (!sent) return line_refused();
        s.done = 1;
        return;
    }
    if (c == CAN) {
        // The sender gave up; the file so far is incomplete and goes.
        ym_report("CAN block %u", static_cast<unsigned>(s.block));
        s.done = -1;
        return;
    }
    int size = 0;
    if (c == SOH) {
        size = 128;
    } else if (c == STX) {
        size = 1024;
    } else {
        ym_report("Bad SOH block %u: 0x%X", static_cast<unsigned>(s.block), static_cast<unsigned>(c));
        return error_end();
    }

    std::uint8_t num = 0, cpl = 0;
    if (xm_read_byte(link, BLOCKNUM_WAIT_S, num) < 0) {
        if (aborted()) return;
        ym_report("Timeout block %u during blocknum", static_cast<unsigned>(s.block));
        return error_end();
    }
    // The block before, again (its ACK was lost): answered, not written. In
    // YMODEM-G nothing is answered, so nothing can come twice.
    const bool started = s.block != 0 || s.blocks > 0;
    const bool repeat = !s.g_mode && started && num == static_cast<std::uint8_t>(s.block - 1);
    if (num != s.block && !repeat) {
        ym_report("Expected blocknum %u, got %u", static_cast<unsigned>(s.block), static_cast<unsigned>(num));
        return error_end();
    }
    if (xm_read_byte(link, BLOCKNUM_WAIT_S, cpl) < 0) {
        if (aborted()) return;
        ym_report("Timeout block %u during ~blocknum", static_cast<unsigned>(s.block));
        return error_end();
    }
    if (cpl != static_cast<std::uint8_t>(~num)) {
        ym_report("Expected ~blocknum %u, got %u", static_cast<unsigned>(static_cast<std::uint8_t>(~num)),
                  static_cast<unsigned>(cpl));
        return error_end();
    }
    const int got = read_exact(link, s.buffer, size, DATA_WAIT_MS);
    if (got < size) {
        if (aborted()) return;
        ym_report("Timeout data recv, char #%d", got);
        return error_end();
    }
    std::uint8_t hi = 0, lo = 0;
    if (xm_read_byte(link, DATA_WAIT_MS / 1000, hi) < 0) {
        if (aborted()) return;
        ym_report("Timeout crc hibyte");
        return error_end();
    }
    if (xm_read_byte(link, DATA_WAIT_MS / 1000, lo) < 0) {
        if (aborted()) return;
        ym_report("Timeout %s", "crc lobyte");
        return error_end();
    }
    const unsigned computed = crc16(s.buffer, size);
    const unsigned received = (static_cast<unsigned>(hi) << 8) | lo;
    if (computed != received) {
        ym_report("Expected crc %u, got %u", computed, received);
        return error_end();
    }

    if (repeat) {
        // A repeated header: the sender also waits for the start character.
        if (!link.put(ACK) || (num == 0 && s.blocks == 0 && !link.put(s.start_char))) return line_refused();
        s.timer = true;
        return;
    }

    if (s.block == 0 && s.blocks == 0) {
        if (s.buffer[0] == 0) {
            if (!s.g_mode && !link.put(ACK)) return line_refused();
            s.done = 1;
            s.end_of_batch = true;
            return;
        }
        // Name, NUL, size in decimal, one byte, date in octal. A name without
        // its NUL runs to the end of the block.
        const std::uint8_t* p = s.buffer;
        const std::uint8_t* end = s.buffer + size;
        const std::uint8_t* nul = static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(size)));
        std::string name(reinterpret_cast<const char*>(p), static_cast<std::size_t>((nul ? nul : end) - p));
        std::int64_t fsize = 0, fdate = 0;
        if (nul) {
            const std::uint8_t* q = nul + 1;
            while (q < end && *q >= '0' && *q <= '9' && fsize < (std::int64_t{1} << 50)) fsize = fsize * 10 + (*q++ - '0');
            if (q < end) ++q;
            while (q < end && *q >= '0' && *q <= '7' && fdate < (std::int64_t{1} << 50)) fdate = fdate * 8 + (*q++ - '0');
        }
        s.file_size = fsize;
        s.file_date = fdate;
        s.file_name = download_path(s.directory, name, true);
        if (!s.file_name.empty()) s.file = dosfile::open(s.file_name, "wb");
        if (!s.file) {
            std::string shown = s.file_name.empty() ? download_path("", name, false) : last_component(s.file_name);
            ym_report("Unable to Open %s", shown.c_str());
            s.file_name.clear();
            s.done = -1;
            return;
        }
        if (s.dialog->has_dialog()) {
            s.dialog->file(last_component(s.file_name), s.file_size > 0 ? s.file_size : -1);
            s.dialog->bytes(0);
            s.dialog->message("");
            if (s.file_size > 0) s.dialog->percent(0);
        }
        if ((!s.g_mode && !link.put(ACK)) || !link.put(s.start_char)) return line_refused();
        ++s.block;
        s.timer = true;
        return;
    }

    // A data block: written whole, but never past the size the header gave.
    int keep = size;
    if (s.file_size > 0 && s.bytes + keep > s.file_size) keep = static_cast<int>(s.file_size - s.bytes);
    if (keep > 0 && std::fwrite(s.buffer, 1, static_cast<std::size_t>(keep), s.file) != static_cast<std::size_t>(keep)) {
        ym_report("Error writing to %s", last_component(s.file_name).c_str());
        s.done = -1;
        return;
    }
    s.bytes += keep;
    ++s.blocks;
    ym_show_progress();
    if (!s.g_mode && !link.put(ACK)) {
        line_refused();
        return;
    }
    ++s.block;
    s.timer = true;
}

int ymodem_receive(Link& link, Progress& dialog, const std::string& dir, bool ymodem_g) {
    YmState& s = ym_state;
    s = YmState{};
    s.link = &link;
    s.dialog = &dialog;
    s.directory = dir;
    s.g_mode = ymodem_g;
    s.crc = true;
    s.start_char = ymodem_g ? G_START : CRC_START;

    do {
        s.block = 0;
        s.file = nullptr;
        s.file_name.clear();
        s.file_size = s.file_date = s.bytes = 0;
        s.blocks = 0;
        s.done = 0;
        s.last_percent = -1;
        s.timer = true;
        if (link.put(s.start_char))
            run_ym_steps(YRTIMERPROC);
        else
            line_refused();
        if (s.file) {
            // The file did not end with EOT: what arrived is not the file.
            close_file();
            dosfile::remove(s.file_name);
        }
    } while (!s.end_of_batch && s.done != -1 && link.abort_state() == ABORT_NONE);

    if (s.done == -1) {
        send_cancel(link);
        return XFER_FAILED;
    }
    if (link.abort_state() == ABORT_CARRIER) {
        carrier_lost_box(dialog);
        return XFER_ABORTED;
    }
    if (link.abort_state() == ABORT_USER) {
        // A streaming sender never falls quiet until it is told to stop.
        if (s.g_mode) send_cancel(link);
        if (dialog.has_dialog()) dialog.message("Aborting...");
        drain_input(link);
        if (!s.g_mode) send_cancel(link);
        return XFER_ABORTED;
    }
    return XFER_COMPLETED;
}

// ------------------------------------------------------------------ sender --

void YSTIMERPROC() {
    YmState& s = ym_state;
    Link& link = *s.link;
    const int n = xm_read_block(s.file, s.buffer, s.block_size);
    if (n < 0) {
        close_file();
        s.done = -1;  // an unreadable file is not a sent one
        return;
    }
    if (n == 0) {
        close_file();
        ++s.file_count;
        for (int tries = 0; tries < EOT_TRIES; ++tries) {
            if (!link.put(EOT)) return line_refused();
            std::uint8_t c = 0;
            if (xm_read_byte(link, REPLY_WAIT_S, c) > 0) {
                if (c == ACK) {
                    s.done = 1;
                    return;
                }
                if (c == CAN) {
                    ym_report("CAN during EOT");
                    s.peer_cancelled = true;
                    s.done = -1;
                    return;
                }
                ym_report("Non-ACK during EOT: 0x%X", static_cast<unsigned>(c));
            } else {
                if (link.abort_state() != ABORT_NONE) {
                    s.done = 1;
                    return;
                }
                ym_report("Timeout during EOT");
            }
        }
        ym_report("No ACK on EOT!");
        s.done = -1;
        return;
    }

    const int size = n > 128 ? 1024 : 128;
    if (n < size) std::memset(s.buffer + n, 0, static_cast<std::size_t>(size - n));
    for (;;) {
        if (link.abort_state() != ABORT_NONE) {
            s.done = 1;
            return;
        }
        if (!send_block(size, false)) return line_refused();
        if (s.g_mode && link.pending() == 0) break;
        std::uint8_t c = 0;
        if (xm_read_byte(link, REPLY_WAIT_S, c) > 0) {
            // A receiver that cancels is heard in YMODEM-G too.
            if (c == CAN) {
                ym_report("CAN after block %u", static_cast<unsigned>(s.block));
                s.peer_cancelled = true;
                s.done = -1;
                return;
            }
            if (c == ACK || s.g_mode) break;
            ym_report("Non-ACK after block %u: 0x%X", static_cast<unsigned>(s.block), static_cast<unsigned>(c));
        } else {
            if (link.abort_state() != ABORT_NONE) {
                s.done = 1;
                return;
            }
            ym_report("Timeout after block %u", static_cast<unsigned>(s.block));
        }
    }
    ++s.blocks;
    s.bytes += n;
    ym_show_progress();
    ++s.block;
    s.timer = true;
}

int ymodem_send(Link& link, Progress& dialog, const std::string& file_list_path, bool use_file_list,
                int block_size) {
    YmState& s = ym_state;
    s = YmState{};
    s.link = &link;
    s.dialog = &dialog;
    s.block_size = block_size == 1024 ? 1024 : 128;
    s.g_mode = false;
    s.crc = true;

    auto cancel_with = [&](int result) {
        close_file();
        send_cancel(link);
        return result;
    };

    bool first = true;
    for (;;) {
        // The start character: the first file's, or the next file's after EOT.
        std::uint8_t c = 0;
        const std::uint32_t waiting_since = link.now_ms();
        for (;;) {
            if (xm_read_byte(link, seconds_left(link, waiting_since, START_WAIT_S), c) < 0) {
                if (link.abort_state() != ABORT_NONE) return cancel_with(XFER_ABORTED);
                ym_report("Missing startup character!");
                return cancel_with(XFER_FAILED);
            }
            // A second ACK of the last EOT is not the next start.
            if (!first && c == ACK) continue;
            break;
        }
        if (c == G_START) {
            s.g_mode = true;
            s.crc = true;
        } else if (c == CRC_START) {
            s.crc = true;
        } else if (c == NAK) {
            s.crc = false;
        } else {
            ym_report("Invalid startup character!");
            return cancel_with(XFER_FAILED);
        }
        drain_input(link);

        if (first) {
            s.current_path = use_file_list ? fl_getfirst(&dialog, file_list_path) : match_first(file_list_path);
            if (s.current_path.empty()) {
                if (use_file_list)
                    ym_report("Unable to process '%s'", file_list_path.c_str());
                else
                    ym_report("No Files Found Matching '%s'", file_list_path.c_str());
                return cancel_with(XFER_FAILED);
            }
            first = false;
        } else {
            const int more = use_file_list ? fl_getnext(&dialog, s.current_path) : match_next(s.current_path);
            if (!more) s.current_path.clear();
        }

        // The header: the file's, or the empty one that ends the batch.
        s.bytes = 0;
        s.blocks = 0;
        s.block = 0;
        s.file_size = 0;
        s.last_percent = -1;
        std::memset(s.buffer, 0, sizeof s.buffer);
        int header_size = 128;
        const bool end_of_batch = s.current_path.empty();
        if (!end_of_batch) {
            s.file = dosfile::open(s.current_path, "rb");
            if (!s.file) {
                ym_report("Unable to Open '%s'", s.current_path.c_str());
                return cancel_with(XFER_FAILED);
            }
            const auto size = dosfile::file_size(s.current_path);
            const auto date = dosfile::file_time(s.current_path);
            s.file_size = size.value_or(0);
            if (dialog.has_dialog()) {
                dialog.file(s.current_path, size ? *size : -1);
                dialog.bytes(0);
                dialog.message("");
                dialog.percent(0);
            }
            const std::string name = last_component(s.current_path);
            std::string text = name.substr(0, 512);
            text.push_back('\0');
            if (size && date) text += format_message("%ld %lo", static_cast<long>(*size), static_cast<unsigned long>(*date));
            if (text.size() > sizeof s.buffer) text.resize(sizeof s.buffer);
            std::memcpy(s.buffer, text.data(), text.size());
            std::size_t used = text.size();
            while (used > 0 && s.buffer[used - 1] == 0) --used;
            header_size = used <= 128 ? 128 : 1024;
        }

        std::uint8_t early_start = 0;  // YMODEM-G: the start character came with the header's answer
        for (;;) {
            if (link.abort_state() != ABORT_NONE) return cancel_with(XFER_ABORTED);
            if (!send_block(header_size, true)) {
                line_refused();
                break;
            }
            if (s.g_mode) {
                // Nothing answers a header in YMODEM-G but the start character
                // for the data: it must not be taken for an answer and lost.
                if (link.pending() == 0) break;
                link.read(&c, 1);
                if (c == CAN) {
                    ym_report("CAN after block %u", 0u);
                    close_file();
                    return XFER_FAILED;
                }
                if (c == G_START || c == CRC_START || c == NAK) early_start = c;
                break;
            }
            if (xm_read_byte(link, REPLY_WAIT_S, c) > 0) {
                if (c == ACK) break;
                if (c == CAN) {
                    ym_report("CAN after block %u", 0u);
                    close_file();
                    return XFER_FAILED;
                }
                ym_report("Non-ACK after block %u: 0x%X", 0u, static_cast<unsigned>(c));
            } else {
                if (link.abort_state() != ABORT_NONE) return cancel_with(XFER_ABORTED);
                ym_report("Timeout after block %u", 0u);
            }
        }
        if (s.done != 0 || end_of_batch) break;

        // The start character for the data.
        c = early_start;
        const std::uint32_t data_since = link.now_ms();
        while (c == 0) {
            if (xm_read_byte(link, seconds_left(link, data_since, START_WAIT_S), c) < 0) {
                c = 0;
                break;
            }
            // Only the start characters count; a stray byte (a repeated ACK)
            // must not switch the check.
            if (c != G_START && c != CRC_START && c != NAK) c = 0;
        }
        if (c == 0) {
            if (link.abort_state() != ABORT_NONE) break;
            ym_report("Missing or invalid startup character!");
            return cancel_with(XFER_FAILED);
        }
        if (c == G_START) {
            s.g_mode = true;
            s.crc = true;
        } else if (c == CRC_START) {
            s.crc = true;
        } else {
            s.crc = false;
        }

        s.block = 1;
        s.done = 0;
        s.timer = true;
        run_ym_steps(YSTIMERPROC);
        if (link.abort_state() != ABORT_NONE || s.done == -1) break;
        s.done = 0;
    }

    close_file();
    if (s.peer_cancelled) return XFER_FAILED;
    if (s.done == -1) {
        send_cancel(link);
        return XFER_FAILED;
    }
    if (link.abort_state() == ABORT_CARRIER) {
        carrier_lost_box(dialog);
        return XFER_ABORTED;
    }
    if (link.abort_state() == ABORT_USER) {
        send_cancel(link);
        return XFER_ABORTED;
    }
    return XFER_COMPLETED;
}

}  // namespace xfer
