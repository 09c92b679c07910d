// The devices of this machine behind the communications driver: terminal
// devices, TCP and telnet connections, and local programs on a
// pseudo-terminal.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/serial_device.h"

// Gives the driver one Device interface over four kinds of far end: a terminal, a TCP socket, a
// telnet session and a shell command on a pseudo-terminal. open_device picks the kind from the
// prefix of the name, or adopt_socket wraps a socket that is already connected. FdDevice holds the
// shared state: the descriptor, the bytes waiting in out_, and whether this side hung up. Writes
// go through encode into out_ and from there to the system; what the system refuses stays until a
// later call flushes it. The derived classes change how bytes are read, sent or encoded and what
// the modem lines mean.
extern char** environ;

namespace serial::detail {
namespace {

// An interrupted call counts as "nothing now" too, so a signal makes the caller try again later
// instead of ending the line.
bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

// A device reached through one file descriptor, with a small buffer for bytes
// it has taken but the system has not (yet) accepted.
class FdDevice : public Device {
public:
    ~FdDevice() override { close_fd(); }
    int fd() const override { return fd_; }

    // A result of 0 means nothing is there yet, while Ended means the line is gone. The descriptor
    // stays open here on failure; derived readers that want ended() to turn true close it
    // themselves.
    Io read(std::uint8_t* buf, std::size_t n) override {
        if (fd_ < 0) return {Io::Ended, 0};
        ++syscalls;
        ssize_t r = sys_read(buf, n);
        if (r > 0) return {static_cast<long>(r), 0};
        if (r < 0 && would_block(errno)) return {0, 0};
        return {Io::Ended, CE_IOE};
    }

    Io write(const std::uint8_t* buf, std::size_t n) override {
        if (fd_ < 0) return {Io::Ended, hung_up_ ? 0u : static_cast<unsigned>(CE_IOE)};
        if (!flush_out()) return failed();
        // While older bytes still wait, none of the new ones are taken, so out_ holds at most one
        // write's worth of data besides urgent bytes and telnet commands. The caller sees 0 and
        // must offer the same bytes again.
        if (!out_.empty() || n == 0) return {0, 0};
        encode(buf, n, out_);
        if (!flush_out()) return failed();
        // The count is of the caller's bytes, not of the encoded ones, and it covers bytes still
        // waiting in out_. Three bytes that encode to four return 3 even if the system took just
        // two; the other two go out with a later flush.
        return {static_cast<long>(n), 0};
    }

    Io write_urgent(const std::uint8_t* buf, std::size_t n) override {
        if (fd_ < 0) return {Io::Ended, 0};
        // Flow-control bytes overtake what waits here (a split escape
        // sequence of a telnet line excepted: they queue behind it).
        if (urgent_may_overtake())
            out_.insert(0, reinterpret_cast<const char*>(buf), n);
        else
            out_.append(reinterpret_cast<const char*>(buf), n);
        if (!flush_out()) return failed();
        return {static_cast<long>(n), 0};
    }

    bool pending_output() const override { return !out_.empty(); }
    bool ended() const override { return fd_ < 0; }

protected:
    virtual ssize_t sys_read(std::uint8_t* buf, std::size_t n) { return ::read(fd_, buf, n); }
    virtual ssize_t sys_write(const char* buf, std::size_t n) { return ::write(fd_, buf, n); }
    // Turns bytes for the line into bytes for the system.
    virtual void encode(const std::uint8_t* buf, std::size_t n, std::string& out) {
        out.append(reinterpret_cast<const char*>(buf), n);
    }
    virtual bool urgent_may_overtake() const { return true; }

