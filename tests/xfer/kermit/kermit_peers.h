#pragma once
// Real Kermit peers on a pseudo-terminal pair: C-Kermit (`kermit -l DEV`) and
// gkermit (on its standard input and output) at one end, our engine through a
// driver line at the other.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "platform/serial_peer.h"
#include "xfer/serial_link.h"

namespace kpeer {

inline bool on_path(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Our end of the line: 8N1, or 7 bits with even parity (the driver frames the
// characters itself on a pseudo-terminal).
class Ours {
public:
    Ours(const std::string& device, bool seven_even) {
        id_ = serial::open("KERMIT", device, 4096, 4096);
        if (id_ < 0) return;
        serial::Dcb d;
        serial::get_state(id_, d);
        d.baud_rate = 115200;
        if (seven_even) {
            d.byte_size = 7;
            d.parity = serial::EVENPARITY;
        }
        ok_ = serial::set_state(d);
        link_ = std::make_unique<xfer::SerialLink>(id_);
    }
    ~Ours() {
        if (id_ >= 0) serial::close(id_);
    }
    bool ok() const { return id_ >= 0 && ok_; }
    xfer::Link& link() { return *link_; }

private:
    int id_ = -1;
    bool ok_ = false;
    std::unique_ptr<xfer::SerialLink> link_;
};

inline std::string quote(const std::string& s) { return "'" + s + "'"; }

// C-Kermit on `device` running `commands` (comma-separated, as for -C) in `dir`.
inline pid_t ckermit(const std::string& device, const std::string& dir, const std::string& commands,
                     const std::string& log = "/dev/null") {
    std::string cmd = "cd " + quote(dir) + " && exec timeout 300 kermit -Y -l " + quote(device) + " -b 115200 -C " +
                      quote("set carrier-watch off, set flow none, " + commands + ", quit");
    return peer::spawn({"sh", "-c", cmd}, log.c_str());
}

// gkermit with its standard input and output on `device`.
inline pid_t gkermit(const std::string& device, const std::string& dir, const std::string& args) {
    std::string cmd = "cd " + quote(dir) + " && exec timeout 300 gkermit " + args + " <" + quote(device) + " >" +
                      quote(device) + " 2>/dev/null";
    return peer::spawn({"sh", "-c", cmd});
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file in `dir` whose name is `name` in any letter case.
inline std::string find_file(const std::string& dir, const std::string& name) {
    for (auto& e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < n.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(n[i])) == std::toupper(static_cast<unsigned char>(name[i]));
        if (same) return e.path().string();
    }
    return {};
}

}  // namespace kpeer
