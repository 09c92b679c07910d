// bplus_host: a B-Plus host on a line, for trying the terminal's B-Plus side
// by hand or from a test: norlek runs it as COM1 "exec:bplus_host send FILE",
// or it is given a terminal device with --line.
//
//   bplus_host [options] send FILE [NAME]     the terminal downloads FILE (as NAME)
//   bplus_host [options] receive NAME OUT     the terminal uploads NAME; kept in OUT
//   bplus_host [options] identify             ESC I; the answer on standard error
//
// Options:
//   --line PATH          the line; default standard input and output
//   --checksum | --crc   the check method offered (default CRC)
//   --send-ahead N       packets the host sends ahead (default 2)
//   --accept-ahead N     packets the host accepts ahead (default 2)
//   --block N            block size in 128-byte units (default 4)
//   --resume N           download resume offered, 0..2 (default 2)
//   --info N             file information offered, 0..1 (default 1)
//   --params-length N    bytes of the "+" packet, type included (default 18)
//   --text               data type A instead of B
//   --timeout-ms N       wait for an acknowledgement before asking again (10000)
//   --flip-out LIST      host output offsets sent with bit 0 inverted (1,5,9)
//   --flip-out-packets L, --lose-out-packets L, --flip-in LIST, --lose-in-packets L
//   --banner TEXT        text for the terminal's screen before the transfer
//   --enq-every MS       ENQ again until answered (2000), for at most --wait-ms (60000)
//   --hold MS            stay on the line this long after the transfer (0)
//   --fail-after N       give up with a failure packet after N data packets
//   --log FILE           what happened, line by line
// Exit status: 0 the transfer completed, 1 it did not, 2 usage.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../bplus_host.h"
#include "../fd_link.h"

namespace {

std::FILE* g_log = nullptr;

void log(const std::string& s) {
    if (!g_log) return;
    std::fprintf(g_log, "%s\n", s.c_str());
    std::fflush(g_log);
}

template <typename T>
std::set<T> list(const char* s) {
    std::set<T> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) out.insert(static_cast<T>(std::strtoll(item.c_str(), nullptr, 10)));
    return out;
}

int usage() {
    std::fprintf(stderr,
                 "usage: bplus_host [options] send FILE [NAME] | receive NAME OUT | identify\n"
                 "(see the comment at the top of bplus_host_main.cpp for the options)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bphost::Config cfg;
    std::string line, banner;
    int enq_every = 2000, wait_ms = 60000, hold_ms = 0;
    char type = 'B';
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--line") line = value();
        else if (a == "--checksum") cfg.offer.cm = 0;
        else if (a == "--crc") cfg.offer.cm = 1;
        else if (a == "--send-ahead") cfg.offer.ws = std::atoi(value());
        else if (a == "--accept-ahead") cfg.offer.wr = std::atoi(value());
        else if (a == "--block") cfg.offer.bs = std::atoi(value());
        else if (a == "--resume") cfg.offer.dr = std::atoi(value());
        else if (a == "--info") cfg.offer.fi = std::atoi(value());
        else if (a == "--params-length") cfg.params_length = std::atoi(value());
        else if (a == "--text") type = 'A';
        else if (a == "--timeout-ms") cfg.ack_timeout_ms = std::atoi(value());
        else if (a == "--flip-out") cfg.flip_out = list<std::uint64_t>(value());
        else if (a == "--flip-out-packets") cfg.flip_out_packets = list<int>(value());
        else if (a == "--lose-out-packets") cfg.lose_out_packets = list<int>(value());
        else if (a == "--flip-in") cfg.flip_in = list<std::uint64_t>(value());
        else if (a == "--lose-in-packets") cfg.lose_in_packets = list<int>(value());
        else if (a == "--banner") banner = value();
        else if (a == "--enq-every") enq_every = std::atoi(value());
        else if (a == "--wait-ms") wait_ms = std::atoi(value());
        else if (a == "--hold") hold_ms = std::atoi(value());
        else if (a == "--fail-after") cfg.fail_after = std::atoi(value());
        else if (a == "--log") g_log = std::fopen(value(), "w");
        else if (a.rfind("--", 0) == 0) return usage();
        else words.push_back(a);
    }
    if (words.empty()) return usage();

    int in_fd = 0, out_fd = 1;
    if (!line.empty()) {
        in_fd = out_fd = bphost::FdLink::open_raw(line);
        if (in_fd < 0) {
            std::fprintf(stderr, "bplus_host: cannot open %s\n", line.c_str());
            return 1;
        }
    } else if (isatty(0)) {
        bphost::FdLink::make_raw(0);
    }
    bphost::FdLink link(in_fd, out_fd);
    bphost::Host host(link, cfg);

    if (!banner.empty()) host.put_raw(banner + "\r\n");

    if (words[0] == "identify") {
        std::string answer = host.identify(wait_ms);
        std::fprintf(stderr, "%s\n", answer.c_str());
        return answer.empty() ? 1 : 0;
    }

    // The terminal may switch B-Plus on only after the banner: ask until it answers.
    bool answered = false;
    const std::uint32_t start = link.now_ms();
    while (!answered && static_cast<int>(link.now_ms() - start) < wait_ms) answered = host.enquire(enq_every);
    if (!answered) {
        log("no answer to ENQ");
        host.put_raw("\r\nNo B-Plus terminal answered.\r\n");
        return 1;
    }
    log("ENQ answered");
    if (!host.negotiate()) {
        log("transport parameters not exchanged");
        return 1;
    }
    log(std::string("parameters: ") + (host.crc() ? "CRC" : "checksum") + ", send-ahead " +
        std::to_string(host.send_ahead()) + ", block " + std::to_string(host.block_bytes()));

    bphost::Outcome out;
    if (words[0] == "send" && words.size() >= 2) {
        std::ifstream f(words[1], std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "bplus_host: cannot read %s\n", words[1].c_str());
            return 1;
        }
        std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::string name = words.size() >= 3 ? words[2] : words[1].substr(words[1].find_last_of('/') + 1);
        out = host.send_file(name, data, type);
    } else if (words[0] == "receive" && words.size() >= 3) {
        out = host.receive_file(words[1], type);
        if (out.ok) {
            std::ofstream f(words[2], std::ios::binary);
            f << out.data;
        }
    } else {
        return usage();
    }
    const auto& st = host.stats();
    log(std::string(out.ok ? "completed" : "failed: " + out.error) + "; packets " + std::to_string(st.packets_sent) +
        ", resends " + std::to_string(st.resends) + ", NAKs received " + std::to_string(st.naks_received) +
        ", NAKs sent " + std::to_string(st.naks_sent));
    if (out.resumed_from >= 0) log("resumed from " + std::to_string(out.resumed_from));
    if (out.remote_reason) log(std::string("terminal's failure: ") + out.remote_reason + " " + out.remote_text);
    // After the protocol, plain text for the terminal's screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    host.put_raw(out.ok ? "\r\nTransfer complete.\r\n" : "\r\nTransfer failed.\r\n");
    if (hold_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    return out.ok ? 0 : 1;
}