    // Writes what waits; false when the line failed.
    bool flush_out() {
        // A partial write removes just the part that was taken and tries again with the rest. A
        // full system buffer is no failure: the result is true and out_ stays non-empty, so
        // callers must look at out_ to learn whether all is sent.
        while (!out_.empty() && fd_ >= 0) {
            ++syscalls;
            ssize_t w = sys_write(out_.data(), out_.size());
            if (w > 0) {
                out_.erase(0, static_cast<std::size_t>(w));
                continue;
            }
            if (w < 0 && would_block(errno)) return true;
            return false;
        }
        return fd_ >= 0;
    }
    // Drops what waits, since it can no longer be delivered and pending_output() would otherwise
    // stay true. The error bits are zero when this side hung up, so a deliberate end is not
    // reported as an I/O error.
    Io failed() {
        out_.clear();
        return {Io::Ended, hung_up_ ? 0u : static_cast<unsigned>(CE_IOE)};
    }
    void close_fd() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        out_.clear();
    }
    // Gives what waits a short time to go out.
    void drain(int ms) {
        // Each round counts as 10 ms whether or not poll waited that long, so the argument is an
        // upper limit on the polling: 200 allows at most 20 rounds.
        for (int waited = 0; !out_.empty() && fd_ >= 0 && waited < ms; waited += 10) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 10);
            if (!flush_out()) break;
        }
    }

    // Negative means the line has ended; ended() and the guards in the other methods rest on this.
    // The object owns the descriptor, and close_fd resets it so that it is not closed twice.
    int fd_ = -1;
    bool hung_up_ = false;  // we ended the line ourselves
    // Already encoded, so flushing it must not pass it through encode again.
    std::string out_;
};

// ------------------------------------------------------------ terminal devices

speed_t speed_of(std::uint32_t baud) {
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    // Zero marks a rate without a constant in this table, such as 14400. It must not reach
    // cfsetospeed, where a zero speed (B0) means hang up, so apply refuses it first.
    default: return 0;
    }
}

