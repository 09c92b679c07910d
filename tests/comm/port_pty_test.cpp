// The port on a real pseudo-terminal pair, with real peers on the far end.
#include <sys/file.h>

#include "comm/port_fixture.h"
#include "platform/serial_peer.h"

namespace {

// True when another program could lock the device now (we have let it go).
bool device_free(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

int even_parity_bit(unsigned char c) { return __builtin_popcount(c & 0x7F) & 1; }

class PtyPort : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        ASSERT_TRUE(pair.ok()) << "socat did not make the pair";
        settings.com[1] = pair.a();
    }
    peer::PtyPair pair;
};

TEST_F(PtyPort, OpenReopenSwitchAndBytesBothWays) {
    session.baud = 9600;
    ASSERT_EQ(open_port(nullptr), 1);
    EXPECT_FALSE(device_free(pair.a()));
    peer::Raw far(pair.b());
    ASSERT_TRUE(far.ok());

    EXPECT_EQ(put_port('A'), 1);
    EXPECT_EQ(port_str("BC"), 1);
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(port_write(reinterpret_cast<const std::uint8_t*>(all.data()), 256), 1);
    EXPECT_EQ(far_read(far, 259, 2000), "ABC" + all);

    far.write(std::string("hel\0lo", 6));  // the NUL is discarded by the driver
    EXPECT_EQ(read_port(5), "hello");

    // Re-opening the open port keeps it open and empties the receive queue.
    far.write("stale");
    std::uint32_t start = ui::tick_ms();
    while (port_pending() < 5 && ui::tick_ms() - start < 2000) serial::wait(port.comm_id, 5);
    ASSERT_EQ(port_pending(), 5);
    int id = port.comm_id;
    session.baud = 19200;
    ASSERT_EQ(open_port(nullptr), 1);
    EXPECT_EQ(port.comm_id, id);
    EXPECT_EQ(port_pending(), 0);
    EXPECT_FALSE(device_free(pair.a()));
    far.write("fresh");
    EXPECT_EQ(read_port(5), "fresh");

    // Another COM name: the old device is let go.
    peer::PtyPair second;
    ASSERT_TRUE(second.ok());
    settings.com[2] = second.a();
    session.port = 2;
    ASSERT_EQ(open_port(nullptr), 1);
    EXPECT_EQ(port_open, 2);
    EXPECT_TRUE(device_free(pair.a()));
    EXPECT_FALSE(device_free(second.a()));
    peer::Raw far2(second.b());
    EXPECT_EQ(port_str("two"), 1);
    EXPECT_EQ(far_read(far2, 3, 2000), "two");
    close_port();
    EXPECT_TRUE(device_free(second.a()));
    EXPECT_TRUE(box_texts().empty());
}

// The speed the device itself has been set to, as another program sees it
// (0 when the device cannot be looked at from here).
speed_t device_speed(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 0;
    termios t{};
    speed_t sp = tcgetattr(fd, &t) == 0 ? cfgetospeed(&t) : 0;
    ::close(fd);
    return sp;
}

TEST_F(PtyPort, FastConsoleRatesCarryDataBothWays) {
    const struct {
        int rate;
        speed_t speed;
    } kRates[] = {{115200, B115200}, {921600, B921600}};
    std::string block;
    for (int i = 0; i < 16384; ++i) block.push_back(static_cast<char>(1 + (i * 7) % 255));  // no NUL
    for (const auto& r : kRates) {
        SCOPED_TRACE(r.rate);
        session.baud = r.rate;
        session.flow = FLOW_NONE;  // every byte value is data
        ASSERT_EQ(open_port(nullptr), 1);
        serial::Dcb dcb;
        ASSERT_TRUE(serial::get_state(port.comm_id, dcb));
        EXPECT_EQ(dcb.baud_rate, static_cast<std::uint32_t>(r.rate));
        // Another process can look at the device only where the exclusive
        // open lets it (as root).
        if (speed_t sp = device_speed(pair.a())) EXPECT_EQ(sp, r.speed);
        peer::Raw far(pair.b());
        ASSERT_TRUE(far.ok());
        std::string sent;
        for (int k = 0; k < 4; ++k) {
            // In pieces the transmit queue can hold.
            for (std::size_t at = 0; at < block.size(); at += 512) {
                std::string piece = block.substr(at, 512);
                ASSERT_EQ(port_write(reinterpret_cast<const std::uint8_t*>(piece.data()), static_cast<int>(piece.size())), 1);
                sent += far.read(4096, 1);
            }
        }
        sent += far_read(far, 4 * block.size() - sent.size(), 5000);
        EXPECT_TRUE(sent == block + block + block + block) << "sent " << sent.size() << " bytes arrived";
        far.write(block);
        EXPECT_TRUE(read_port(block.size(), 5000) == block);
        close_port();
    }
    EXPECT_TRUE(box_texts().empty());
}

