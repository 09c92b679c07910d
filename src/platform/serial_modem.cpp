// A Hayes-compatible modem on a "modem:" line. Its phone line is the network:
// a dialled number is looked up in the list of numbers it was given and the
// call is a telnet (or raw TCP) connection to the host listed for it. The
// program talks to it exactly as to a modem on a serial port: AT commands,
// result codes in words or numbers, the "+++" escape with its guard time,
// DTR to hang up, and the carrier line following the call.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/serial_device.h"

namespace serial {

namespace {

std::vector<std::pair<std::string, std::string>>& directory() {
    static std::vector<std::pair<std::string, std::string>> numbers;
    return numbers;
}

std::string digits_of(std::string_view s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d.push_back(c);
    return d;
}

}  // namespace

void set_modem_numbers(std::vector<std::pair<std::string, std::string>> numbers) {
    directory() = std::move(numbers);
}

namespace detail {

namespace {

// Result codes: the number sent with V0, the words with V1.
enum Result : int {
    RC_OK = 0, RC_CONNECT = 1, RC_RING = 2, RC_NO_CARRIER = 3, RC_ERROR = 4, RC_NO_DIALTONE = 6, RC_BUSY = 7,
};

// The CONNECT message for a line rate. Rates of the classic modems have
// their classic codes; the faster ones have codes of our own choosing, each
// outside the classic ones, so that a dialer that does not know them takes
// the port's rate.
struct ConnectCode {
    std::uint32_t rate;
    int code;
};
constexpr ConnectCode kConnectCodes[] = {
    {300, 1},     {600, 9},     {1200, 5},    {2400, 10},   {4800, 11},   {7200, 13},
    {9600, 12},   {19200, 14},  {38400, 28},  {57600, 18},  {115200, 19},
};
constexpr int OTHER_RATE_CODE = 40;

// A call to a number that is not listed rings this long before the modem
// gives up on it.
constexpr std::uint32_t UNANSWERED_RING_MS = 2000;
// A hook flash ("!") holds the line open this long.
constexpr std::uint32_t FLASH_MS = 500;

constexpr int S_REGISTERS = 100;
constexpr std::size_t COMMAND_MAX = 255;

class ModemDevice : public Device {
public:
    explicit ModemDevice(std::vector<std::pair<std::string, std::string>> numbers) : numbers_(std::move(numbers)) {
        factory();
    }
    ~ModemDevice() override { drop_call(); }

    Io read(std::uint8_t* buf, std::size_t n) override {
        tick();
        std::size_t got = std::min(n, out_.size());
        std::copy(out_.begin(), out_.begin() + static_cast<long>(got), buf);
        out_.erase(0, got);
        if (got < n && state_ == Online && link_) {
            Io r = link_->read(buf + got, n - got);
            if (r.n == Io::Ended) {
                far_end_gone();
                // What the far end closing says goes out after the data.
                std::size_t more = std::min(n - got, out_.size());
                std::copy(out_.begin(), out_.begin() + static_cast<long>(more), buf + got);
                out_.erase(0, more);
                got += more;
            } else if (r.n > 0) {
                got += static_cast<std::size_t>(r.n);
            }
        }
        return {static_cast<long>(got), 0};
    }

    Io write(const std::uint8_t* buf, std::size_t n) override {
        tick();
        if (n == 0) {
            if (state_ == Online && link_ && link_->pending_output()) {
                Io r = link_->write(nullptr, 0);
                if (r.n == Io::Ended) far_end_gone();
            }
            return {0, 0};
        }
        if (state_ == Online && link_) {
            Io r = link_->write(buf, n);
            if (r.n == Io::Ended) {
                far_end_gone();
                return {static_cast<long>(n), 0};
            }
            for (long i = 0; i < r.n; ++i) watch_escape(buf[i]);
            return {r.n, 0};
        }
        for (std::size_t i = 0; i < n; ++i) command_byte(buf[i]);
        return {static_cast<long>(n), 0};
    }

    bool pending_output() const override { return state_ == Online && link_ && link_->pending_output(); }

    int fd() const override { return state_ == Online && link_ ? link_->fd() : -1; }

    int apply(const Dcb& dcb, bool& soft_frame) override {
        rate_ = dcb.baud_rate;
        soft_frame = true;
        return 0;
    }