class TtyDevice : public FdDevice {
public:
    int open(const std::string& path) {
        // O_NONBLOCK keeps the open from waiting for carrier and makes later reads return at once.
        // O_NOCTTY keeps the terminal from becoming the controlling one of this process, which
        // would tie its signals to the line.
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            int e = errno;
            set_open_failure(std::strerror(e));
            // Errors that mean the device exists but cannot be had now, or not by this user,
            // become ERR_BUSY; the others, such as a missing path, become ERR_NO_DEVICE.
            return (e == EBUSY || e == EACCES || e == EPERM || e == ETXTBSY) ? ERR_BUSY : ERR_NO_DEVICE;
        }
        if (!isatty(fd)) {
            ::close(fd);
            set_open_failure("not a terminal device");
            return ERR_NO_DEVICE;
        }
        // Exclusive: no other program opens it while we have it (TIOCEXCL does
        // not hold back root, the lock does).
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
            ::close(fd);
            set_open_failure("in use by another program");
            return ERR_BUSY;
        }
        int m = 0;
        // A terminal that cannot answer this request, such as a pseudo-terminal, has no modem
        // lines. The line methods then do nothing, and lines() returns its defaults.
        has_lines_ = ioctl(fd, TIOCMGET, &m) == 0;
        fd_ = fd;
        return 0;
    }

    int apply(const Dcb& d, bool& soft_frame) override {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return ERR_DEFAULT;
        speed_t sp = speed_of(d.baud_rate);
        if (!sp) return ERR_BAUDRATE;
        cfmakeraw(&t);
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP | PARMRK);
        // Must follow cfmakeraw, which clears IGNBRK. With it set, a break on the line is dropped
        // instead of showing up as a zero byte in the data.
        t.c_iflag |= IGNBRK;
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        // CLOCAL keeps a loss of carrier from hanging up the terminal; the state of carrier is
        // read through lines() instead. HUPCL lowers the modem lines at the last close, so a modem
        // drops its call.
        t.c_cflag |= CREAD | CLOCAL | HUPCL;
        static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        // The index needs a byte_size from 5 to 8: 8 gives sizes[3], which is CS8.
        t.c_cflag |= sizes[d.byte_size - 5];
        switch (d.parity) {
        case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
        case EVENPARITY: t.c_cflag |= PARENB; break;
        // With CMSPAR the parity bit is constant, and PARODD selects its value: set for mark,
        // clear for space.
        case MARKPARITY: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
        }
        if (d.stop_bits != ONESTOPBIT) t.c_cflag |= CSTOPB;
        // CRTSCTS covers both directions at once, so a request for either one turns on both.
        hw_flow_ = d.outx_cts_flow || d.rts_flow;
        if (hw_flow_) t.c_cflag |= CRTSCTS;
        t.c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN when there is nothing, 0 only after a hang-up
        t.c_cc[VTIME] = 0;
        cfsetispeed(&t, sp);
        cfsetospeed(&t, sp);
        syscalls += 3;
        // A pseudo-terminal keeps 8 bits without parity whatever it is told
        // (and the C library then reports EINVAL although the rest was
        // applied): the driver then frames the bytes itself.
        bool set = tcsetattr(fd_, TCSANOW, &t) == 0;
        if (!set && errno != EINVAL) return ERR_DEFAULT;
        termios got{};
        if (tcgetattr(fd_, &got) != 0) return ERR_DEFAULT;
        const tcflag_t frame = CSIZE | PARENB | PARODD | CMSPAR;
        // Asked for 7 bits with even parity, a pseudo-terminal still reports CS8 without PARENB.
        // The masks differ, soft_frame becomes true and the driver does the framing.
        soft_frame = (got.c_cflag & frame) != (t.c_cflag & frame);
        // Some adapters quietly keep their old rate (or round to one of their
        // own) when asked for one they cannot run: that is a refusal, never a
        // line at another rate.
        if (cfgetospeed(&got) != sp) return ERR_BAUDRATE;
        // EINVAL is forgiven just where the framing differs, as that explains it. With the framing
        // as asked, something else was refused, so the settings fail.
        if (!set && !soft_frame) return ERR_DEFAULT;
        return 0;
    }

    Lines lines() override {
        Lines l;
        if (!has_lines_ || fd_ < 0) return l;
        int m = 0;
        ++syscalls;
        if (ioctl(fd_, TIOCMGET, &m) != 0) return l;
        l.carrier = m & TIOCM_CAR;
        l.cts = m & TIOCM_CTS;
        l.dsr = m & TIOCM_DSR;
        l.ring = m & TIOCM_RNG;
        return l;
    }
    bool lines_cost() const override { return has_lines_; }

    void set_dtr(bool on) override { modem_bit(TIOCM_DTR, on); }
    void set_rts(bool on) override { modem_bit(TIOCM_RTS, on); }
    void set_break(bool on) override {
        if (fd_ >= 0) ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
    }
    void discard_input() override {
        if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
    }
    // The terminal may accept CRTSCTS without having the wires, so both conditions are needed
    // before the driver can leave flow control to the system.
    bool hardware_flow() const override { return hw_flow_ && has_lines_; }
    void shutdown() override {
        drain(200);
        close_fd();
    }

private:
    void modem_bit(int bit, bool on) {
        if (fd_ < 0 || !has_lines_) return;
        ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
    }
    bool has_lines_ = false;
    bool hw_flow_ = false;
};

// -------------------------------------------------------------- TCP and telnet

bool split_host_port(std::string_view where, std::string& host, std::string& port) {
    // The last colon separates the port, so an IPv6 address keeps its own: "[::1]:23" gives host
    // "::1" and port "23". An empty host (":23") or an empty port ("host:") is refused.
    auto colon = where.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= where.size()) return false;
    host = std::string(where.substr(0, colon));
    port = std::string(where.substr(colon + 1));
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return true;
}

// The service part of HOST:PORT: a number or a name the system knows.
bool valid_service(const std::string& port) {
    if (port.find_first_not_of("0123456789") == std::string::npos) {
        long n = std::strtol(port.c_str(), nullptr, 10);
        // The length limit refuses long digit strings before their value matters, and the range
        // check catches the rest: "65536" has five digits but is too large. An empty string reads
        // as 0 and fails as well.
        return port.size() <= 5 && n >= 1 && n <= 65535;
    }
    return getservbyname(port.c_str(), "tcp") != nullptr;
}

class TcpDevice : public FdDevice {
public:
    // How long one address may take to answer.
    static constexpr int CONNECT_MS = 10000;