TEST_F(PtyPort, ARateTheDeviceCannotRunIsRefusedNotReplaced) {
    session.baud = 250000;  // no terminal device runs at this
    EXPECT_EQ(open_port(nullptr), 0);
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "SetCommState Error: -32768 (open_port)");
    EXPECT_EQ(port_open, 0);
    EXPECT_TRUE(device_free(pair.a()));
}

TEST_F(PtyPort, BusyAndMissingDevicesGiveDifferentCodes) {
    ASSERT_EQ(open_port(nullptr), 1);
    // The same device under another COM name while we hold it: busy.
    int again = serial::open("COM2", pair.a(), 1024, 1024);
    EXPECT_EQ(again, serial::ERR_BUSY);
    settings.com[3] = "/dev/nrk-no-such-device";
    session.port = 3;
    EXPECT_EQ(open_port(nullptr), 0);
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "OpenComm() error -1 on COM3)\r\nCOM3 is /dev/nrk-no-such-device: No such file or directory");
    // A file that is not a terminal is no serial device either.
    settings.com[3] = "/etc/hostname";
    EXPECT_EQ(open_port(nullptr), 0);
    EXPECT_EQ(box_texts().back(), "OpenComm() error -1 on COM3)\r\nCOM3 is /etc/hostname: not a terminal device");
}

TEST_F(PtyPort, SevenBitsEvenParityOnAPseudoTerminal) {
    session.bits = 7;
    session.parity = 2;
    ASSERT_EQ(open_port(nullptr), 1);
    {
        peer::Raw far(pair.b());
        // Each byte leaves with its parity in bit 7.
        std::string text = "Hello, 7E1 world\r";
        EXPECT_EQ(port_str(text.c_str()), 1);
        std::string got = far_read(far, text.size(), 2000);
        ASSERT_EQ(got.size(), text.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(got[i]);
            EXPECT_EQ(c & 0x7F, static_cast<unsigned char>(text[i]));
            EXPECT_EQ((c >> 7) & 1, even_parity_bit(c)) << "byte " << i;
        }
        // What arrives with parity in bit 7 is read as 7-bit text.
        std::string in;
        for (unsigned char c : std::string("Back\r"))
            in.push_back(static_cast<char>(c | (even_parity_bit(c) << 7)));
        far.write(in);
        EXPECT_EQ(read_port(5), "Back\r");
    }

    // A real 7E1 peer: C-Kermit with even parity says hello and waits for our answer.
    std::string log = "/tmp/nrk-kermit-" + std::to_string(getpid()) + ".log";
    pid_t k = peer::spawn({"kermit", "-l", pair.b(), "-b", "9600", "-p", "e", "-C",
                           "set carrier-watch off, output hello\\13, input 8 world, if fail exit 1, exit 0"},
                          log.c_str());
    ASSERT_GT(k, 0);
    std::string got;
    std::uint32_t start = ui::tick_ms();
    while (got.find("hello\r") == std::string::npos && ui::tick_ms() - start < 8000) got += read_port(1, 50);
    EXPECT_NE(got.find("hello\r"), std::string::npos) << got;
    EXPECT_EQ(port_str("world"), 1);
    int status = -2;
    start = ui::tick_ms();
    while (ui::tick_ms() - start < 10000) {
        serial::wait(port.comm_id, 5);  // the event loop's part: the queue goes out
        int st = 0;
        if (waitpid(k, &st, WNOHANG) == k) {
            status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            break;
        }
    }
    if (status == -2) peer::wait_exit(k, 0);
    EXPECT_EQ(status, 0) << "kermit did not read our 7E1 answer";
    unlink(log.c_str());
}

}  // namespace
