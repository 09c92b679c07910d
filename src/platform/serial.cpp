// The communications driver: queues, flow control, framing, modem lines and
// events over the devices of serial_device*.cpp.
#include "platform/serial.h"

#include <poll.h>
#include <sys/stat.h>
#include <time.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_device.h"

namespace serial {

namespace detail {

std::uint64_t syscalls = 0;
bool (*connect_wait)(int ms) = nullptr;

namespace {
std::string g_open_failure;
std::string g_console_list = "/sys/class/tty/console/active";
}  // namespace

void set_open_failure(std::string why) { g_open_failure = std::move(why); }

std::uint32_t now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace detail

namespace {

using detail::Device;
using detail::Io;

std::uint64_t now_us() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// A queue of fixed capacity.
class Ring {
public:
    void reset(std::size_t cap) {
        buf_.assign(cap, 0);
        head_ = count_ = 0;
    }
    std::size_t cap() const { return buf_.size(); }
    std::size_t size() const { return count_; }
    std::size_t room() const { return buf_.size() - count_; }
    bool empty() const { return count_ == 0; }
    void push(std::uint8_t b) {
        buf_[(head_ + count_) % buf_.size()] = b;
        ++count_;
    }
    std::size_t push(const std::uint8_t* p, std::size_t n) {
        n = std::min(n, room());
        for (std::size_t done = 0; done < n;) {
            std::size_t tail = (head_ + count_) % buf_.size();
            std::size_t run = std::min(n - done, buf_.size() - tail);
            std::memcpy(&buf_[tail], p + done, run);
            count_ += run;
            done += run;
        }
        return n;
    }
    std::size_t pop(std::uint8_t* p, std::size_t n) {
        n = std::min(n, count_);
        for (std::size_t done = 0; done < n;) {
            std::size_t run = std::min(n - done, buf_.size() - head_);
            std::memcpy(p + done, &buf_[head_], run);
            drop(run);
            done += run;
        }
        return n;
    }
    // The longest run of queued bytes that lies in one piece.
    const std::uint8_t* front(std::size_t& n) const {
        n = std::min(count_, buf_.size() - head_);
        return buf_.data() + head_;
    }
    void drop(std::size_t n) {
        n = std::min(n, count_);
        head_ = (head_ + n) % std::max<std::size_t>(buf_.size(), 1);
        count_ -= n;
        if (count_ == 0) head_ = 0;
    }
    void clear() { head_ = count_ = 0; }

private:
    std::vector<std::uint8_t> buf_;
    std::size_t head_ = 0, count_ = 0;
};

// A transmit queue this full is written out at once rather than on the next
// pass of the event loop.
constexpr std::size_t FLUSH_AT = 768;
// Between passes the driver looks at the device at most this often (a busy
// caller would otherwise make a system call per byte).
constexpr std::uint64_t IO_INTERVAL_US = 1000;
constexpr std::uint32_t LINES_INTERVAL_MS = 10;

struct Line {
    int id = -1;
    std::string name;
    std::unique_ptr<Device> dev;
    Dcb dcb;
    bool soft_frame = false;
    Ring rx, tx;
    unsigned error = 0;
    unsigned mask = 0, events = 0;
    bool xoff_hold = false;   // a received XOFF holds output
    bool xoff_sent = false;   // the far end is being held
    bool dtr = false, rts = false, brk = false;
    detail::Lines ln;
    std::uint32_t lines_at = 0;
    bool ended = false;
    bool device_full = false;  // the device took less than offered at the last write
    std::uint64_t last_io = 0;
    std::unique_ptr<QSocketNotifier> rn, wn;
};

std::vector<std::unique_ptr<Line>> g_lines;
int g_transmit_wait_ms = 10000;
void (*g_arrival)(int id) = nullptr;

Line* find(int id) {
    if (id < 0 || id >= static_cast<int>(g_lines.size())) return nullptr;
    return g_lines[id].get();
}

// Events are kept from the moment the line opens; the mask says which ones
// take_events reports (a connection made while the line was being set up is
// seen once the caller asks for carrier changes).
void record(Line& L, unsigned ev) { L.events |= ev; }

bool output_held(const Line& L) {
    return (L.dcb.out_x && L.xoff_hold) || (L.dcb.outx_cts_flow && !L.ln.cts) ||
           (L.dcb.outx_dsr_flow && !L.ln.dsr);
}

void update_notifiers(Line& L);
void service(Line& L, bool force);

void refresh_lines(Line& L, bool force) {
    std::uint32_t now = detail::now_ms();
    if (!force && L.dev->lines_cost() && now - L.lines_at < LINES_INTERVAL_MS) return;
    L.lines_at = now;
    detail::Lines n = L.dev->lines();
    if (L.ended) n.carrier = false;
    if (n.carrier != L.ln.carrier) record(L, EV_RLSD);
    if (n.cts != L.ln.cts) record(L, EV_CTS);
    if (n.dsr != L.ln.dsr) record(L, EV_DSR);
    if (n.ring && !L.ln.ring) record(L, EV_RING);
    L.ln = n;
}

void line_ended(Line& L, unsigned error) {
    if (L.ended) return;
    L.ended = true;
    L.error |= error;
    if (error) record(L, EV_ERR);
    L.tx.clear();
    refresh_lines(L, true);
}

void send_urgent(Line& L, std::uint8_t b) {
    if (L.ended) return;
    Io r = L.dev->write_urgent(&b, 1);
    L.error |= r.error;
    if (r.n == Io::Ended) line_ended(L, r.error);
}

// Holds or releases the far end as the receive queue fills and empties.
void input_flow(Line& L) {
    const Dcb& d = L.dcb;
    if (!d.in_x && !d.rts_flow && !d.dtr_flow) {
        L.xoff_sent = false;
        return;
    }
    long high = static_cast<long>(L.rx.cap()) - d.xoff_lim;
    if (high < 1) high = 1;
    if (!L.xoff_sent && static_cast<long>(L.rx.size()) >= high) {
        L.xoff_sent = true;
        if (d.in_x) send_urgent(L, d.xoff_char);
        if (d.rts_flow && !L.dev->hardware_flow()) L.dev->set_rts(false);
        if (d.dtr_flow) L.dev->set_dtr(false);
    } else if (L.xoff_sent && static_cast<long>(L.rx.size()) <= d.xon_lim) {
        L.xoff_sent = false;
        if (d.in_x) send_urgent(L, d.xon_char);
        if (d.rts_flow && !L.dev->hardware_flow()) L.dev->set_rts(true);
        if (d.dtr_flow) L.dev->set_dtr(true);
    }
}

// Bytes from the device into the receive queue, through the receiving half of
// the line discipline (framing, XON/XOFF, NUL discarding, the event byte).
void pull(Line& L) {
    std::uint8_t tmp[4096];
    while (!L.ended && L.rx.room() > 0) {
        std::size_t want = std::min(L.rx.room(), sizeof tmp);
        Io r = L.dev->read(tmp, want);
        if (r.error) {
            L.error |= r.error;
            record(L, EV_ERR);
        }
        if (r.n == Io::Ended) {
            line_ended(L, r.error);
            break;
        }
        if (r.n <= 0) break;
        const Dcb& d = L.dcb;
        bool got = false;
        for (long i = 0; i < r.n; ++i) {
            std::uint8_t b = tmp[i];
            if (L.soft_frame && d.byte_size < 8) b &= static_cast<std::uint8_t>((1u << d.byte_size) - 1);
            if (d.out_x) {
                if (b == d.xoff_char) {
                    L.xoff_hold = true;
                    continue;
                }
                if (b == d.xon_char) {
                    L.xoff_hold = false;
                    continue;
                }
            }
            if (d.null_discard && b == 0) continue;
            if (d.ch_evt && b == d.evt_char) record(L, EV_RXFLAG);
            L.rx.push(b);
            got = true;
        }
        if (got) record(L, EV_RXCHAR);
        input_flow(L);
        if (static_cast<std::size_t>(r.n) < want) break;
    }
}

std::uint8_t frame_out(const Line& L, std::uint8_t b) {
    const Dcb& d = L.dcb;
    if (d.byte_size >= 8) return b;
    b &= static_cast<std::uint8_t>((1u << d.byte_size) - 1);
    if (d.byte_size != 7) return b;
    int ones = __builtin_popcount(b);
    switch (d.parity) {
    case ODDPARITY: return (ones & 1) ? b : static_cast<std::uint8_t>(b | 0x80);
    case EVENPARITY: return (ones & 1) ? static_cast<std::uint8_t>(b | 0x80) : b;
    case MARKPARITY: return static_cast<std::uint8_t>(b | 0x80);
    default: return b;
    }
}

// Bytes from the transmit queue to the device.
void push(Line& L) {
    if (L.ended) return;
    if (L.dev->pending_output()) {
        Io r = L.dev->write(nullptr, 0);
        L.error |= r.error;
        if (r.n == Io::Ended) return line_ended(L, r.error);
    }
    bool had = !L.tx.empty();
    std::uint8_t tmp[1024];
    while (!L.tx.empty() && !output_held(L)) {
        std::size_t n = 0;
        const std::uint8_t* p = L.tx.front(n);
        if (L.soft_frame && L.dcb.byte_size < 8) {
            n = std::min(n, sizeof tmp);
            for (std::size_t i = 0; i < n; ++i) tmp[i] = frame_out(L, p[i]);
            p = tmp;
        }
        Io r = L.dev->write(p, n);
        L.error |= r.error;
        if (r.n == Io::Ended) return line_ended(L, r.error);
        L.tx.drop(static_cast<std::size_t>(r.n));
        if (static_cast<std::size_t>(r.n) < n) {
            L.device_full = true;
            break;
        }
    }
    if (L.tx.empty()) L.device_full = false;
    if (had && L.tx.empty()) record(L, EV_TXEMPTY);
}

void service(Line& L, bool force) {
    if (!L.dev) return;
    std::uint64_t now = now_us();
    if (!force && L.dev->fd() >= 0 && now - L.last_io < IO_INTERVAL_US) {
        update_notifiers(L);  // the event loop moves what was left
        return;
    }
    L.last_io = now;
    if (!L.ended) {
        refresh_lines(L, false);
        pull(L);
        push(L);
    }
    update_notifiers(L);
}

void update_notifiers(Line& L) {
    int fd = L.dev && !L.ended ? L.dev->fd() : -1;
    if (L.rn && static_cast<int>(L.rn->socket()) != fd) {
        // The device let its descriptor go (hung up, ended).
        L.rn.reset();
        L.wn.reset();
    }
    if (fd < 0 || !QCoreApplication::instance()) return;
    if (!L.rn) {
        int id = L.id;
        L.rn = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        L.wn = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        L.rn->setEnabled(false);
        L.wn->setEnabled(false);
        auto on_ready = [id] {
            Line* p = find(id);
            if (!p) return;
            const std::size_t before = p->rx.size();
            service(*p, true);
            if (g_arrival && p->rx.size() > before) g_arrival(id);
        };
        QObject::connect(L.rn.get(), &QSocketNotifier::activated, on_ready);
        QObject::connect(L.wn.get(), &QSocketNotifier::activated, on_ready);
    }
    bool want_read = !L.ended && L.rx.room() > 0 && L.dev->wants_input();
    bool want_write = !L.ended && ((!L.tx.empty() && !output_held(L)) || L.dev->pending_output());
    if (L.rn->isEnabled() != want_read) L.rn->setEnabled(want_read);
    if (L.wn->isEnabled() != want_write) L.wn->setEnabled(want_write);
}

bool valid_frame(const Dcb& d, int& err) {
    if (d.byte_size < 5 || d.byte_size > 8) {
        err = ERR_BYTESIZE;
        return false;
    }
    if (d.parity < NOPARITY || d.parity > SPACEPARITY || d.stop_bits < ONESTOPBIT || d.stop_bits > TWOSTOPBITS ||
        d.baud_rate == 0) {
        err = ERR_DEFAULT;
        return false;
    }
    return true;
}

// Sets DTR and RTS as a control block asks.
void apply_lines(Line& L) {
    bool dtr = !L.dcb.dtr_disable && !(L.dcb.dtr_flow && L.xoff_sent);
    bool rts = L.dcb.rts_flow ? !L.xoff_sent : !L.dcb.rts_disable;
    if (dtr != L.dtr) {
        L.dtr = dtr;
        L.dev->set_dtr(dtr);
    }
    if (rts != L.rts) {
        L.rts = rts;
        L.dev->set_rts(rts);
    }
}

}  // namespace

const std::string& open_failure() { return detail::g_open_failure; }

void set_connect_wait(bool (*wait)(int ms)) { detail::connect_wait = wait; }

void set_arrival_hook(void (*hook)(int id)) { g_arrival = hook; }

void set_console_list(std::string path) { detail::g_console_list = std::move(path); }

bool is_system_console(std::string_view device) {
    if (device.empty() || device.substr(0, 4) == "mem:" || detail::connects_or_starts(device)) return false;
    struct stat dev {};
    if (::stat(std::string(device).c_str(), &dev) != 0 || !S_ISCHR(dev.st_mode)) return false;
    auto same_device = [&](const std::string& path) {
        struct stat other {};
        return ::stat(path.c_str(), &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == dev.st_rdev;
    };
    if (same_device("/dev/console")) return true;
    std::FILE* f = std::fopen(detail::g_console_list.c_str(), "r");
    if (!f) return false;
    char word[256];
    bool found = false;
    while (!found && std::fscanf(f, "%255s", word) == 1) found = same_device(std::string("/dev/") + word);
    std::fclose(f);
    return found;
}

int probe(std::string_view name, std::string_view device) {
    detail::set_open_failure({});
    if (detail::connects_or_starts(device)) return detail::check_mapping(device);
    int id = open(name, device, 1024, 1024);
    if (id < 0) return id;
    close(id);
    return 0;
}

int open(std::string_view name, std::string_view device, int rx_size, int tx_size) {
    detail::set_open_failure({});
    for (auto& p : g_lines)
        if (p && p->name == name) {
            detail::set_open_failure("already open");
            return ERR_OPEN;
        }
    if (rx_size <= 0 || tx_size <= 0 || rx_size > (1 << 20) || tx_size > (1 << 20)) {
        detail::set_open_failure("no room for the queues");
        return ERR_MEMORY;
    }
    int err = ERR_NO_DEVICE;
    std::unique_ptr<Device> dev;
    if (device.substr(0, 4) == "mem:")
        dev = detail::open_mem_device(device.substr(4), err);
    else if (device.substr(0, 6) == "modem:")
        dev = detail::open_modem_device(device.substr(6), err);
    else
        dev = detail::open_device(device, err);
    if (!dev) return err;

    auto L = std::make_unique<Line>();
    L->name = std::string(name);
    L->dev = std::move(dev);
    L->rx.reset(static_cast<std::size_t>(rx_size));
    L->tx.reset(static_cast<std::size_t>(tx_size));
    // The line opens as the device is: 2400 8N1, DTR and RTS on, no flow control.
    L->dcb = Dcb{};
    bool soft = false;
    if (int e = L->dev->apply(L->dcb, soft)) {
        L->dev->shutdown();
        detail::set_open_failure("the device refused its settings");
        return e;
    }
    L->soft_frame = soft;
    L->dtr = L->rts = true;
    L->dev->set_dtr(true);
    L->dev->set_rts(true);
    L->ln = L->dev->lines();
    L->lines_at = detail::now_ms();
    // A connection counts as made on the first look after opening, so that
    // the change is seen as an event.
    if (L->dev->connects()) L->ln.carrier = false;

    int id = -1;
    for (std::size_t i = 0; i < g_lines.size(); ++i)
        if (!g_lines[i]) {
            id = static_cast<int>(i);
            break;
        }
    if (id < 0) {
        id = static_cast<int>(g_lines.size());
        g_lines.emplace_back();
    }
    L->id = id;
    L->dcb.id = id;
    g_lines[id] = std::move(L);
    update_notifiers(*g_lines[id]);
    return id;
}

int close(int id) {
    Line* L = find(id);
    if (!L) return ERR_NOT_OPEN;
    L->rn.reset();
    L->wn.reset();
    if (!L->ended) {
        // What is queued goes out, as far as the line takes it at once.
        service(*L, true);
        for (int i = 0; i < 50 && !L->ended && !L->tx.empty() && !output_held(*L); ++i) {
            wait(id, 10);
        }
    }
    L->dev->set_break(false);
    L->dev->shutdown();
    g_lines[id].reset();
    return 0;
}

bool get_state(int id, Dcb& dcb) {
    Line* L = find(id);
    if (!L) return false;
    dcb = L->dcb;
    return true;
}

bool set_state(const Dcb& dcb) {
    Line* L = find(dcb.id);
    if (!L) return false;
    int err = 0;
    bool soft = false;
    if (!valid_frame(dcb, err) || (err = L->dev->apply(dcb, soft)) != 0) {
        L->error |= CE_MODE;
        return false;
    }
    L->dcb = dcb;
    L->soft_frame = soft;
    if (!dcb.out_x) L->xoff_hold = false;
    input_flow(*L);
    apply_lines(*L);
    service(*L, true);
    return true;
}

bool build_dcb(std::string_view def, Dcb& dcb) {
    std::string s(def);
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto colon = s.find(':');
    if (colon != std::string::npos) {
        if (s.compare(0, 3, "COM") != 0 && s.compare(0, 3, "LPT") != 0) return false;
        s = s.substr(colon + 1);
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto comma = s.find(',', start);
        std::string p = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!p.empty() && p.front() == ' ') p.erase(p.begin());
        while (!p.empty() && p.back() == ' ') p.pop_back();
        parts.push_back(p);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.empty() || parts[0].empty()) return false;
    char* end = nullptr;
    unsigned long baud = std::strtoul(parts[0].c_str(), &end, 10);
    if (*end || baud == 0) return false;
    Dcb d = dcb;
    d.baud_rate = static_cast<std::uint32_t>(baud);
    if (parts.size() > 1 && !parts[1].empty()) {
        switch (parts[1][0]) {
        case 'N': d.parity = NOPARITY; break;
        case 'O': d.parity = ODDPARITY; break;
        case 'E': d.parity = EVENPARITY; break;
        case 'M': d.parity = MARKPARITY; break;
        case 'S': d.parity = SPACEPARITY; break;
        default: return false;
        }
    }
    if (parts.size() > 2 && !parts[2].empty()) {
        int bits = std::atoi(parts[2].c_str());
        if (bits < 5 || bits > 8) return false;
        d.byte_size = bits;
    }
    if (parts.size() > 3 && !parts[3].empty()) {
        if (parts[3] == "1") d.stop_bits = ONESTOPBIT;
        else if (parts[3] == "1.5") d.stop_bits = ONE5STOPBITS;
        else if (parts[3] == "2") d.stop_bits = TWOSTOPBITS;
        else return false;
    }
    if (parts.size() > 4) return false;
    dcb = d;
    return true;
}

int get_error(int id, Status* st) {
    Line* L = find(id);
    if (!L) {
        if (st) *st = Status{};
        return static_cast<std::int16_t>(CE_MODE);
    }
    service(*L, false);
    if (st) {
        st->flags = 0;
        if (L->dcb.outx_cts_flow && !L->ln.cts) st->flags |= CSTF_CTSHOLD;
        if (L->dcb.outx_dsr_flow && !L->ln.dsr) st->flags |= CSTF_DSRHOLD;
        if (L->dcb.out_x && L->xoff_hold) st->flags |= CSTF_XOFFHOLD;
        if (L->xoff_sent && L->dcb.in_x) st->flags |= CSTF_XOFFSENT;
        st->in_count = static_cast<int>(L->rx.size());
        st->out_count = static_cast<int>(L->tx.size());
    }
    unsigned e = L->error;
    L->error = 0;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(e));
}

void set_event_mask(int id, unsigned mask) {
    if (Line* L = find(id)) L->mask = mask;
}

unsigned take_events(int id, unsigned mask) {
    Line* L = find(id);
    if (!L) return 0;
    service(*L, false);
    unsigned ev = L->events & L->mask & mask;
    L->events &= ~ev;
    return ev;
}

int flush(int id, int queue) {
    Line* L = find(id);
    if (!L) return ERR_NOT_OPEN;
    if (queue == TRANSMIT) {
        L->tx.clear();
    } else if (queue == RECEIVE) {
        // What has already reached the machine counts as received.
        service(*L, true);
        if (!L->ended) L->dev->discard_input();
        L->rx.clear();
        input_flow(*L);
    } else {
        return ERR_DEFAULT;
    }
    update_notifiers(*L);
    return 0;
}

int escape(int id, int code) {
    Line* L = find(id);
    if (!L) return ERR_NOT_OPEN;
    switch (code) {
    case SETXOFF: L->xoff_hold = true; break;
    case SETXON: L->xoff_hold = false; break;
    case SETRTS:
    case CLRRTS:
        L->rts = code == SETRTS;
        L->dev->set_rts(L->rts);
        break;
    case SETDTR:
    case CLRDTR:
        L->dtr = code == SETDTR;
        L->dev->set_dtr(L->dtr);
        break;
    case RESETDEV: break;
    default: return ERR_DEFAULT;
    }
    service(*L, true);
    return 0;
}

int set_break(int id) {
    Line* L = find(id);
    if (!L) return ERR_NOT_OPEN;
    L->brk = true;
    L->dev->set_break(true);
    return 0;
}

int clear_break(int id) {
    Line* L = find(id);
    if (!L) return ERR_NOT_OPEN;
    L->brk = false;
    L->dev->set_break(false);
    service(*L, true);
    return 0;
}

int read(int id, std::uint8_t* buf, int n) {
    Line* L = find(id);
    if (!L) return ERR_NOT_OPEN;
    service(*L, false);
    int got = n > 0 ? static_cast<int>(L->rx.pop(buf, static_cast<std::size_t>(n))) : 0;
    if (got > 0) input_flow(*L);
    update_notifiers(*L);
    return L->error ? -got : got;
}

int write(int id, const std::uint8_t* buf, int n) {
    Line* L = find(id);
    if (!L) return ERR_NOT_OPEN;
    if (n <= 0) return 0;
    if (L->ended) {
        L->error |= CE_IOE;
        return 0;
    }
    int put = static_cast<int>(L->tx.push(buf, static_cast<std::size_t>(n)));
    if (put < n) L->error |= CE_TXFULL;
    // A full device is not asked again until it says it has room (wait(),
    // the event loop) or the interval has passed.
    service(*L, L->tx.size() >= FLUSH_AT && !L->device_full);
    if (put < n) return -put;
    return put;
}

bool ended(int id) {
    Line* L = find(id);
    if (!L) return false;
    service(*L, true);
    return L->ended;
}

bool carrier(int id) {
    Line* L = find(id);
    if (!L) return false;
    if (L->ended) return false;
    refresh_lines(*L, true);
    return L->ln.carrier;
}

bool cts(int id) {
    Line* L = find(id);
    if (!L) return false;
    refresh_lines(*L, true);
    return L->ln.cts;
}

bool dsr(int id) {
    Line* L = find(id);
    if (!L) return false;
    refresh_lines(*L, true);
    return L->ln.dsr;
}

void wait(int id, int ms) {
    Line* L = find(id);
    if (ms < 0) ms = 0;
    int fd = L && !L->ended ? L->dev->fd() : -1;
    if (fd < 0) {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 1)));
        if (L) service(*L, true);
        return;
    }
    pollfd p{fd, 0, 0};
    if (L->rx.room() > 0 && L->dev->wants_input()) p.events |= POLLIN;
    if ((!L->tx.empty() && !output_held(*L)) || L->dev->pending_output()) p.events |= POLLOUT;
    ++detail::syscalls;
    if (::poll(&p, 1, ms) > 0 && (p.revents & POLLOUT)) L->device_full = false;
    service(*L, true);
}