    int connect(std::string_view where) {
        std::string host, port;
        if (!split_host_port(where, host, port)) {
            set_open_failure("not HOST:PORT");
            return ERR_NO_DEVICE;
        }
        addrinfo hints{};
        // No address family is set, so a name may give both IPv4 and IPv6 addresses. The loop
        // below tries them in the order returned and keeps the first that connects.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); e != 0 || !res) {
            set_open_failure(e ? gai_strerror(e) : "no address");
            return ERR_NO_DEVICE;
        }
        int result = ERR_NO_DEVICE;
        for (addrinfo* a = res; a; a = a->ai_next) {
            int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                set_open_failure(std::strerror(errno));
                continue;
            }
            int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
            // errno is saved at once because the calls that follow may change it.
            int err = r == 0 ? 0 : errno;
            if (r != 0 && err == EINPROGRESS) {
                int answered = wait_connected(fd);
                if (answered <= 0) {
                    ::close(fd);
                    if (answered < 0) {
                        set_open_failure("given up");
                        result = ERR_NO_DEVICE;
                        break;
                    }
                    set_open_failure("no answer");
                    // Silence counts as busy, while an address that refuses leaves the result as
                    // it was. Once set, ERR_BUSY stays unless a later address connects or the
                    // program gives up the wait.
                    result = ERR_BUSY;
                    continue;
                }
                socklen_t len = sizeof err;
                // A writable socket just means the attempt is over. SO_ERROR replaces the
                // EINPROGRESS in err with the real outcome, zero for a connection made.
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            }
            if (err != 0) {
                set_open_failure(std::strerror(err));
                ::close(fd);
                continue;
            }
            int one = 1;
            // Without this, TCP may hold back small writes until earlier data is acknowledged,
            // which delays single keystrokes and short protocol replies.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fd_ = fd;
            result = 0;
            // Clears the text left by addresses that failed before this one.
            set_open_failure({});
            break;
        }
        freeaddrinfo(res);
        return result;
    }

    // A socket connected elsewhere (the modem's call) becomes this line.
    void adopt(int fd) {
        // From here the device owns the descriptor and closes it. It must arrive non-blocking, as
        // that mode is not set here: recv is called without flags and would otherwise hold up the
        // caller when no data waits.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fd_ = fd;
    }

    // Waits for a connection under way: 1 it answered (or failed: SO_ERROR
    // tells), 0 no answer in time, -1 the program gave it up. The program's
    // wait keeps its window going meanwhile.
    static int wait_connected(int fd) {
        const std::uint32_t start = now_ms();
        for (;;) {
            // The unsigned difference stays right when the millisecond clock wraps: a start of
            // 4294967290 and a time of 4 give 10.
            const int gone = static_cast<int>(now_ms() - start);
            if (gone >= CONNECT_MS) return 0;
            pollfd p{fd, POLLOUT, 0};
            // With a connect_wait callback, poll just looks and the callback does the waiting, in
            // slices of at most 20 ms. Without one, poll itself waits up to 100 ms. Both are cut
            // to the time left of CONNECT_MS.
            if (::poll(&p, 1, connect_wait ? 0 : std::min(CONNECT_MS - gone, 100)) > 0) return 1;
            if (connect_wait && !connect_wait(std::min(CONNECT_MS - gone, 20))) return -1;
        }
    }

    int apply(const Dcb&, bool& soft_frame) override {
        // A socket carries whole bytes without parity or stop bits, so the settings change nothing
        // here and the driver applies the framing itself.
        soft_frame = true;
        return 0;
    }
    Lines lines() override {
        Lines l;
        l.carrier = l.dsr = fd_ >= 0;
        return l;
    }
    bool connects() const override { return true; }
    // Dropping DTR hangs up.
    void set_dtr(bool on) override {
        if (!on && fd_ >= 0) {
            // Set before the drain and the close, so that any later write reports the end without
            // an error bit.
            hung_up_ = true;
            drain(100);
            close_fd();
        }
    }
    void set_rts(bool) override {}
    void set_break(bool) override {}
    void discard_input() override {
        std::uint8_t junk[4096];
        // Bounded to 64 reads of 4096 bytes, 256 KiB in all, so a host that sends without pause
        // cannot hold the caller here. read is virtual: on a telnet line the commands among the
        // discarded bytes are still obeyed and answered.
        for (int i = 0; i < 64 && fd_ >= 0; ++i) {
            Io r = read(junk, sizeof junk);
            if (r.n <= 0) break;
        }
    }
    void shutdown() override {
        drain(200);
        close_fd();
    }

    Io read(std::uint8_t* buf, std::size_t n) override {
        if (fd_ < 0) return {Io::Ended, 0};
        ++syscalls;
        ssize_t r = ::recv(fd_, buf, n, 0);
        if (r > 0) return {static_cast<long>(r), 0};
        if (r < 0 && would_block(errno)) return {0, 0};
        // The far end closed or reset the connection.
        close_fd();
        return {Io::Ended, CE_IOE};
    }

