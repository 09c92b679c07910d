#include "xfer/kermit/transaction.h"

#include <cstdio>
#include <ctime>

#include "platform/dosfile.h"
#include "platform/ui.h"
#include "xfer/kermit/kermit.h"
#include "xfer/kermit/packet.h"
#include "xfer/link.h"
#include "xfer/names.h"

namespace xfer {

namespace {

constexpr const char* CAPTION = "Kermit";
constexpr int MAX_TRIES = 10;  // a packet goes out at most MAX_TRIES + 1 times

// Next states that end the loop.
constexpr char DONE_OK = '1';
constexpr char DONE_FAIL = '0';

// What a transaction keeps besides the link record.
struct Transaction {
    int code = 0;
    bool finish = false;     // tell the server to finish afterwards
    bool window = false;     // a dialog shows progress
    std::string dir;
    bool from_list = false;
    std::string current;     // the file being sent
    std::string target;      // the file being received
    int packets = 0;         // data packets of the current file
    std::int64_t file_size = 0;
    int last_percent = 0;
    bool message_shown = false;
    int message_mark = 0;
    std::string message;     // `kerm_message`
    KermAttrs attrs;
    std::string field;       // the data field being sent
    std::string rx;          // the data field of the packet last read
};
thread_local Transaction tx;

KermLink& K() { return kerm_link(); }
Link& L() { return *kerm_link().link; }
Progress& P() { return *kerm_link().progress; }

std::string fill(const char* format, const std::string& arg) {
    std::string out = format;
    std::size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, arg);
    return out;
}

int box(const std::string& text, const std::string& caption, int icon) {
    return P().box(text, caption, ui::MB_OK | icon);
}

void show_message(const std::string& text) {
    if (tx.window) P().message(text);
}

// `kerm_abort_message`: shows the message and sends it to the peer.
void abort_message(bool show = true) {
    if (show) show_message(tx.message);
    tx.message_shown = true;
    tx.message_mark = tx.packets;
    kerm_send_packet('E', K().seq, kerm_encode_text(tx.message));
}

void set_message(const std::string& text) { tx.message = text.substr(0, 80); }

// `kerm_peer_error`: the peer's text is shown and sent back.
void peer_error(const std::string& field) {
    set_message(kerm_decode_text(field));
    abort_message();
}

void close_file() {
    if (K().file) {
        std::fclose(K().file);
        K().file = nullptr;
    }
}

int prev_seq(int seq) { return (seq + 63) % 64; }

// Counts one entry into a state; false when the state has been tried too often.
bool enter_state() {
    if (K().retries > MAX_TRIES) return false;
    ++K().retries;
    return true;
}

void advance() {
    K().seq = (K().seq + 1) % 64;
    K().retries = 0;
}

// After a data packet has gone through: the counts, the bar, and a message
// that has been shown long enough.
void data_progress(bool sending) {
    ++tx.packets;
    if (!tx.window) return;
    P().bytes(K().bytes);
    if (sending && tx.file_size > 0 && P().dialog_visible()) {
        std::int64_t pct = K().bytes * 100 / tx.file_size;
        int p = static_cast<int>(pct < 0 ? 0 : pct > 100 ? 100 : pct);
        if (p != tx.last_percent) {
            P().percent(p);
            tx.last_percent = p;
        }
    }
    if (tx.message_shown && tx.packets - tx.message_mark > 5) {
        P().message("");
        tx.message_shown = false;
    }
}

// --------------------------------------------------------------- sending --

enum Reply { REPLY_OK, REPLY_RESEND, REPLY_ERROR };

// Waits for the answer to the packet just sent in `state`.
Reply await_reply(char state) {
    int len = 0, rseq = 0;
    int type = kerm_read_packet(len, rseq, tx.rx);
    switch (type) {
    case 'Y': return rseq == K().seq ? REPLY_OK : REPLY_RESEND;
    case 'N':
        // A request for the next packet is as good as an acknowledgement.
        if (state != 'S' && prev_seq(rseq) == K().seq) return REPLY_OK;
        return REPLY_RESEND;
    case 0: return REPLY_RESEND;
    case 'E': peer_error(tx.rx); return REPLY_ERROR;
    default: return REPLY_ERROR;
    }
}

// The first data field of a file: D, Z for an empty file, or E when nothing
// could be read.
char first_field() {
    if (kerm_encode_data(tx.field) >= 0) return 'D';
    if (K().read_error) {
        box("File I/O Error!", CAPTION, ui::MB_ICONEXCLAMATION);
        return 'E';
    }
    return 'Z';
}

std::string base_name(const std::string& path) {
    std::size_t at = path.find_last_of("/\\:");
    return at == std::string::npos ? path : path.substr(at + 1);
}

char send_step(char state) {
    KermLink& k = K();
    switch (state) {
    case 'S': {
        if (!enter_state()) return 'E';
        kerm_drain_input();
        kerm_send_packet('S', k.seq, kerm_local_params());
        Reply r = await_reply('S');
        if (r == REPLY_ERROR) return 'E';
        if (r == REPLY_RESEND) return 'S';
        kerm_peer_params(reinterpret_cast<const std::uint8_t*>(tx.rx.data()), static_cast<int>(tx.rx.size()));
        if (k.hibit_prefix == 0) k.hibit_prefix = '&';
        k.check_used = k.check_wanted;
        advance();
        return 'F';
    }
    case 'F': {
        if (!enter_state()) return 'E';
        if (!k.file) {
            k.file = dosfile::open(tx.current, "rb");
            if (!k.file) {
                box(fill("Unable to Open '%s'", tx.current), CAPTION, ui::MB_ICONSTOP);
                return 'E';
            }
        }
        tx.file_size = dosfile::file_size(tx.current).value_or(0);
        if (tx.window) {
            P().file(tx.current, tx.file_size);
            P().message("");
            P().percent(0);
        }
        tx.packets = 0;
        tx.message_mark = 0;
        tx.last_percent = 0;
        k.bytes = 0;
        k.at_eof = false;
        k.held_flag = false;
        k.read_error = false;
        k.lf_pending = false;
        k.last_read = -1;
        kerm_send_packet('F', k.seq, kerm_encode_text(base_name(tx.current)));
        Reply r = await_reply('F');
        if (r == REPLY_ERROR) return 'E';
        if (r == REPLY_RESEND) return 'F';
        advance();
        return k.attr_on ? 'A' : first_field();
    }
    case 'A': {
        if (!enter_state()) return 'E';
        kerm_send_packet('A', k.seq, kerm_build_attrs(k.binary != 0, tx.file_size, kerm_file_date(tx.current)));
        Reply r = await_reply('A');
        if (r == REPLY_ERROR) return 'E';
        if (r == REPLY_RESEND) return 'A';
        advance();
        return first_field();
    }
    case 'D': {
        if (!enter_state()) return 'E';
        kerm_send_packet('D', k.seq, tx.field);
        Reply r = await_reply('D');
        if (r == REPLY_ERROR) return 'E';
        if (r == REPLY_RESEND) return 'D';
        advance();
        data_progress(true);
        if (kerm_encode_data(tx.field) >= 0) return 'D';
        if (k.read_error) {
            // What was read so far must not pass for the whole file.
            box("File I/O Error!", CAPTION, ui::MB_ICONEXCLAMATION);
            return 'E';
        }
        return 'Z';
    }
    case 'Z': {
        if (!enter_state()) return 'E';
        kerm_send_packet('Z', k.seq, std::string_view());
        Reply r = await_reply('Z');
        if (r == REPLY_ERROR) return 'E';
        if (r == REPLY_RESEND) return 'Z';
        advance();
        close_file();
        bool more = tx.from_list ? fl_getnext(&P(), tx.current) == 1 : match_next(tx.current) == 1;
        return more ? 'F' : 'B';
    }
    case 'B': {
        if (!enter_state()) return 'E';
        kerm_send_packet('B', k.seq, std::string_view());
        Reply r = await_reply('B');
        if (r == REPLY_ERROR) return 'E';
        if (r == REPLY_RESEND) return 'B';
        advance();
        return 'C';
    }
    case 'C':
        if (tx.finish) {
            L().pause(8 * 250);
            kerm_finish();
        }
        return DONE_OK;
    default:  // 'E'
        set_message("Aborted");
        abort_message();
        close_file();
        return DONE_FAIL;
    }
}

// ------------------------------------------------------------- receiving --

void reply(int type, int seq, std::string_view data = std::string_view()) { kerm_send_packet(type, seq, data); }

// Opens the file a received "F" packet names; false (after telling the user)
// when it cannot be made.
bool open_target(const std::string& sent_name) {
    const std::string wanted = download_path(tx.dir, sent_name, false);
    std::string path = download_path(tx.dir, sent_name, true);
    if (path.empty()) {
        P().beep();
        box("Unable to formulate unique filename!", wanted, ui::MB_ICONEXCLAMATION);
        return false;
    }
    K().file = std::fopen(path.c_str(), "wb");
    if (!K().file) {
        P().beep();
        box(fill("Unable to Open '%s'", path), CAPTION, ui::MB_ICONEXCLAMATION);
        return false;
    }
    tx.target = path;
    return true;
}

// A repeated packet (the peer missed the acknowledgement): acknowledged
// again while the repeats stay within bounds.
char repeat_ack(char stay, int rseq, std::string_view data = std::string_view()) {
    if (K().prev_retries > MAX_TRIES) return 'E';
    ++K().prev_retries;
    reply('Y', rseq, data);
    K().retries = 0;
    return stay;
}

void set_received_date() {
    if (auto t = kerm_attr_time(tx.attrs.date)) dosfile::set_file_time(tx.target, *t);
}

char receive_step(char state) {
    KermLink& k = K();
    int len = 0, rseq = 0;
    switch (state) {
    case 'R': {
        if (!enter_state()) return 'E';
        int type = kerm_read_packet(len, rseq, tx.rx);
        if (type == 'S') {
            kerm_peer_params(reinterpret_cast<const std::uint8_t*>(tx.rx.data()), len);
            reply('Y', rseq, kerm_local_params());
            k.check_used = k.check_wanted;
            k.prev_retries = k.retries;
            k.retries = 0;
            k.seq = (rseq + 1) % 64;
            return 'F';
        }
        if (type == 0) {
            reply('N', k.seq);
            return 'R';
        }
        if (type == 'E') peer_error(tx.rx);
        return 'E';
    }
    case 'F': {
        if (!enter_state()) return 'E';
        int type = kerm_read_packet(len, rseq, tx.rx);
        switch (type) {
        case 'S': {
            if (rseq != prev_seq(k.seq)) return 'E';
            // The answer to a Send-Init goes with the type-1 check.
            const int used = k.check_used;
            k.check_used = 1;
            char next = repeat_ack('F', rseq, kerm_local_params());
            k.check_used = used;
            return next;
        }
        case 'Z':
            if (rseq != prev_seq(k.seq)) return 'E';
            return repeat_ack('F', rseq);
        case 'F': {
            if (rseq != k.seq) return 'E';
            if (!open_target(kerm_decode_text(tx.rx))) return 'E';
            if (tx.window) {
                P().file(base_name(tx.target), -1);
                P().bytes(0);
                P().message("");
            }
            reply('Y', k.seq);
            k.prev_retries = k.retries;
            tx.packets = 0;
            k.bytes = 0;
            tx.attrs = KermAttrs();
            advance();
            return 'A';
        }
        case 'B':
            if (rseq != k.seq) return 'E';
            reply('Y', k.seq);
            return 'C';
        case 'E': peer_error(tx.rx); return 'E';
        case 0: reply('N', k.seq); return 'F';
        default: return 'E';
        }
    }
    case 'A':
    case 'D': {
        if (!enter_state()) return 'E';
        int type = kerm_read_packet(len, rseq, tx.rx);
        switch (type) {
        case 'A':
        case 'D':
            if (rseq == k.seq) {
                if (type == 'A') {
                    reply('Y', k.seq);
                    tx.attrs = kerm_parse_attrs(tx.rx);
                    if (!tx.attrs.type.empty()) {
                        if (tx.attrs.type[0] == 'B') k.binary = 1;
                        else if (tx.attrs.type[0] == 'A') k.binary = 0;
                        if (tx.window) P().file_mode(k.binary != 0);
                    }
                } else {
                    if (!kerm_decode_data(reinterpret_cast<const std::uint8_t*>(tx.rx.data()), len)) {
                        box("File I/O Error!", CAPTION, ui::MB_ICONEXCLAMATION);
                        return 'E';
                    }
                    reply('Y', k.seq);
                    data_progress(false);
                }
                k.prev_retries = k.retries;
                advance();
                return 'D';
            }
            if (rseq == prev_seq(k.seq)) return repeat_ack('D', rseq);
            return 'E';
        case 'Z': {
            if (rseq != k.seq) return 'E';
            reply('Y', k.seq);
            advance();
            close_file();
            // The date goes on once the file is closed: closing would set it anew.
            if (k.attr_on) set_received_date();
            if (!tx.rx.empty() && tx.rx[0] == 'D') dosfile::remove(tx.target);
            tx.target.clear();
            return 'F';
        }
        case 'F':
            if (rseq != prev_seq(k.seq)) return 'E';
            return repeat_ack('D', rseq);
        case 'E': peer_error(tx.rx); return 'E';
        case 0: reply('N', k.seq); return 'D';
        default: return 'E';
        }
    }
    case 'C':
        if ((tx.code == KERM_GET_TEXT || tx.code == KERM_GET_BINARY) && tx.finish) {
            L().pause(8 * 250);
            kerm_finish();
        }
        return DONE_OK;
    default:  // 'E'
        set_message("Aborted");
        abort_message();
        close_file();
        return DONE_FAIL;
    }
}

// The end of a transaction the user or the line cut short.
int aborted(bool sending) {
    close_file();
    if (L().abort_state() == ABORT_CARRIER) {
        box("Carrier Lost!", CAPTION, ui::MB_ICONSTOP);
        return XFER_ABORTED;
    }
    if (!sending) show_message("Aborting...");
    kerm_drain_input();
    set_message("Aborted by User");
    // The sending side no longer shows it: its dialog is on its way out.
    abort_message(!sending);
    return XFER_ABORTED;
}

int run(bool sending) {
    KermLink& k = K();
    for (;;) {
        char next = sending ? send_step(k.state) : receive_step(k.state);
        if (next == DONE_OK) return XFER_COMPLETED;
        if (next == DONE_FAIL) return XFER_FAILED;
        k.state = next;
        if (L().yield() != ABORT_NONE) return aborted(sending);
    }
}

int send_files(const std::string& first) {
    tx.current = first;
    KermLink& k = K();
    k.state = 'S';
    k.seq = 0;
    k.retries = 0;
    tx.message_shown = false;
    return run(true);
}

int receive_files(const std::string& remote_spec) {
    KermLink& k = K();
    k.state = 'R';
    k.seq = 0;
    k.retries = 0;
    tx.target.clear();
    if (!remote_spec.empty()) {
        kerm_drain_input();
        kerm_send_packet('R', k.seq, kerm_encode_text(remote_spec));
    }
    return run(false);
}

int two_digits(const std::string& s, std::size_t at, std::size_t count) {
    int v = 0;
    for (std::size_t i = at; i < at + count && i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') break;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

}  // namespace

// ------------------------------------------------------------- attributes --

std::string kerm_build_attrs(bool binary, std::int64_t size, const std::string& date) {
    std::string a;
    auto add = [&](char tag, const std::string& value) {
        a += tag;
        a += static_cast<char>(tochar(static_cast<int>(value.size())));
        a += value;
    };
    add('.', "U1");
    add('"', binary ? "B8" : "AMJ");
    if (size >= 0) {
        if (!date.empty()) add('#', date);
        add('!', std::to_string((size + 1023) / 1024));
        add('1', std::to_string(size));
    }
    return a;
}

KermAttrs kerm_parse_attrs(const std::string& field) {
    KermAttrs at;
    std::size_t i = 0;
    while (i + 1 < field.size()) {
        const char tag = field[i];
        const int n = unchar(static_cast<unsigned char>(field[i + 1]));
        if (n < 0) break;
        const std::string value = field.substr(i + 2, static_cast<std::size_t>(n));
        auto keep = [&](std::string& into, std::size_t limit) { into = value.substr(0, limit); };
        switch (tag) {
        case '!': keep(at.length_k, 100); break;
        case '"': keep(at.type, 10); break;
        case '#': keep(at.date, 24); break;
        case '*': keep(at.encoding, 10); break;
        case '+': keep(at.disposition, 100); break;
        case '.': keep(at.system_id, 10); break;
        case '0': keep(at.system_params, 512); break;
        case '1': keep(at.exact_size, 100); break;
        default: break;
        }
        i += 2 + static_cast<std::size_t>(n);
    }
    return at;
}

std::string kerm_file_date(const std::string& path) {
    auto t = dosfile::file_time(path);
    if (!t) return {};
    std::time_t tt = static_cast<std::time_t>(*t);
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return {};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::optional<std::int64_t> kerm_attr_time(const std::string& date) {
    const std::size_t len = date.size();
    if (len < 1) return std::nullopt;
    std::size_t ydigits = 2;
    if (len == 8) {
        ydigits = 4;
    } else if (len > 8) {
        std::size_t run = 0;
        while (run < len && run < 9 && static_cast<unsigned char>(date[run]) > ' ') ++run;
        ydigits = run > 6 ? 4 : 2;
    }
    const int y = two_digits(date, 0, ydigits);
    const int month = two_digits(date, ydigits, 2);
    const int day = two_digits(date, ydigits + 2, 2);
    // Dates are kept as DOS keeps them: years from 1980 and seconds in
    // two-second steps. A two-digit year below 80 is one of this century.
    int year_field;
    if (ydigits == 4)
        year_field = y < 1980 ? 0 : y - 1980;
    else
        year_field = y < 80 ? y + 20 : y - 80;
    int hour = 0, minute = 0, second = 0;
    if (len > 8) {
        hour = two_digits(date, ydigits + 5, 2);
        minute = two_digits(date, ydigits + 8, 2);
        second = ydigits + 11 < len ? two_digits(date, ydigits + 11, 2) : 0;
    }
    // What DOS could not hold leaves the file's own time alone.
    if (year_field > 127 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = 1980 + year_field - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second / 2 * 2;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

int kerm_finish() {
    KermLink& k = kerm_link();
    // A server takes every command as a new transaction: numbered from 0 and
    // with the type-1 check, whatever the transfer before it agreed on.
    k.seq = 0;
    k.check_used = 1;
    kerm_send_packet('G', k.seq, std::string_view("F"));
    int len = 0, rseq = 0;
    std::string data;
    int type = kerm_read_packet(len, rseq, data);
    return type == 'Y' && rseq == k.seq ? 1 : 0;
}

// ------------------------------------------------------------------ entry --

int kerm_transaction(Link& link, Progress& progress, int mode, const std::string& dir, const std::string& spec,
                     bool from_list, const KermitParams& params) {
    kerm_reset(link, progress, params);
    tx = Transaction();
    tx.code = mode & 15;
    tx.finish = (mode & KERM_AND_FINISH) != 0;
    tx.window = progress.has_dialog();
    tx.dir = dir;
    tx.from_list = from_list;
    KermLink& k = kerm_link();
    if (tx.code == KERM_SEND_BINARY || tx.code == KERM_RECEIVE_BINARY || tx.code == KERM_GET_BINARY) k.binary = 1;

    int result = XFER_FAILED;
    switch (tx.code) {
    case KERM_SEND_TEXT:
    case KERM_SEND_BINARY: {
        std::string first = from_list ? fl_getfirst(&progress, spec) : match_first(spec);
        if (first.empty()) {
            if (tx.window)
                box(fill(from_list ? "Unable to process '%s'" : "No Files Found Matching '%s'", spec), CAPTION,
                    ui::MB_ICONEXCLAMATION);
            return XFER_FAILED;
        }
        result = send_files(first);
        break;
    }
    case KERM_RECEIVE_TEXT:
    case KERM_RECEIVE_BINARY: result = receive_files(std::string()); break;
    case KERM_GET_TEXT:
    case KERM_GET_BINARY: result = receive_files(spec); break;
    case KERM_FINISH:
        k.seq = 0;
        result = kerm_finish();
        break;
    default: break;
    }
    close_file();
    // The last answer (to an end of transmission, say) may still sit in the
    // transmit queue: the peer must have it before the line is handed back.
    link.drain_output(1000);
    return result;
}

void kerm_cancel_notice(Link& link, const KermitParams& params) {
    static thread_local NullProgress quiet;
    kerm_reset(link, quiet, params);
    tx = Transaction();
    kerm_link().seq = 0;
    set_message("Cancelled by user");
    kerm_send_packet('E', 0, kerm_encode_text(tx.message));
    link.drain_output(1000);
}

}  // namespace xfer