    Lines lines() override {
        tick();
        Lines l;
        l.carrier = dcd_follows_ == 0 || connected();
        l.dsr = true;
        l.cts = true;
        return l;
    }

    void set_dtr(bool on) override {
        const bool dropped = dtr_ && !on;
        dtr_ = on;
        if (!dropped) return;
        switch (dtr_mode_) {
        case 1:
            if (state_ == Online) {
                state_ = OnlineCommand;
                result(RC_OK);
            } else if (state_ == Dialing) {
                hang_up(RC_NO_CARRIER);
            }
            break;
        case 2:
            if (state_ != Command) hang_up(RC_NO_CARRIER);
            break;
        case 3:
            if (state_ != Command) hang_up(RC_NO_CARRIER);
            factory();
            break;
        default:
            break;
        }
    }
    void set_rts(bool) override {}
    void set_break(bool) override {}
    void discard_input() override {
        if (state_ == Online && link_) link_->discard_input();
    }
    bool ended() const override { return false; }
    void shutdown() override { drop_call(); }

private:
    enum State { Command, Dialing, Online, OnlineCommand };

    // ------------------------------------------------------------ settings --

    void factory() {
        echo_ = true;
        quiet_ = false;
        verbose_ = true;
        x_level_ = 4;
        dcd_follows_ = 1;
        dtr_mode_ = 2;
        std::fill(std::begin(s_), std::end(s_), 0);
        s_[2] = '+';   // escape character
        s_[3] = '\r';  // end of a command line, and of a result
        s_[4] = '\n';  // line feed of a result
        s_[5] = 8;     // backspace
        s_[6] = 2;     // seconds to wait for the dial tone
        s_[7] = 50;    // seconds to wait for the far end's carrier
        s_[8] = 2;     // seconds of a "," pause
        s_[10] = 14;   // tenths of a second of lost carrier before hanging up
        s_[11] = 95;   // milliseconds of a touch tone
        s_[12] = 50;   // guard time of the escape, in fiftieths of a second
    }

    bool connected() const { return state_ == Online || state_ == OnlineCommand; }

    // -------------------------------------------------------------- results --

    void send_text(const std::string& s) {
        if (!quiet_) out_ += s;
    }

    // A result code as the settings ask: words with V1, the number with V0.
    void result(int code, const std::string& words_override = {}) {
        if (quiet_) return;
        static const char* const words[] = {"OK", "CONNECT", "RING", "NO CARRIER", "ERROR", "", "NO DIALTONE", "BUSY"};
        const char cr = static_cast<char>(s_[3]), lf = static_cast<char>(s_[4]);
        if (verbose_) {
            std::string w = !words_override.empty() ? words_override : code < 8 ? words[code] : "";
            out_ += std::string{cr, lf} + w + std::string{cr, lf};
        } else {
            out_ += std::to_string(code) + cr;
        }
    }

    void connect_result() {
        if (x_level_ == 0) return result(RC_CONNECT);
        int code = OTHER_RATE_CODE;
        for (const ConnectCode& c : kConnectCodes)
            if (c.rate == rate_) code = c.code;
        result(code, code == RC_CONNECT ? "CONNECT" : "CONNECT " + std::to_string(rate_));
    }

    // What a failed call reports at the modem's X level: busy and dial-tone
    // detection come with X3 and X2 (both with X4); without them, the modem
    // only knows that no carrier came.
    void call_failed(int code) {
        if (code == RC_BUSY && x_level_ < 3) code = RC_NO_CARRIER;
        if (code == RC_NO_DIALTONE && x_level_ != 2 && x_level_ != 4) code = RC_NO_CARRIER;
        result(code);
    }

    // --------------------------------------------------------- command mode --

    void command_byte(std::uint8_t b) {
        if (state_ == Dialing) {
            // Any key while the modem dials abandons the call.
            hang_up(RC_NO_CARRIER);
            return;
        }
        if (echo_) out_.push_back(static_cast<char>(b));
        const char c = static_cast<char>(std::toupper(b & 0x7F));
        switch (scan_) {
        case Idle:
            if (c == 'A') scan_ = SawA;
            break;
        case SawA:
            if (c == 'T') {
                scan_ = InLine;
                line_.clear();
            } else if (c == '/') {
                scan_ = Idle;
                execute(last_line_);
            } else if (c != 'A') {
                scan_ = Idle;
            }
            break;
        case InLine:
            if (b == s_[3]) {
                scan_ = Idle;
                last_line_ = line_;
                execute(line_);
            } else if (b == s_[5]) {
                if (!line_.empty()) line_.pop_back();
            } else if (c >= 0x20 && line_.size() < COMMAND_MAX) {
                line_.push_back(c);
            }
            break;
        }
    }