protected:
    // A plain write to a connection closed by the far end would raise SIGPIPE, which ends the
    // process by default. With this flag the send just fails with EPIPE.
    ssize_t sys_write(const char* buf, std::size_t n) override { return ::send(fd_, buf, n, MSG_NOSIGNAL); }
};

// Telnet: IAC escaping, and the least negotiation a BBS needs: binary both
// ways, suppress go-ahead, the server echoes.
class TelnetDevice : public TcpDevice {
public:
    enum : std::uint8_t {
        SE = 240, NOP = 241, BRK = 243, GA = 249, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254, IAC = 255,
    };
    enum : std::uint8_t { OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3 };
    // Bytes waiting to go out beyond which the host is not read: far more
    // than any honest negotiation leaves unsent, little memory.
    static constexpr std::size_t ANSWER_BACKLOG = 8192;

    int connect(std::string_view where) {
        int r = TcpDevice::connect(where);
        if (r) return r;
        ask_options();
        return 0;
    }

    void adopt(int fd) {
        TcpDevice::adopt(fd);
        ask_options();
    }

    // One read of the socket. A read that held only commands gives nothing:
    // the caller goes back to its event loop rather than wait here for data
    // a host may never send.
    Io read(std::uint8_t* buf, std::size_t n) override {
        if (fd_ < 0) return TcpDevice::read(buf, n);
        if (!flush_out()) return failed();
        // Every command may ask for an answer: while the host does not take
        // those already made, it is not read further (TCP then holds it back).
        if (!wants_input()) return {0, 0};
        std::uint8_t raw[4096];
        // The read is limited to n because each raw byte gives at most one data byte, so the
        // decoded data fits in buf. The 255 pairs and commands only make it shorter.
        Io r = TcpDevice::read(raw, std::min(n, sizeof raw));
        if (r.n <= 0) return r.n == Io::Ended ? Io{Io::Ended, hung_up_ ? 0u : r.error} : Io{0, 0};
        std::size_t got = 0;
        for (long i = 0; i < r.n; ++i) got += take(raw[i], buf + got);
        if (fd_ >= 0 && !flush_out()) return failed();
        return {static_cast<long>(got), 0};
    }

    // Counts everything in out_, data for the line as well as answers to the host.
    bool wants_input() const override { return out_.size() < ANSWER_BACKLOG; }

    void set_break(bool on) override {
        if (on && fd_ >= 0) {
            // Queued directly, since encode would double the 255 and turn the command into data.
            // Telnet sends a break as a single event, so switching it off sends nothing.
            out_.push_back(static_cast<char>(IAC));
            out_.push_back(static_cast<char>(BRK));
            flush_out();
        }
    }

protected:
    void encode(const std::uint8_t* buf, std::size_t n, std::string& out) override {
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(static_cast<char>(buf[i]));
            // A data byte of 255 is sent twice so that the host does not take it for a command.
            // Outside binary mode a carriage return is followed by a zero byte, as telnet requires
            // for a bare one.
            if (buf[i] == IAC) out.push_back(static_cast<char>(IAC));
            else if (buf[i] == '\r' && !us_[OPT_BINARY]) out.push_back('\0');
        }
    }
    // The front of out_ may be the second half of a pair whose first 255 has already gone. A byte
    // put before it would be read by the host as a command.
    bool urgent_may_overtake() const override { return false; }

