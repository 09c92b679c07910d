// The ZMODEM sender: offers each file, streams it as one long frame of
// ZCRCG subpackets (no transmit window) and resynchronises on ZRPOS.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dosfile.h"
#include "platform/ui.h"
#include "xfer/names.h"
#include "xfer/zmodem/zframe.h"
#include "xfer/zmodem/zmodem.h"

namespace xfer {

namespace {

using namespace zmodem;

constexpr int NAK = 0x15;
constexpr int BUFFER_SIZE = 1024;

// A file that could not be read: handled like an abort.
struct ReadFailed {};

class Sender {
public:
    Sender(Link& link, Progress& progress) : z_(link, progress, Side::sender), link_(link), progress_(progress) {}
    ~Sender() { close_file(); }

    int zsend_files(const std::string& file_list_path, bool use_file_list);

private:
    // Walks the names of the pattern or list; `fn` returns false to stop.
    template <class Fn>
    void walk(Fn fn);
    void zcount_files();
    int send_all();
    int zsend_file(const std::string& path);
    int zwait_receiver();
    bool zrinit_exchange();
    int zoffer_file(int length);
    int zstream_file();
    int zresync(bool ack_ok);
    int drain_reverse(int result);
    void zfinish_batch();
    bool zsend_command(const std::string& text);

    void seek(std::uint32_t pos);
    void close_file();
    void show_position();
    void send_header(int type, std::uint32_t pos, bool hex);

    ZmLink z_;
    Link& link_;
    Progress& progress_;
    std::string names_;
    bool from_list_ = false;

