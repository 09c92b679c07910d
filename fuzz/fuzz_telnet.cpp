// What a telnet host sends, through the telnet layer of the serial driver on
// a socket: every read comes back (commands alone give nothing, they do not
// hold the reader), no more data comes out than went in, and what goes back
// to the host is only whole answers: IAC, WILL/WONT/DO/DONT, an option.
//
// Input: 1 byte of chunk size (0: sizes vary), then the host's bytes.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/serial_device.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// What the far end has received.
std::string drain(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r <= 0) return out;
        out.append(buf, static_cast<std::size_t>(r));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    int sv[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) == 0);
    auto dev = serial::detail::telnet_on_socket(sv[0]);
    const std::string asks = drain(sv[1]);
    check(asks.size() == 15);

    const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t at = 0;
    unsigned varying = data[0];
    std::string got, answers;
    int quiet = 0;
    while (quiet < 3) {
        if (at < in.size()) {
            std::size_t n = data[0] ? data[0] : 1 + (varying = varying * 1103515245u + 12345u) % 61;
            n = std::min(n, in.size() - at);
            ssize_t w = ::write(sv[1], in.data() + at, n);
            if (w > 0) at += static_cast<std::size_t>(w);
        }
        // Each read returns; commands alone give nothing.
        std::uint8_t buf[1024];
        serial::detail::Io r = dev->read(buf, sizeof buf);
        check(r.n >= 0);
        got.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(r.n));
        answers += drain(sv[1]);
        if (dev->pending_output()) dev->write(nullptr, 0);
        pollfd p{sv[0], POLLIN, 0};
        const bool waiting = ::poll(&p, 1, 0) > 0;
        quiet = (at == in.size() && r.n == 0 && !waiting && !dev->pending_output()) ? quiet + 1 : 0;
    }
    check(got.size() <= in.size());
    check(answers.size() <= in.size());
    check(answers.size() % 3 == 0);
    for (std::size_t i = 0; i < answers.size(); i += 3) {
        check(static_cast<std::uint8_t>(answers[i]) == 0xFF);
        const auto cmd = static_cast<std::uint8_t>(answers[i + 1]);
        check(cmd >= 0xFB && cmd <= 0xFE);
    }
    dev.reset();  // closes its end
    ::close(sv[1]);
    return 0;
}