    // Reads a command's number (none: 0); false when it is above `max`.
    static bool number(const std::string& s, std::size_t& i, int max, int& v) {
        v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            v = v * 10 + (s[i++] - '0');
            if (v > 999) v = 999;
        }
        return v <= max;
    }

    void execute(const std::string& text) {
        std::string s;
        for (char c : text)
            if (c != ' ') s.push_back(c);
        std::size_t i = 0;
        while (i < s.size()) {
            const char cmd = s[i++];
            int v = 0;
            bool ok = true;
            switch (cmd) {
            case 'E': ok = number(s, i, 1, v); if (ok) echo_ = v == 1; break;
            case 'Q': ok = number(s, i, 1, v); if (ok) quiet_ = v == 1; break;
            case 'V': ok = number(s, i, 1, v); if (ok) verbose_ = v == 1; break;
            case 'X': ok = number(s, i, 4, v); if (ok) x_level_ = v; break;
            case 'M': case 'L': ok = number(s, i, 3, v); break;  // the speaker: there is none to hear
            case 'H':
                ok = number(s, i, 1, v);
                if (ok && v == 0 && state_ != Command) hang_up(-1);
                break;
            case 'Z':
                ok = number(s, i, 0, v);
                if (!ok) break;
                if (state_ != Command) hang_up(-1);
                factory();
                return result(RC_OK);
            case 'O':
                ok = number(s, i, 0, v);
                if (!ok) break;
                if (state_ != OnlineCommand) return result(RC_NO_CARRIER);
                state_ = Online;
                last_data_ms_ = now_ms();
                plus_count_ = 0;
                return connect_result();
            case 'D':
                return dial(s.substr(i));
            case 'S': {
                int reg = 0;
                ok = number(s, i, S_REGISTERS - 1, reg) && i < s.size();
                if (!ok) break;
                if (s[i] == '?') {
                    ++i;
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "%03d", s_[reg]);
                    const char cr = static_cast<char>(s_[3]), lf = static_cast<char>(s_[4]);
                    send_text(verbose_ ? std::string{cr, lf} + buf + std::string{cr, lf} : std::string(buf) + cr + lf);
                } else if (s[i] == '=') {
                    ++i;
                    ok = number(s, i, 255, v);
                    if (ok) s_[reg] = v;
                } else {
                    ok = false;
                }
                break;
            }
            case '&': {
                if (i >= s.size()) {
                    ok = false;
                    break;
                }
                const char sub = s[i++];
                if (sub == 'C') {
                    ok = number(s, i, 1, v);
                    if (ok) dcd_follows_ = v;
                } else if (sub == 'D') {
                    ok = number(s, i, 3, v);
                    if (ok) dtr_mode_ = v;
                } else if (sub == 'F') {
                    ok = number(s, i, 0, v);
                    if (ok) factory();
                } else {
                    ok = false;
                }
                break;
            }
            default:
                ok = false;
                break;
            }
            if (!ok) return result(RC_ERROR);
        }
        result(RC_OK);
    }

    // --------------------------------------------------------------- dialing --

