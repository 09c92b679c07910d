// The in-memory null modem the engine tests run on: faults land where asked,
// and two ends on two threads see each other's bytes in order.
#include <gtest/gtest.h>

#include <thread>

#include "xfer/memlink.h"

namespace {

struct TamperCase {
    const char* what;
    std::function<void(xfer::Tamper&)> set;
    std::string expected;  // what "ABCDEFGH" written as "ABCD" + "EFGH" arrives as
};

TEST(MemCable, TamperChangesExactlyTheBytesAsked) {
    const TamperCase cases[] = {
        {"nothing", [](xfer::Tamper&) {}, "ABCDEFGH"},
        {"drop offsets 0 and 5", [](xfer::Tamper& t) { t.drop_at({0, 5}); }, "BCDEGH"},
        {"drop a range across writes", [](xfer::Tamper& t) { t.drop_range(3, 2); }, "ABCFGH"},
        {"flip offset 1", [](xfer::Tamper& t) { t.flip_at({1}); }, "A" "\x43" "CDEFGH"},
        {"duplicate a range", [](xfer::Tamper& t) { t.duplicate_range(1, 2); }, "ABCBCDEFGH"},
        {"lose the second write", [](xfer::Tamper& t) { t.drop_write({1}); }, "ABCD"},
        {"custom", [](xfer::Tamper& t) { t.custom([](std::string_view c, std::uint64_t) { return std::string(c) + "!"; }); },
         "ABCD!EFGH!"},
    };
    for (const auto& c : cases) {
        xfer::MemCable cable;
        c.set(cable.tamper(xfer::MemCable::A_TO_B));
        cable.a().write("ABCD");
        cable.a().write("EFGH");
        std::uint8_t buf[32];
        int n = cable.b().read(buf, sizeof buf);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n)), c.expected) << c.what;
        EXPECT_EQ(cable.delivered(xfer::MemCable::A_TO_B), c.expected) << c.what;
        EXPECT_EQ(cable.b().pending(), 0) << c.what;
    }
}

TEST(MemCable, TwoThreadsExchangeAMegabyteInOrderThroughASlowReader) {
    xfer::MemCable cable;
    cable.set_capacity(4096);
    std::string sent;
    for (int i = 0; i < (1 << 20); ++i) sent.push_back(static_cast<char>(i * 7 + i / 256));
    std::thread writer([&] {
        for (std::size_t at = 0; at < sent.size(); at += 1000)
            ASSERT_TRUE(cable.a().write(std::string_view(sent).substr(at, 1000)));
    });
    std::string got;
    std::uint8_t buf[777];
    while (got.size() < sent.size() && cable.b().wait_input(5000)) {
        int n = cable.b().read(buf, sizeof buf);
        got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    }
    writer.join();
    EXPECT_TRUE(got == sent);
}

TEST(MemCable, CutDropsCarrierAndWritesFailAbortWakesAWait) {
    xfer::MemCable cable;
    EXPECT_TRUE(cable.a().carrier());
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cable.b().set_abort_state(xfer::ABORT_USER);
    });
    std::uint32_t start = cable.b().now_ms();
    EXPECT_FALSE(cable.b().wait_input(5000));
    EXPECT_LT(cable.b().now_ms() - start, 4000u);
    t.join();
    cable.cut();
    EXPECT_FALSE(cable.a().carrier());
    EXPECT_FALSE(cable.a().write("x"));
}

}  // namespace
