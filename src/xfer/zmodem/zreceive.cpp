// The ZMODEM receiver: invites the sender, takes each offered file into the
// download directory and acknowledges the end of the batch.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dosfile.h"
#include "platform/ui.h"
#include "xfer/names.h"
#include "xfer/zmodem/zframe.h"
#include "xfer/zmodem/zmodem.h"

namespace xfer {

namespace {

using namespace zmodem;

constexpr int SUBPACKET_MAX = 1024;
constexpr int ATTN_MAX = 32;
constexpr std::size_t WRITE_BUFFER = 64 * 1024;
// Time-out (tenths) for each byte once files are coming.
constexpr int RETRY_TENTHS = 100;
// Bytes the receiver takes from the line with one read.
constexpr int READ_AHEAD = 16384;
// What the receiver can do (F0 of its ZRINIT): full duplex, receive while
// writing, send a break, 32-bit CRCs.
constexpr int RECEIVER_CAPS = CANFDX | CANOVIO | CANBRK | CANFC32;
constexpr int ZMANAGE_MASK = 0x1F;
constexpr int ZMAPND = 3;  // append
constexpr int ZMCLOB = 4;  // replace
constexpr int ZCBIN = 1;   // binary asked by the sender
constexpr int ZCNL = 2;    // text asked by the sender

class Receiver {
public:
    Receiver(Link& link, Progress& progress) : z_(link, progress, Side::receiver), link_(link), progress_(progress) {}
    ~Receiver() {
        if (file_) std::fclose(file_);
    }

    int zreceive_files(const std::string& dir, int text_flag, std::string* leftover);

private:
    int receive_files();
    int zinvite();
    int rzfile();
    bool zopen_target();
    bool zclose_target();
    bool putsec(const std::uint8_t* buf, int count);
    void ackbibi();
    void zsend_attn();
    void send_header(int type, std::uint32_t pos);
    void close_file();

    ZmLink z_;
    Link& link_;
    Progress& progress_;