    int block_len_ = 128;
    int rx_buf_len_ = 16384;
    int rx_flags_ = 0;
    bool want_crc32_ = true;
    std::uint32_t tx_pos_ = 0;
    std::uint32_t acked_pos_ = 0;
    std::uint32_t last_sync_ = 0;
    std::uint32_t last_read_pos_ = 0;
    int last_read_len_ = -1;
    bool reuse_buffer_ = false;
    int same_sync_ = 0;
    int junk_ = 0;
    long files_left_ = 0;
    std::int64_t bytes_left_ = 0;
    int files_opened_ = 0;
    std::uint32_t file_size_ = 0;
    int last_percent_ = 0;
    int since_message_ = 0;  // subpackets since a frame error was shown
    std::FILE* file_ = nullptr;
    std::uint8_t buf_[BUFFER_SIZE + 1] = {};
};

template <class Fn>
void Sender::walk(Fn fn) {
    std::string name = from_list_ ? fl_getfirst(&progress_, names_) : match_first(names_);
    bool more = !name.empty();
    while (more) {
        if (!name.empty() && !fn(name)) return;
        more = from_list_ ? fl_getnext(&progress_, name) != 0 : match_next(name) != 0;
    }
}

void Sender::zcount_files() {
    walk([&](const std::string& path) {
        if (auto size = dosfile::file_size(path)) {
            ++files_left_;
            bytes_left_ += *size;
        }
        return true;
    });
}

void Sender::send_header(int type, std::uint32_t pos, bool hex) {
    Header hdr;
    stohdr(pos, hdr);
    if (hex) z_.zshhdr(type, hdr);
    else z_.zsbhdr(type, hdr);
}

void Sender::close_file() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void Sender::seek(std::uint32_t pos) {
    if (file_) std::fseek(file_, static_cast<long>(pos), SEEK_SET);
}

int Sender::zsend_files(const std::string& file_list_path, bool use_file_list) {
    names_ = file_list_path;
    from_list_ = use_file_list;
    z_.rx_timeout = 600;
    z_.zport_mode(true);

    zcount_files();
    if (files_left_ == 0) {
        z_.zcancel();
        z_.zport_mode(false);
        progress_.box("No Files Found Matching '" + file_list_path + "'", "zput", ui::MB_OK | ui::MB_ICONEXCLAMATION);
        return XFER_FAILED;
    }

    try {
        send_header(ZRQINIT, 0, true);
        int r = send_all();
        if (r == -1) {
            z_.zcancel();
            z_.zport_mode(false);
            return XFER_FAILED;
        }
        z_.zport_mode(false);
        // Nothing could be opened: the receiver was told, but no file moved.
        return files_opened_ > 0 ? XFER_COMPLETED : XFER_FAILED;
    } catch (const Aborted&) {
    } catch (const ReadFailed&) {
    }
    if (link_.abort_state() == ABORT_CARRIER) {
        progress_.box("Carrier Lost!", "Zmodem", ui::MB_OK | ui::MB_ICONSTOP);
    } else {
        progress_.message("Aborting...");
        z_.zcancel();
    }
    close_file();
    z_.zport_mode(false);
    return XFER_ABORTED;
}

int Sender::send_all() {
    int result = 0;
    walk([&](const std::string& path) {
        if (zsend_file(path) == -1) {
            result = -1;
            return false;
        }
        return true;
    });
    if (result == -1) return -1;
    if (files_opened_ > 0) {
        if (z_.header_seen) zfinish_batch();
        return 0;
    }
    z_.zshow_error("Unable to open any requested files!");
    if (zwait_receiver() != 0) z_.zcancel();
    if (z_.header_seen) {
        if (!zsend_command("echo \"sz: Can't open any requested files\"")) z_.zcancel();
    }
    return 0;
}

int Sender::zsend_file(const std::string& path) {
    file_ = dosfile::open(path, "rb");
    if (!file_) return 0;  // skipped without a word
    ++files_opened_;
    last_read_pos_ = 0;
    last_read_len_ = -1;
    reuse_buffer_ = false;
    z_.message_shown = false;
    last_percent_ = 0;
    file_size_ = 0;

    if (!z_.header_seen && zwait_receiver() != 0) {
        close_file();
        return -1;
    }

    // The offer: name (no directory, lower case), NUL, information, NUL.
    std::size_t cut = path.find_last_of(":\\/");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    char info[128] = "";
    auto size = dosfile::file_size(path);
    auto mtime = dosfile::file_time(path);
    if (size && mtime)
        std::snprintf(info, sizeof info, "%lu %lo %o 0 %ld %lld", static_cast<unsigned long>(*size),
                      static_cast<unsigned long>(*mtime), 0777u, files_left_, static_cast<long long>(bytes_left_));
    std::size_t info_len = std::strlen(info);
    if (name.size() + info_len + 2 > BUFFER_SIZE) name.resize(BUFFER_SIZE - info_len - 2);
    std::fill(buf_, buf_ + sizeof buf_, 0);
    std::memcpy(buf_, name.data(), name.size());
    std::memcpy(buf_ + name.size() + 1, info, info_len);
    int length = static_cast<int>(name.size() + 1 + info_len + 1);

    progress_.file(path, size ? *size : -1);
    progress_.bytes(0);
    progress_.message("");
    progress_.percent(0);
    file_size_ = size ? static_cast<std::uint32_t>(*size) : 0;
    bytes_left_ -= file_size_;
    if (bytes_left_ < 0) bytes_left_ = 0;
    if (--files_left_ <= 0) {
        files_left_ = 0;
        bytes_left_ = 0;
    }
    if (buf_[125] != 0) block_len_ = 1024;

    int r = zoffer_file(length);
    if (r == ZSKIP) z_.zshow_error("File skipped!");
    close_file();
    return r;
}

int Sender::zwait_receiver() {
    int before = -1;
    for (;;) {
        int c = z_.zread_byte(800);
        switch (c) {
        case NAK:
        case 'C': return 0;
        case 'G': block_len_ = 1024; return 0;
        case ZPAD: return zrinit_exchange() ? 0 : -1;
        case CAN:
            if (z_.zread_byte(20) == CAN && before == CAN) return 1;
            break;
        case TIMEOUT: z_.zshow_error("Timeout on pathname"); return 1;
        default: break;
        }
        before = c;
    }
}

bool Sender::zrinit_exchange() {
    Header hdr;
    for (int n = 0; n < 10; ++n) {
        int t = z_.zgethdr(hdr);
        switch (t) {
        case ZRQINIT:
            if (hdr[ZF0] == ZCOMMAND) continue;
            send_header(ZNAK, 0, true);
            break;
        case ZRINIT: {
            rx_flags_ = hdr[ZF0];
            z_.use_crc32 = want_crc32_ && (rx_flags_ & CANFC32);
            if (rx_flags_ & ESCCTL) z_.escape_all = true;
            rx_buf_len_ = hdr[ZP0] + 256 * hdr[ZP1];
            if (z_.baud > 300) block_len_ = 256;
            if (z_.baud > 1200) block_len_ = 512;
            if (z_.baud > 2400) block_len_ = 1024;
            if (rx_buf_len_ != 0 && rx_buf_len_ < block_len_) block_len_ = rx_buf_len_;
            return true;
        }
        case ZCHALLENGE: send_header(ZACK, z_.rx_pos, true); break;
        case ZCOMMAND: send_header(ZRQINIT, 0, true); break;
        case ZCAN:
        case TIMEOUT: return false;
        default: send_header(ZNAK, 0, true); break;
        }
    }
    return false;
}

int Sender::zoffer_file(int length) {
    Header hdr = {0, 0, 0, 0};  // no conversion, management or transport option
    for (;;) {
        z_.zsbhdr(ZFILE, hdr);
        z_.zsdata(buf_, length, ZCRCW);
    again:
        Header got;
        int t = z_.zgethdr(got);
        switch (t) {
        case ZRINIT: {
            // An answer to something before the offer: let it pass.
            for (;;) {
                int c = z_.zread_byte(50);
                if (c == TIMEOUT) break;
                if (c == ZPAD) goto again;
            }
            continue;
        }
        case ZSKIP: close_file(); return ZSKIP;
        case ZABORT:
        case ZFIN:
        case ZCAN:
        case TIMEOUT: return -1;
        case ZRPOS:
            tx_pos_ = z_.rx_pos;
            last_sync_ = tx_pos_ - 1;
            seek(tx_pos_);
            reuse_buffer_ = false;
            return zstream_file();
        default: continue;
        }
    }
}

void Sender::show_position() {
    progress_.bytes(tx_pos_);
    if (file_size_ > 0) {
        std::uint64_t p = static_cast<std::uint64_t>(tx_pos_) * 100 / file_size_;
        int percent = p > 100 ? 100 : static_cast<int>(p);
        if (percent != last_percent_) {
            progress_.percent(percent);
            last_percent_ = percent;
        }
    }
    // A frame error stays on show for a few subpackets of progress.
    if (!z_.message_shown) {
        since_message_ = 0;
    } else if (++since_message_ > 5) {
        progress_.message("");
        z_.message_shown = false;
    }
}

int Sender::zstream_file() {
    acked_pos_ = 0;
    junk_ = 0;
    same_sync_ = 0;
    int result = -1;

frame_start:
    {
        long room = rx_buf_len_;
        send_header(ZDATA, tx_pos_, false);
        for (;;) {
            int n;
            if (reuse_buffer_) {
                n = last_read_len_;
            } else {
                n = static_cast<int>(std::fread(buf_, 1, static_cast<std::size_t>(block_len_), file_));
                if (n < block_len_ && std::ferror(file_)) throw ReadFailed{};
                last_read_pos_ = tx_pos_;
                last_read_len_ = n;
            }
            reuse_buffer_ = false;

            int end;
            if (rx_buf_len_ != 0) room -= n;
            if (n < block_len_) end = ZCRCE;
            else if (junk_ > 3 || last_sync_ == tx_pos_ || (rx_buf_len_ != 0 && room <= 0)) end = ZCRCW;
            else end = ZCRCG;

            z_.zsdata(buf_, n, end);
            tx_pos_ += static_cast<std::uint32_t>(n);
            show_position();

            if (end == ZCRCW) {
                junk_ = 0;
                result = zresync(false);
                goto handle;
            }

            // The reverse channel: the receiver may be asking for a resend.
            while (z_.pending() > 0) {
                int c = z_.zread_byte(1);
                if (c == XOFF || c == (XOFF | 0x80)) {
                    z_.zread_byte(100);
                    ++junk_;
                } else if (c == CAN || c == ZPAD) {
                    int r = zresync(true);
                    if (r == ZACK) continue;
                    z_.zsdata(buf_, 0, ZCRCE);
                    result = r;
                    goto handle;
                } else {
                    ++junk_;
                }
            }

            z_.check_abort();
            if (n == block_len_) continue;

            // End of file.
            for (;;) {
                send_header(ZEOF, tx_pos_, false);
                int r = zresync(false);
                if (r == ZACK) continue;
                if (r == ZRPOS) goto frame_start;
                if (r == ZRINIT) return 0;
                close_file();
                return r == ZSKIP ? ZSKIP : -1;
            }
        }
    }

handle:
    if (result == ZRPOS || result == ZACK) {
        result = drain_reverse(result);
        if (result == ZRPOS || result == ZACK) goto frame_start;
    }
    if (result == ZRINIT) return 0;
    close_file();
    return result == ZSKIP ? ZSKIP : -1;
}

// Empties the reverse channel before a new frame; a header found there
// replaces `result`.
int Sender::drain_reverse(int result) {
    while (z_.pending() > 0) {
        int c = z_.zread_byte(1);
        if (c == XOFF || c == (XOFF | 0x80)) {
            z_.zread_byte(100);
        } else if (c == CAN || c == ZPAD) {
            result = zresync(true);
            if (result != ZRPOS && result != ZACK) return result;
        }
    }
    return result;
}

int Sender::zresync(bool ack_ok) {
    Header hdr;
    for (;;) {
        int t = z_.zgethdr(hdr);
        switch (t) {
        case ZRPOS: {
            std::uint32_t pos = z_.rx_pos;
            if (last_read_len_ >= 0 && pos == last_read_pos_) {
                reuse_buffer_ = true;
            } else {
                seek(pos);
                reuse_buffer_ = false;  // the buffer holds another part of the file
            }
            tx_pos_ = acked_pos_ = pos;
            if (pos == last_sync_) {
                if (++same_sync_ > 4 && block_len_ > 32) block_len_ /= 2;
            }
            last_sync_ = pos;
            return ZRPOS;
        }
        case ZACK:
            acked_pos_ = z_.rx_pos;
            if (ack_ok || z_.rx_pos == tx_pos_) return ZACK;
            continue;
        case ZRINIT:
        case ZSKIP: close_file(); return t;
        case ZABORT:
        case ZFIN:
        case ZCAN:
        case TIMEOUT: return -1;
        default: send_header(ZNAK, 0, false); continue;
        }
    }
}

void Sender::zfinish_batch() {
    Header hdr;
    for (;;) {
        send_header(ZFIN, 0, true);
        int t = z_.zgethdr(hdr);
        if (t == ZFIN) {
            z_.send_raw("OO");
            z_.flush();
            return;
        }
        if (t == ZCAN || t == TIMEOUT) return;
    }
}

bool Sender::zsend_command(const std::string& text) {
    int errors = 0;
    Header hdr;
    for (;;) {
        // The header names the sending task; no receiver acts on it.
        stohdr(0, hdr);
        hdr[ZF0] = 0;
        z_.zsbhdr(ZCOMMAND, hdr);
        z_.zsdata(reinterpret_cast<const std::uint8_t*>(text.c_str()), static_cast<int>(text.size() + 1), ZCRCW);
        z_.rx_timeout = 100;
        for (bool resend = false; !resend;) {
            int t = z_.zgethdr(hdr);
            switch (t) {
            case ZRQINIT:
            case ZRINIT: break;
            case ZCOMPL: zfinish_batch(); return true;
            case ZSKIP:
            case ZABORT:
            case ZFIN:
            case ZRPOS:
            case ZCAN: return false;
            case TIMEOUT:
            case ERROR:
                if (++errors > 11) return false;
                resend = true;
                break;
            default:
                if (errors++ >= 20) return false;
                resend = true;
                break;
            }
        }
    }
}

}  // namespace

int zsend_files(Link& link, Progress& progress, const std::string& file_list_path, bool use_file_list) {
    Sender sender(link, progress);
    return sender.zsend_files(file_list_path, use_file_list);
}

}  // namespace xfer