    void dial(const std::string& text) {
        if (state_ != Command) return result(RC_ERROR);
        std::uint32_t ms = static_cast<std::uint32_t>(s_[6]) * 1000;
        std::string digits;
        stay_in_command_ = false;
        for (char c : text) {
            if (c >= '0' && c <= '9') {
                digits.push_back(c);
                ms += 2u * s_[11];
            } else if (c == '*' || c == '#' || (c >= 'A' && c <= 'D')) {
                ms += 2u * s_[11];
            } else if (c == ',') {
                ms += static_cast<std::uint32_t>(s_[8]) * 1000;
            } else if (c == 'W') {
                ms += static_cast<std::uint32_t>(s_[6]) * 1000;
            } else if (c == '!') {
                ms += FLASH_MS;
            } else if (c == ';') {
                stay_in_command_ = true;
                break;
            }
            // T, P, R, S, @, blanks and punctuation change nothing here.
        }
        state_ = Dialing;
        dial_start_ = now_ms();
        dialled_at_ = dial_start_ + ms;
        outcome_ = Pending;
        outcome_at_ = 0;
        if (numbers_.empty()) {
            // No line: no dial tone. Blind dialling (X0, X1, X3) goes on and
            // hears nothing.
            if (x_level_ == 2 || x_level_ == 4) {
                outcome_ = Failed;
                fail_code_ = RC_NO_DIALTONE;
                outcome_at_ = dial_start_ + static_cast<std::uint32_t>(s_[6]) * 1000;
            } else {
                outcome_ = Failed;
                fail_code_ = RC_NO_CARRIER;
                outcome_at_ = dialled_at_ + UNANSWERED_RING_MS;
            }
            return;
        }
        if (stay_in_command_) return;
        const std::string* where = nullptr;
        for (const auto& [number, host] : numbers_)
            if (!digits.empty() && digits_of(number) == digits) where = &host;
        if (!where) {
            outcome_ = Failed;
            fail_code_ = RC_NO_CARRIER;
            outcome_at_ = dialled_at_ + UNANSWERED_RING_MS;
            return;
        }
        start_call(*where);
    }

    // Starts the connection the number stands for, without waiting for it.
    void start_call(const std::string& where) {
        std::string target = where;
        telnet_ = true;
        if (target.compare(0, 4, "tcp:") == 0) {
            telnet_ = false;
            target = target.substr(4);
        } else if (target.compare(0, 7, "telnet:") == 0) {
            target = target.substr(7);
        }
        std::string host, port;
        const std::size_t colon = target.rfind(':');
        if (colon != std::string::npos && colon > 0 && colon + 1 < target.size()) {
            host = target.substr(0, colon);
            port = target.substr(colon + 1);
            if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        }
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (host.empty() || getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || !res) {
            // A host that cannot be found is a number nobody answers.
            outcome_ = Failed;
            fail_code_ = RC_NO_CARRIER;
            outcome_at_ = dialled_at_ + UNANSWERED_RING_MS;
            return;
        }
        addresses_.clear();
        for (addrinfo* a = res; a; a = a->ai_next) {
            Address ad;
            ad.family = a->ai_family;
            ad.type = a->ai_socktype;
            ad.protocol = a->ai_protocol;
            ad.addr.assign(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen);
            addresses_.push_back(ad);
        }
        freeaddrinfo(res);
        next_address_ = 0;
        refused_ = false;
        try_next_address();
    }

    void try_next_address() {
        while (next_address_ < addresses_.size()) {
            const Address& a = addresses_[next_address_++];
            int fd = ::socket(a.family, a.type | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol);
            if (fd < 0) continue;
            ++syscalls;
            int r = ::connect(fd, reinterpret_cast<const sockaddr*>(a.addr.data()), static_cast<socklen_t>(a.addr.size()));
            if (r == 0 || errno == EINPROGRESS) {
                sock_ = fd;
                if (r == 0) answered();
                return;
            }
            if (errno == ECONNREFUSED) refused_ = true;
            ::close(fd);
        }
        // Every address refused (busy) or failed (nobody there).
        outcome_ = Failed;
        fail_code_ = refused_ ? RC_BUSY : RC_NO_CARRIER;
        outcome_at_ = refused_ ? dialled_at_ : dialled_at_ + UNANSWERED_RING_MS;
    }

    void answered() {
        outcome_ = Answered;
        outcome_at_ = dialled_at_;
    }

