// The driver against hosts that misbehave on purpose: a telnet server that
// floods negotiation and never reads, one that sends nothing but commands,
// and connections that take their time or never come.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/serial.h"
#include "platform/serial_peer.h"
#include "platform/ui.h"

namespace {

// Resident memory of this process, in KiB.
long rss_kib() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::string repeat(const std::string& s, std::size_t times) {
    std::string out;
    out.reserve(s.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += s;
    return out;
}

// Takes what the line has received until it holds `want` or ms have passed.
std::string receive_until(int id, const std::string& want, int ms) {
    std::string got;
    std::uint32_t start = peer::now_ms();
    while (got.find(want) == std::string::npos && peer::now_ms() - start < static_cast<std::uint32_t>(ms)) {
        std::uint8_t buf[1024];
        int r = serial::read(id, buf, sizeof buf);
        if (r < 0) r = -r;
        got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(r));
        if (r == 0) serial::wait(id, 5);
    }
    return got;
}

const std::string IAC = "\xff", DO = "\xfd", WONT = "\xfc", NOP = "\xf1";

// A server asks again and again for an option we refuse and never reads our
// refusals: what waits to go out to it stays small, and once it reads again
// the line carries on.
TEST(HostileTelnet, RefusalsToAServerThatNeverReadsStayBounded) {
    peer::Listener l;
    int id = serial::open("COM1", l.address("telnet"), 1024, 1024);
    ASSERT_GE(id, 0);
    int c = l.accept(2000);
    ASSERT_GE(c, 0);
    peer::Raw far(c);
    far.read_quiet(100);  // what we ask for at the start

    const std::string flood = repeat(IAC + DO + "\x63", 20000);  // 60 KB of "do option 99"
    const long before = rss_kib();
    std::size_t sent = 0;
    std::uint32_t start = peer::now_ms();
    while (sent < 40u * 1024 * 1024 && peer::now_ms() - start < 3000) {
        ssize_t w = ::write(c, flood.data(), flood.size());
        if (w > 0) sent += static_cast<std::size_t>(w);
        std::uint8_t buf[1024];
        serial::read(id, buf, sizeof buf);
        serial::wait(id, w > 0 ? 0 : 1);
    }
    const long grown = rss_kib() - before;
    EXPECT_LT(grown, 4 * 1024) << "KiB grown after " << sent << " bytes of negotiation";

    // The server reads again: it gets one refusal for each request, nothing
    // lost, and data it sends after the flood still arrives.
    std::string hello = "hello", answers, got;
    start = peer::now_ms();
    while ((got.find("hello") == std::string::npos || answers.size() < sent) && peer::now_ms() - start < 20000) {
        if (!hello.empty() && ::write(c, hello.data(), hello.size()) == static_cast<ssize_t>(hello.size())) hello.clear();
        got += receive_until(id, "hello", 1);
        answers += far.read(1 << 20, 1);
    }
    EXPECT_NE(got.find("hello"), std::string::npos);
    EXPECT_EQ(answers.size(), sent);
    EXPECT_EQ(answers.find_first_not_of(IAC + WONT + "\x63"), std::string::npos);
    serial::close(id);
}

// A server that sends nothing but no-operation commands: each read of the
// line comes back at once with nothing, it does not wait for data that never
// comes.
TEST(HostileTelnet, OnlyCommandsDoNotHoldTheReader) {
    peer::Listener l;
    int id = serial::open("COM1", l.address("telnet"), 1024, 1024);
    ASSERT_GE(id, 0);
    int c = l.accept(2000);
    ASSERT_GE(c, 0);
    std::atomic<bool> stop{false};
    std::thread flooder([&] {
        const std::string nops = repeat(IAC + NOP, 32768);
        std::uint32_t t0 = peer::now_ms();
        while (!stop && peer::now_ms() - t0 < 2000) {
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 10) > 0) (void)!::write(c, nops.data(), nops.size());
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::uint32_t longest = 0;
    for (int i = 0; i < 20; ++i) {
        std::uint8_t buf[1024];
        std::uint32_t t0 = peer::now_ms();
        EXPECT_EQ(serial::read(id, buf, sizeof buf), 0);
        serial::wait(id, 1);
        longest = std::max(longest, peer::now_ms() - t0);
    }
    stop = true;
    flooder.join();
    EXPECT_LT(longest, 200u) << "ms one read of the line took";
    ::close(c);
    serial::close(id);
}

}  // namespace