void wait_any(int ms) {
    if (ms < 0) ms = 0;
    std::vector<pollfd> fds;
    std::vector<int> ids;
    for (const auto& p : g_lines) {
        if (!p || p->ended || p->dev->fd() < 0) continue;
        pollfd f{p->dev->fd(), 0, 0};
        if (p->rx.room() > 0 && p->dev->wants_input()) f.events |= POLLIN;
        if ((!p->tx.empty() && !output_held(*p)) || p->dev->pending_output()) f.events |= POLLOUT;
        fds.push_back(f);
        ids.push_back(p->id);
    }
    if (!fds.empty()) {
        ++detail::syscalls;
        if (::poll(fds.data(), fds.size(), ms) > 0)
            for (std::size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents & POLLOUT)
                    if (Line* L = find(ids[i])) L->device_full = false;
    } else if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    // Every line, those without a descriptor (in-memory lines) too.
    for (std::size_t i = 0; i < g_lines.size(); ++i)
        if (Line* L = find(static_cast<int>(i))) service(*L, true);
}

void close_all() {
    for (std::size_t i = 0; i < g_lines.size(); ++i)
        if (g_lines[i]) close(static_cast<int>(i));
}

int transmit_wait_ms() { return g_transmit_wait_ms; }
void set_transmit_wait_ms(int ms) { g_transmit_wait_ms = ms; }

std::uint64_t syscall_count() { return detail::syscalls; }

}  // namespace serial