    // Follows the connection being made and reports the call's end once
    // the dialling it stands for has taken its time.
    void follow_call() {
        const std::uint32_t now = now_ms();
        if (outcome_ == Pending && sock_ >= 0) {
            pollfd p{sock_, POLLOUT, 0};
            ++syscalls;
            if (::poll(&p, 1, 0) > 0) {
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err == 0) {
                    answered();
                } else {
                    if (err == ECONNREFUSED) refused_ = true;
                    ::close(sock_);
                    sock_ = -1;
                    try_next_address();
                }
            }
        }
        if (outcome_ == Pending && reached(now, dial_start_ + static_cast<std::uint32_t>(s_[7]) * 1000)) {
            close_socket();
            outcome_ = Failed;
            fail_code_ = RC_NO_CARRIER;
            outcome_at_ = now;
        }
        if (stay_in_command_ && outcome_ == Pending && reached(now, dialled_at_)) {
            // "ATD...;": the digits went out; back to commands, no call.
            state_ = Command;
            return result(RC_OK);
        }
        if (outcome_ == Pending || !reached(now, outcome_at_)) return;
        if (outcome_ == Failed) {
            close_socket();
            state_ = Command;
            return call_failed(fail_code_);
        }
        link_ = adopt_socket(sock_, telnet_);
        sock_ = -1;
        state_ = Online;
        last_data_ms_ = now;
        plus_count_ = 0;
        connect_result();
    }

    static bool reached(std::uint32_t now, std::uint32_t when) { return static_cast<std::int32_t>(now - when) >= 0; }

    // -------------------------------------------------------------- the call --

    void close_socket() {
        if (sock_ >= 0) ::close(sock_);
        sock_ = -1;
    }

    void drop_call() {
        close_socket();
        if (link_) {
            link_->set_dtr(false);
            link_->shutdown();
            link_.reset();
        }
    }

    // Ends the call or the dialling; reports `code` (none when negative,
    // else the code; ATH reports its own OK).
    void hang_up(int code) {
        drop_call();
        state_ = Command;
        scan_ = Idle;
        plus_count_ = 0;
        if (code >= 0) result(code);
    }

    void far_end_gone() {
        link_.reset();
        hang_up(RC_NO_CARRIER);
    }

    // The escape: guard time without data, three escape characters each
    // within the guard time of the one before, and guard time without data
    // again. The characters themselves go to the far end as data.
    std::uint32_t guard_ms() const { return static_cast<std::uint32_t>(s_[12]) * 20; }

    void watch_escape(std::uint8_t b) {
        const std::uint32_t now = now_ms();
        const bool escape_char = s_[2] <= 127 && b == s_[2];
        if (escape_char && plus_count_ == 0 && now - last_data_ms_ >= guard_ms()) {
            plus_count_ = 1;
        } else if (escape_char && plus_count_ > 0 && plus_count_ < 3 && now - last_plus_ms_ < guard_ms()) {
            ++plus_count_;
        } else {
            plus_count_ = 0;
        }
        if (plus_count_) last_plus_ms_ = now;
        last_data_ms_ = now;
    }

    void tick() {
        if (state_ == Dialing) follow_call();
        if (state_ == Online && plus_count_ == 3 && now_ms() - last_plus_ms_ >= guard_ms()) {
            plus_count_ = 0;
            state_ = OnlineCommand;
            scan_ = Idle;
            result(RC_OK);
        }
    }

    // ----------------------------------------------------------------- state --

    std::vector<std::pair<std::string, std::string>> numbers_;
    std::string out_;  // bytes on their way to the program

    bool echo_ = true, quiet_ = false, verbose_ = true;
    int x_level_ = 4;
    int dcd_follows_ = 1;  // &C
    int dtr_mode_ = 2;     // &D
    int s_[S_REGISTERS] = {};
    std::uint32_t rate_ = 2400;
    bool dtr_ = false;

    enum Scan { Idle, SawA, InLine } scan_ = Idle;
    std::string line_, last_line_;

    State state_ = Command;
    enum Outcome { Pending, Answered, Failed } outcome_ = Pending;
    int fail_code_ = RC_NO_CARRIER;
    std::uint32_t dial_start_ = 0, dialled_at_ = 0, outcome_at_ = 0;
    bool stay_in_command_ = false;
    struct Address {
        int family = 0, type = 0, protocol = 0;
        std::string addr;
    };
    std::vector<Address> addresses_;
    std::size_t next_address_ = 0;
    bool refused_ = false;
    bool telnet_ = true;
    int sock_ = -1;
    std::unique_ptr<Device> link_;

    std::uint32_t last_data_ms_ = 0, last_plus_ms_ = 0;
    int plus_count_ = 0;
};

}  // namespace

std::unique_ptr<Device> open_modem_device(std::string_view, int& err) {
    err = 0;
    return std::make_unique<ModemDevice>(directory());
}

}  // namespace detail

}  // namespace serial