    std::string directory_;
    bool text_requested_ = false;
    int invite_type_ = ZRINIT;
    int conv_ = 0, manage_ = 0, transport_ = 0;
    std::string attn_;
    bool binary_ = true;
    bool append_ = false;
    std::string target_;
    std::FILE* file_ = nullptr;
    std::uint32_t file_size_ = 0;
    std::uint32_t mod_time_ = 0;
    std::uint32_t rx_bytes_ = 0;
    std::uint32_t written_ = 0;
    int subpackets_ = 0;
    int last_percent_ = 0;
    bool saw_eof_char_ = false;
    std::string after_session_;  // a byte read after the first "O" that was not the second
    bool unwritable_ = false;    // an offered file could not be created
    std::uint8_t secbuf_[SUBPACKET_MAX + 2] = {};
};

void Receiver::send_header(int type, std::uint32_t pos) {
    Header hdr;
    stohdr(pos, hdr);
    z_.zshhdr(type, hdr);
}

void Receiver::close_file() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

int Receiver::zreceive_files(const std::string& dir, int text_flag, std::string* leftover) {
    directory_ = dir;
    text_requested_ = text_flag != 0;
    z_.rx_timeout = 600;
    z_.garbage_base = 1400;
    z_.set_read_ahead(READ_AHEAD);
    z_.zport_mode(true);

    try {
        int r = zinvite();
        bool ok = false;
        if (r == ZCOMPL) ok = true;
        else if (r == ZFILE) ok = receive_files() == 0;
        if (!ok) {
            close_file();
            z_.zcancel();
            drain_input(z_);
            z_.zport_mode(false);
            return XFER_FAILED;
        }
        if (leftover) *leftover = after_session_ + z_.take_read_ahead();
        z_.zport_mode(false);
        // The batch ended normally, but a file that could not be created
        // was not received: that is no complete transfer.
        return unwritable_ ? XFER_FAILED : XFER_COMPLETED;
    } catch (const Aborted&) {
    }
    if (link_.abort_state() == ABORT_CARRIER) {
        progress_.box("Carrier Lost!", "Zmodem", ui::MB_OK | ui::MB_ICONSTOP);
    } else {
        progress_.message("Aborting...");
        z_.zcancel();
    }
    close_file();
    drain_input(z_);
    z_.zport_mode(false);
    return XFER_ABORTED;
}

int Receiver::receive_files() {
    for (;;) {
        int r = rzfile();
        if (r != ZEOF && r != ZSKIP) return -1;
        int t = zinvite();
        if (t == ZFILE) continue;
        return t == ZCOMPL ? 0 : -1;
    }
}

int Receiver::zinvite() {
    Header hdr;
    for (int attempt = 0; attempt < (z_.header_seen ? 15 : 5); ++attempt) {
        stohdr(0, hdr);
        hdr[ZF0] = static_cast<std::uint8_t>(RECEIVER_CAPS | (z_.escape_all ? ESCCTL : 0));
        z_.zshhdr(invite_type_, hdr);
        if (invite_type_ == ZSKIP) invite_type_ = ZRINIT;

        for (bool next = false; !next;) {
            int t = z_.zgethdr(hdr);
            switch (t) {
            case ZSINIT: {
                z_.escape_all = (hdr[ZF0] & TESCCTL) != 0;
                std::uint8_t attn[ATTN_MAX + 2] = {};
                if (z_.zrdata(attn, ATTN_MAX) == GOTCRCW) {
                    attn_.assign(reinterpret_cast<const char*>(attn), strnlen(reinterpret_cast<const char*>(attn), static_cast<std::size_t>(z_.rx_count)));
                    send_header(ZACK, 1);
                } else {
                    send_header(ZNAK, 0);
                }
                break;
            }
            case ZFILE:
                conv_ = hdr[ZF0];
                manage_ = hdr[ZF1];
                transport_ = hdr[ZF2];
                invite_type_ = ZRINIT;
                if (z_.zrdata(secbuf_, SUBPACKET_MAX) == GOTCRCW) return ZFILE;
                send_header(ZNAK, 0);
                break;
            case ZFIN: ackbibi(); return ZCOMPL;
            case ZCOMPL: break;
            case ZCAN: return -1;
            case ZFREECNT: send_header(ZACK, 0xFFFFFFFFu); break;
            case ZCOMMAND:
                if (z_.zrdata(secbuf_, SUBPACKET_MAX) == GOTCRCW) {
                    // Commands from the line are never run.
                    drain_input(z_);
                    for (int i = 0; i < 20; ++i) {
                        send_header(ZCOMPL, 0);
                        if (z_.zgethdr(hdr) == ZFIN) break;
                    }
                    ackbibi();
                    return ZCOMPL;
                }
                send_header(ZNAK, 0);
                break;
            default: next = true; break;
            }
        }
    }
    return 0;
}

int Receiver::rzfile() {
    saw_eof_char_ = false;
    if (!zopen_target()) {
        invite_type_ = ZSKIP;
        return ZSKIP;
    }
    int retries = 20;
    rx_bytes_ = 0;
    // The sender is there: a silence now means a lost header, and asking
    // again must come before the sender's own wait (60 s) runs out.
    z_.rx_timeout = RETRY_TENTHS;
    Header hdr;

send_position:
    send_header(ZRPOS, rx_bytes_);
read_header:
    int type = z_.zgethdr(hdr);
    // A frame end met inside a would-be binary header is line noise that
    // looked like a header start, not a header: retried like a bad CRC.
    if (type >= GOTOR) type = ERROR;
    switch (type) {
    case ZFILE:
        z_.zrdata(secbuf_, SUBPACKET_MAX);
        goto send_position;
    case ZNAK:
    case TIMEOUT:
        // Ask again at once: no subpacket follows a ZNAK or a silence, and
        // waiting for one would outlast the sender's patience.
        if (--retries < 0) return -1;
        goto send_position;
    case ERROR:
        if (--retries < 0) return -1;
        zsend_attn();
        goto send_position;
    case ZSKIP:
        zclose_target();
        return ZSKIP;
    case ZEOF:
        // Short of what arrived: it crossed our ZRPOS, which the sender
        // answers. Beyond it: data went missing, ask for it.
        if (z_.rx_pos < rx_bytes_) goto read_header;
        if (z_.rx_pos > rx_bytes_) {
            if (--retries < 0) return -1;
            zsend_attn();
            goto send_position;
        }
        if (!zclose_target()) {
            invite_type_ = ZFERR;
            return -1;
        }
        return ZEOF;
    case ZDATA:
        if (z_.rx_pos != rx_bytes_) {
            if (--retries < 0) return -1;
            zsend_attn();
            goto send_position;
        }
        break;
    default: return -1;
    }

    for (;;) {
        int r = z_.zrdata(secbuf_, SUBPACKET_MAX);
        switch (r) {
        case GOTCRCW:
        case GOTCRCQ:
        case GOTCRCG:
        case GOTCRCE:
            retries = 20;
            if (!putsec(secbuf_, z_.rx_count)) return -1;
            rx_bytes_ += static_cast<std::uint32_t>(z_.rx_count);
            if (r == GOTCRCW || r == GOTCRCQ) {
                send_header(ZACK, rx_bytes_);
                if (r == GOTCRCW) {
                    z_.send_raw("\x11");
                    z_.flush();
                }
            }
            if (r == GOTCRCW || r == GOTCRCE) goto read_header;
            break;
        case ZCAN: return -1;
        case TIMEOUT:
            if (--retries < 0) return -1;
            goto send_position;
        case ERROR:
            if (--retries < 0) return -1;
            zsend_attn();
            goto send_position;
        default: goto read_header;
        }
    }
}

bool Receiver::zopen_target() {
    binary_ = !text_requested_;
    if (conv_ == ZCNL) binary_ = false;
    if (conv_ == ZCBIN) binary_ = true;
    append_ = conv_ != ZCBIN && (manage_ & ZMANAGE_MASK) == ZMAPND;

    // The subpacket: name, NUL, information (size, time, mode), NUL.
    secbuf_[SUBPACKET_MAX + 1] = 0;
    const char* sent = reinterpret_cast<const char*>(secbuf_);
    std::string name(sent, strnlen(sent, SUBPACKET_MAX + 1));
    if (name.size() > 255) name.resize(255);
    std::size_t cut = name.find_last_of("/]");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    std::size_t info_at = strnlen(sent, SUBPACKET_MAX + 1) + 1;
    bool has_info = info_at <= SUBPACKET_MAX && secbuf_[info_at] != 0;

    // Only the last part of the name is kept, made safe for the download
    // directory, reduced to 8.3 and upper-cased.
    target_ = download_path(directory_, name, false);
    if (!has_info && !target_.empty() && target_.back() == '.') target_.pop_back();

    if ((manage_ & ZMANAGE_MASK) != ZMCLOB && dosfile::exists(target_)) {
        int answer = progress_.box("OK to Overwrite Existing File?", target_, ui::MB_YESNO | ui::MB_ICONQUESTION);
        if (answer == ui::IDNO && !make_unique_name(target_)) return false;
    }

    file_size_ = 0;
    mod_time_ = 0;
    if (has_info) {
        long size = 0;
        unsigned long mtime = 0;
        unsigned mode = 0;
        std::sscanf(sent + info_at, "%ld%lo%o", &size, &mtime, &mode);
        file_size_ = size > 0 ? static_cast<std::uint32_t>(size) : 0;
        mod_time_ = static_cast<std::uint32_t>(mtime);
    }

    if (append_) {
        if (dosfile::exists(target_)) {
            file_ = dosfile::open(target_, "r+b");
            if (file_) std::fseek(file_, 0, SEEK_END);
            else z_.zshow_error("_dos_open failed: " + target_);
        } else {
            file_ = dosfile::open(target_, "wbx");
            if (!file_) z_.zshow_error("_dos_creatnew failed: " + target_);
        }
    } else {
        file_ = dosfile::open(target_, "wb");
        if (!file_) z_.zshow_error("_dos_creat failed: " + target_);
    }
    if (!file_) {
        unwritable_ = true;
        return false;
    }
    std::setvbuf(file_, nullptr, _IOFBF, WRITE_BUFFER);  // few large writes to the disk

    std::size_t slash = target_.find_last_of('/');
    progress_.file(slash == std::string::npos ? target_ : target_.substr(slash + 1),
                   file_size_ > 0 ? static_cast<std::int64_t>(file_size_) : -1);
    progress_.bytes(0);
    progress_.message("");
    if (file_size_ > 0) progress_.percent(0);
    progress_.file_mode(binary_);
    written_ = 0;
    subpackets_ = 0;
    last_percent_ = 0;
    z_.message_shown = false;
    return true;
}

bool Receiver::putsec(const std::uint8_t* buf, int count) {
    if (count == 0) return true;
    if (binary_) {
        std::size_t put = std::fwrite(buf, 1, static_cast<std::size_t>(count), file_);
        written_ += static_cast<std::uint32_t>(put);
        if (put != static_cast<std::size_t>(count)) {
            // Going on would leave a hole in the file and call it complete.
            z_.zshow_error("Error on _dos_write()");
            return false;
        }
    } else {
        if (saw_eof_char_) return true;
        for (int i = 0; i < count; ++i) {
            std::uint8_t c = buf[i];
            if (c == '\r') continue;
            if (c == 0x1A) {
                saw_eof_char_ = true;
                return true;
            }
            bool ok = true;
            if (c == '\n') {
                ok = std::fputc('\r', file_) != EOF;
                if (ok) ++written_;
            }
            if (ok) ok = std::fputc(c, file_) != EOF;
            if (!ok) {
                z_.zshow_error("Error on _dos_write()");
                return false;
            }
            ++written_;
        }
    }
    ++subpackets_;
    progress_.bytes(written_);
    if (file_size_ > 0 && progress_.dialog_visible()) {
        std::uint64_t p = static_cast<std::uint64_t>(written_) * 100 / file_size_;
        int percent = p > 100 ? 100 : static_cast<int>(p);
        if (percent != last_percent_) {
            progress_.percent(percent);
            last_percent_ = percent;
        }
    }
    if (z_.message_shown && subpackets_ > 5) {
        progress_.message("");
        z_.message_shown = false;
    }
    return true;
}

bool Receiver::zclose_target() {
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok) {
        z_.zshow_error("file close ERROR");
        return false;
    }
    if (mod_time_ != 0) dosfile::set_file_time(target_, static_cast<std::int64_t>(mod_time_));
    return true;
}

void Receiver::ackbibi() {
    // Nothing past the sender's "OO" may be taken from the line.
    z_.set_read_ahead(1);
    for (int i = 0; i < 3; ++i) {
        drain_input(z_);
        send_header(ZFIN, 0);
        int c = z_.zread_byte(100);
        if (c == 'O') {
            int second = z_.zread_byte(1);
            if (second >= 0 && second != 'O') after_session_.push_back(static_cast<char>(second));
            return;
        }
    }
}

void Receiver::zsend_attn() {
    for (unsigned char c : attn_) {
        if (c == 0xDD) {
            z_.flush();
            send_break(link_);
        } else if (c == 0xDE) {
            z_.flush();
            quiet_wait(link_, 1000);
        } else {
            z_.send_raw(std::string_view(reinterpret_cast<const char*>(&c), 1));
        }
    }
    z_.flush();
}

}  // namespace

int zreceive_files(Link& link, Progress& progress, const std::string& dir, int text_flag, std::string* leftover) {
    if (leftover) leftover->clear();
    Receiver receiver(link, progress);
    return receiver.zreceive_files(dir, text_flag, leftover);
}

}  // namespace xfer
