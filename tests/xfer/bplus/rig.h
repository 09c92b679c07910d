#pragma once
// A terminal and a host joined by a line: either an in-memory cable or a
// real pseudo-terminal pair (socat), where the terminal's end goes through
// the communications driver (SerialLink) as in the program, and the host's
// end is the raw other side. A Session switches B-Plus mode on at the
// terminal, runs a host script on its own thread and serves the terminal's
// receive path meanwhile.
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bplus_host.h"
#include "fd_link.h"
#include "platform/serial.h"
#include "platform/serial_peer.h"
#include "support.h"
#include "xfer/memlink.h"
#include "xfer/serial_link.h"

namespace bptest {

struct Rig {
    virtual ~Rig() = default;
    virtual xfer::Link& terminal() = 0;
    virtual xfer::Link& host() = 0;
    virtual bool ok() const = 0;
};

struct MemRig : Rig {
    xfer::MemCable cable;
    WatchedLink watched{cable.a()};
    xfer::Link& terminal() override { return watched; }
    xfer::Link& host() override { return cable.b(); }
    bool ok() const override { return true; }
};

struct PtyRig : Rig {
    peer::PtyPair pair;
    int id = -1;
    int host_fd = -1;
    std::unique_ptr<xfer::SerialLink> term;
    std::unique_ptr<bphost::FdLink> far;

    PtyRig() {
        if (!pair.ok()) return;
        id = serial::open("COM1", pair.a(), 1024, 1024);
        if (id < 0) return;
        serial::Dcb d;
        serial::get_state(id, d);
        d.baud_rate = 9600;
        d.byte_size = 8;
        d.parity = serial::NOPARITY;
        d.stop_bits = serial::ONESTOPBIT;
        d.out_x = d.in_x = false;
        d.outx_cts_flow = d.outx_dsr_flow = d.rts_flow = d.dtr_flow = false;
        d.null_discard = false;
        d.binary = true;
        serial::set_state(d);
        term = std::make_unique<xfer::SerialLink>(id);
        host_fd = bphost::FdLink::open_raw(pair.b());
        if (host_fd >= 0) far = std::make_unique<bphost::FdLink>(host_fd, host_fd);
    }
    ~PtyRig() override {
        if (id >= 0) serial::close(id);
        if (host_fd >= 0) ::close(host_fd);
    }
    xfer::Link& terminal() override { return *term; }
    xfer::Link& host() override { return *far; }
    bool ok() const override { return term && far; }
};

using HostScript = std::function<bphost::Outcome(bphost::Host&)>;

struct Session {
    Rig& rig;
    Recorder owner;
    Recorder dialog;
    TempDir dir;
    std::string download_dir;
    std::vector<bplus::TransferRequest> requests;
    int result = -9;
    bphost::Stats stats;
    bphost::Params terminal_offer;
    TerminalSide side;

    explicit Session(Rig& r, long baud = 9600) : rig(r), side(r.terminal(), owner, {}) {
        dialog.dialog = true;
        download_dir = dir.path;
        side.run = [this](const bplus::TransferRequest& req) {
            requests.push_back(req);
            bplus::bp_direct_runner(download_dir, dir.path, &dialog, &result)(req);
        };
        activated = bplus::bp_activate(r.terminal(), owner, baud) == 1;
    }
    ~Session() { bplus::bp_release(); }
    bool activated = false;

    bphost::Outcome run(const bphost::Config& cfg, const HostScript& script) {
        std::atomic<bool> done{false};
        bphost::Outcome out;
        result = -9;
        std::thread t([&] {
            bphost::Host h(rig.host(), cfg);
            out = script(h);
            stats = h.stats();
            terminal_offer = h.terminal_params();
            done = true;
        });
        side.serve([&] { return done.load(); });
        t.join();
        return out;
    }
};

inline bphost::Outcome failed(const std::string& why) {
    bphost::Outcome o;
    o.error = why;
    return o;
}

// The host starts a session and sends a file, or asks for one.
inline HostScript sends(const std::string& name, const std::string& data, char type = 'B') {
    return [=](bphost::Host& h) {
        if (!h.enquire(5000)) return failed("no answer to ENQ");
        if (!h.negotiate()) return failed("no parameters");
        return h.send_file(name, data, type);
    };
}

inline HostScript receives(const std::string& name, char type = 'B') {
    return [=](bphost::Host& h) {
        if (!h.enquire(5000)) return failed("no answer to ENQ");
        if (!h.negotiate()) return failed("no parameters");
        return h.receive_file(name, type);
    };
}

inline bphost::Config host_config(int check_method, int window) {
    bphost::Config c;
    c.offer.cm = check_method;
    c.offer.ws = window;
    c.offer.wr = window;
    return c;
}

}  // namespace bptest