private:
    // One received byte; returns the number of data bytes it gave (0 or 1).
    int take(std::uint8_t b, std::uint8_t* out) {
        switch (state_) {
        case Data:
            if (b == IAC) {
                state_ = Iac;
                return 0;
            }
            // The host pads a bare carriage return with a zero byte outside binary mode. That byte
            // is dropped, so 13 0 65 gives 13 65.
            if (cr_ && b == 0 && !him_[OPT_BINARY]) {
                cr_ = false;
                return 0;
            }
            cr_ = b == '\r';
            *out = b;
            return 1;
        case Iac:
            state_ = Data;
            if (b == IAC) {
                cr_ = false;
                *out = IAC;
                return 1;
            }
            // 255 was handled above, so this matches 251 to 254, the commands that carry an option
            // byte. Other commands except SB end here without effect.
            if (b >= WILL) {
                cmd_ = b;
                state_ = Opt;
            } else if (b == SB) {
                state_ = Sub;
            }
            return 0;
        case Opt:
            state_ = Data;
            negotiate(cmd_, b);
            return 0;
        case Sub:
            if (b == IAC) state_ = SubIac;
            return 0;
        case SubIac:
            // The contents of a subnegotiation are skipped until 255 240. A doubled 255 inside it
            // returns to Sub and so does not end it early.
            state_ = b == SE ? Data : Sub;
            return 0;
        }
        return 0;
    }

    static bool we_do(std::uint8_t opt) { return opt == OPT_BINARY || opt == OPT_SGA; }
    static bool he_may(std::uint8_t opt) { return opt == OPT_BINARY || opt == OPT_SGA || opt == OPT_ECHO; }

    void send3(std::uint8_t cmd, std::uint8_t opt) {
        // Only queues the command. ask_options, or the end of the read that caused it, sends it
        // on.
        out_.push_back(static_cast<char>(IAC));
        out_.push_back(static_cast<char>(cmd));
        out_.push_back(static_cast<char>(opt));
    }
    void ask_options() {
        ask(WILL, OPT_BINARY);
        ask(DO, OPT_BINARY);
        ask(WILL, OPT_SGA);
        ask(DO, OPT_SGA);
        ask(DO, OPT_ECHO);
        flush_out();
    }
    void ask(std::uint8_t cmd, std::uint8_t opt) {
        send3(cmd, opt);
        if (cmd == WILL) asked_us_[opt] = true;
        if (cmd == DO) asked_him_[opt] = true;
    }

    void negotiate(std::uint8_t cmd, std::uint8_t opt) {
        switch (cmd) {
        case DO:
            if (we_do(opt)) {
                // An answer goes out just when the host's command changes the state and was not
                // itself a reply to our request. After our DO for echo, the host's WILL sets
                // him_[1] silently, and a second WILL changes nothing. Without this rule both
                // sides could answer each other forever.
                if (!us_[opt] && !asked_us_[opt]) send3(WILL, opt);
                us_[opt] = true;
            } else {
                send3(WONT, opt);
            }
            asked_us_[opt] = false;
            break;
        case DONT:
            if (us_[opt] && !asked_us_[opt]) send3(WONT, opt);
            us_[opt] = false;
            asked_us_[opt] = false;
            break;
        case WILL:
            if (he_may(opt)) {
                if (!him_[opt] && !asked_him_[opt]) send3(DO, opt);
                him_[opt] = true;
            } else {
                send3(DONT, opt);
            }
            asked_him_[opt] = false;
            break;
        case WONT:
            if (him_[opt] && !asked_him_[opt]) send3(DONT, opt);
            him_[opt] = false;
            asked_him_[opt] = false;
            break;
        }
    }

    // Kept between reads, because a command may be split: 255 can end one read and its command
    // byte begin the next.
    enum { Data, Iac, Opt, Sub, SubIac } state_ = Data;
    std::uint8_t cmd_ = 0;
    bool cr_ = false;
    // Indexed by option number, one entry for each possible byte. us_ holds what this side has
    // agreed to do, him_ what the host does; the asked_ arrays mark requests still without a
    // reply.
    bool us_[256] = {}, him_[256] = {};
    bool asked_us_[256] = {}, asked_him_[256] = {};
};

// ---------------------------------------------------------- local programs

class ExecDevice : public FdDevice {
public:
    // The base destructor would only close the descriptor; the program must also be ended and
    // reaped.
    ~ExecDevice() override { end_program(); }

    int start(std::string_view command) {
        if (command.find_first_not_of(' ') == std::string_view::npos) {
            set_open_failure("no command");
            return ERR_NO_DEVICE;
        }
        std::string cmd(command);
        // Everything the child needs is made before fork: after it, only
        // calls that are safe there.
        std::vector<std::string> env_store;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "COLUMNS=", 8) != 0 &&
                std::strncmp(*e, "LINES=", 6) != 0)
                env_store.emplace_back(*e);
        env_store.emplace_back("TERM=vt220");
        std::vector<char*> envp;
        // Pointers are taken only after the list is complete, as a growing vector may move its
        // strings and leave earlier pointers dangling.
        for (auto& s : env_store) envp.push_back(s.data());
        envp.push_back(nullptr);
        const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};

        int master = -1, slave = -1;
        winsize ws{};
        ws.ws_row = 24;
        ws.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
            set_open_failure(std::strerror(errno));
            return ERR_MEMORY;
        }
        pid_t pid = fork();
        if (pid < 0) {
            set_open_failure(std::strerror(errno));
            ::close(master);
            ::close(slave);
            return ERR_MEMORY;
        }
        if (pid == 0) {
            // The new session comes first: only a session leader can take the terminal as its
            // controlling one. It also makes the child the leader of a process group with its own
            // pid, which end_program signals as -pid_.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            // If the slave already is 0, 1 or 2, closing it would take away a standard stream just
            // set up.
            if (slave > 2) ::close(slave);
            ::close(master);
            // A blocked signal mask and an ignored SIGPIPE both survive execve, so they are reset
            // here or the program would inherit them.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
            // _exit skips the parent's exit handlers and buffered output, copies of which the
            // child also holds.
            _exit(127);
        }
        ::close(slave);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        // Keeps the master out of programs executed later, which could otherwise hold this
        // terminal open.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fd_ = master;
        pid_ = pid;
        return 0;
    }

    Io read(std::uint8_t* buf, std::size_t n) override {
        if (fd_ < 0) return {Io::Ended, hung_up_ ? 0u : static_cast<unsigned>(CE_IOE)};
        Io r = FdDevice::read(buf, n);
        // A process left in the background may keep the terminal open, so the read alone might not
        // report an end. The exit of the shell decides instead.
        if (r.n == 0 && !running()) {
            // All the program wrote before it ended is in the system by now.
            r = FdDevice::read(buf, n);
            if (r.n == 0) r = {Io::Ended, CE_IOE};
        }
        if (r.n == Io::Ended) {
            if (hung_up_) r.error = 0;
            close_fd();
        }
        return r;
    }

    int apply(const Dcb&, bool& soft_frame) override {
        soft_frame = true;
        return 0;
    }
    Lines lines() override {
        Lines l;
        // This may reap the program while its last output is still unread. The descriptor stays
        // open, so read can fetch that output before it reports the end.
        l.carrier = l.dsr = running();
        return l;
    }
    bool lines_cost() const override { return true; }
    bool connects() const override { return true; }
    // Dropping DTR ends the program.
    void set_dtr(bool on) override {
        if (!on && pid_ > 0) {
            hung_up_ = true;
            end_program();
        }
    }
    void set_rts(bool) override {}
    void set_break(bool on) override {
        // A break on a terminal line interrupts the program, as BRKINT would.
        if (on && fd_ >= 0) {
            pid_t pg = tcgetpgrp(fd_);
            // A negative pid signals the whole foreground group, so the command now running in the
            // shell gets the interrupt, as it would from a keyboard.
            if (pg > 0) kill(-pg, SIGINT);
        }
    }
    void discard_input() override {
        if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
    }
    void shutdown() override {
        drain(100);
        end_program();
    }

private:
    bool running() {
        if (pid_ <= 0) return false;
        ++syscalls;
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        // ECHILD means the child has already been reaped elsewhere. pid_ is cleared in both cases
        // so that a later signal cannot hit another process that was given the same number.
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    void end_program() {
        if (pid_ > 0) {
            // The group signal reaches the programs started by the shell. The second one is for a
            // child that has not yet run setsid and so has no group of its own.
            kill(-pid_, SIGHUP);
            kill(pid_, SIGHUP);
        }
        close_fd();
        if (pid_ > 0) {
            // Gives the program up to about 100 ms, 20 rounds of 5 ms, to end by itself. running()
            // clears pid_ once it has, which skips the kill below.
            for (int i = 0; i < 20 && running(); ++i) usleep(5000);
            if (pid_ > 0) {
                kill(-pid_, SIGKILL);
                kill(pid_, SIGKILL);
                // Waits without WNOHANG, since the child must be reaped or it would remain as a
                // zombie.
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
        }
    }

    // Positive from the start of the program until it is reaped.
    pid_t pid_ = -1;
};

}  // namespace

// The returned device takes over the descriptor. For telnet, adopt also sends the opening option
// requests at once.
std::unique_ptr<Device> adopt_socket(int fd, bool telnet) {
    if (telnet) {
        auto d = std::make_unique<TelnetDevice>();
        d->adopt(fd);
        return d;
    }
    auto d = std::make_unique<TcpDevice>();
    d->adopt(fd);
    return d;
}

std::unique_ptr<Device> telnet_on_socket(int fd) { return adopt_socket(fd, true); }

bool connects_or_starts(std::string_view where) {
    return where.substr(0, 4) == "tcp:" || where.substr(0, 7) == "telnet:" || where.substr(0, 5) == "exec:";
}

// Tests the form of a name without connecting or starting anything, and the host is not looked up.
// For "telnet:bbs:23" the part after the first colon, "bbs:23", is split and its port checked.
int check_mapping(std::string_view where) {
    if (where.substr(0, 5) == "exec:") {
        if (where.substr(5).find_first_not_of(' ') != std::string_view::npos) return 0;
        set_open_failure("no command");
        return ERR_NO_DEVICE;
    }
    std::string host, port;
    if (!split_host_port(where.substr(where.find(':') + 1), host, port)) {
        set_open_failure("not HOST:PORT");
        return ERR_NO_DEVICE;
    }
    if (!valid_service(port)) {
        set_open_failure("no such port: " + port);
        return ERR_NO_DEVICE;
    }
    return 0;
}

// On failure returns null with a non-zero err. A name without one of the three prefixes is taken
// as the path of a terminal device.
std::unique_ptr<Device> open_device(std::string_view where, int& err) {
    if (where.substr(0, 4) == "tcp:") {
        auto d = std::make_unique<TcpDevice>();
        if ((err = d->connect(where.substr(4))) != 0) return nullptr;
        return d;
    }
    if (where.substr(0, 7) == "telnet:") {
        auto d = std::make_unique<TelnetDevice>();
        if ((err = d->connect(where.substr(7))) != 0) return nullptr;
        return d;
    }
    if (where.substr(0, 5) == "exec:") {
        auto d = std::make_unique<ExecDevice>();
        if ((err = d->start(where.substr(5))) != 0) return nullptr;
        return d;
    }
    if (where.empty()) {
        set_open_failure("nothing is named for it");
        err = ERR_NO_DEVICE;
        return nullptr;
    }
    auto d = std::make_unique<TtyDevice>();
    if ((err = d->open(std::string(where))) != 0) return nullptr;
    return d;
}

}  // namespace serial::detail
