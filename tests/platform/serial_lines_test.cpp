// The communications driver on each kind of line: TCP, telnet, local
// programs, pseudo-terminals (including one that vanishes) and in-memory
// null-modem pairs.
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include "platform/serial.h"
#include "platform/serial_peer.h"
#include "platform/ui.h"

namespace {

using namespace serial;  // the enums and types

// Takes what the line has received until n bytes or ms have passed.
std::string receive(int id, std::size_t n, int ms = 3000) {
    std::string got;
    std::uint32_t start = peer::now_ms();
    while (got.size() < n && peer::now_ms() - start < static_cast<std::uint32_t>(ms)) {
        std::uint8_t buf[4096];
        int r = serial::read(id, buf, sizeof buf);
        if (r < 0) r = -r;
        got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(r));
        if (r == 0) serial::wait(id, 5);
    }
    return got;
}

// Takes what the line has received until it ends with `tail`.
std::string receive_until(int id, const std::string& tail, int ms = 3000) {
    std::string got;
    std::uint32_t start = peer::now_ms();
    while (peer::now_ms() - start < static_cast<std::uint32_t>(ms)) {
        got += receive(id, 1, 5);
        if (got.size() >= tail.size() && got.compare(got.size() - tail.size(), tail.size(), tail) == 0) break;
    }
    return got;
}

bool wait_for(int id, const std::function<bool()>& cond, int ms = 3000) {
    std::uint32_t start = peer::now_ms();
    while (peer::now_ms() - start < static_cast<std::uint32_t>(ms)) {
        if (cond()) return true;
        serial::wait(id, 5);
    }
    return cond();
}

void send(int id, const std::string& s) {
    ASSERT_EQ(serial::write(id, reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<int>(s.size())),
              static_cast<int>(s.size()));
}

// Configures a line the way the port does: 8N1, NUL bytes kept, no flow control.
void plain(int id, int bits = 8, int parity = NOPARITY) {
    Dcb d;
    ASSERT_TRUE(serial::get_state(id, d));
    d.byte_size = bits;
    d.parity = parity;
    d.null_discard = false;
    d.out_x = d.in_x = false;
    ASSERT_TRUE(serial::set_state(d));
}

TEST(SerialTcp, BytesBothWaysCarrierAndOrderlyClose) {
    peer::Listener l;
    int id = serial::open("COM1", l.address(), 1024, 1024);
    ASSERT_GE(id, 0);
    plain(id);
    serial::set_event_mask(id, EV_RLSD);
    int c = l.accept(2000);
    ASSERT_GE(c, 0);
    peer::Raw far(c);
    EXPECT_TRUE(serial::carrier(id));
    EXPECT_EQ(serial::take_events(id, EV_RLSD), unsigned(EV_RLSD));  // the connection counts as the carrier coming
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    send(id, all);
    serial::wait(id, 5);
    EXPECT_EQ(far.read(256, 2000), all);  // raw TCP: bytes as they are
    far.write(all);
    EXPECT_EQ(receive(id, 256), all);

    far.write("last words");
    far.close();
    EXPECT_TRUE(wait_for(id, [&] { return !serial::carrier(id); }));
    EXPECT_EQ(serial::take_events(id, EV_RLSD), unsigned(EV_RLSD));
    EXPECT_EQ(receive(id, 10), "last words");  // nothing received before is lost
    EXPECT_TRUE(serial::ended(id));
    std::uint8_t b = 'x';
    EXPECT_EQ(serial::write(id, &b, 1), 0);  // writes fail cleanly
    EXPECT_NE(serial::get_error(id, nullptr) & CE_IOE, 0);
    EXPECT_EQ(serial::close(id), 0);
}

TEST(SerialTcp, PeerResetSetsTheErrorWordAndKeepsWhatCame) {
    peer::Listener l;
    int id = serial::open("COM1", l.address(), 1024, 1024);
    ASSERT_GE(id, 0);
    int c = l.accept(2000);
    ASSERT_GE(c, 0);
    ::write(c, "before", 6);
    EXPECT_EQ(receive(id, 6), "before");
    ::write(c, "queued", 6);
    usleep(20000);
    // Close with a reset (linger 0).
    linger lg{1, 0};
    setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(c);
    EXPECT_TRUE(wait_for(id, [&] { return serial::ended(id); }));
    EXPECT_FALSE(serial::carrier(id));
    EXPECT_EQ(receive(id, 6, 300), "queued");
    EXPECT_NE(serial::get_error(id, nullptr) & CE_IOE, 0);
    serial::close(id);
}

TEST(SerialTcp, UnreachableHostsAndBadSpecsAreNoDevice) {
    EXPECT_EQ(serial::open("COM1", "tcp:127.0.0.1:1", 1024, 1024), ERR_NO_DEVICE);  // refused
    EXPECT_EQ(serial::open("COM1", "tcp:no-such-host.invalid:23", 1024, 1024), ERR_NO_DEVICE);
    EXPECT_EQ(serial::open("COM1", "tcp:127.0.0.1", 1024, 1024), ERR_NO_DEVICE);
    EXPECT_EQ(serial::open("COM1", "", 1024, 1024), ERR_NO_DEVICE);
    EXPECT_EQ(serial::open("COM1", "exec:   ", 1024, 1024), ERR_NO_DEVICE);
}

TEST(SerialTcp, DroppingDtrHangsUp) {
    peer::Listener l;
    int id = serial::open("COM1", l.address(), 1024, 1024);
    ASSERT_GE(id, 0);
    int c = l.accept(2000);
    ASSERT_GE(c, 0);
    peer::Raw far(c);
    send(id, "bye");
    EXPECT_EQ(serial::escape(id, CLRDTR), 0);
    EXPECT_EQ(far.read(100, 2000), "bye");  // what was queued went out first, then EOF
    char b;
    EXPECT_EQ(::read(c, &b, 1), 0);
    EXPECT_FALSE(serial::carrier(id));
    EXPECT_TRUE(serial::ended(id));
    EXPECT_EQ(serial::get_error(id, nullptr) & CE_IOE, 0);  // our own hang-up is no error
    serial::close(id);
}

TEST(SerialTelnet, NegotiatesBinaryAndEscapesIac) {
    peer::Listener l;
    int id = serial::open("COM1", l.address("telnet"), 1024, 1024);
    ASSERT_GE(id, 0);
    plain(id);
    int c = l.accept(2000);
    ASSERT_GE(c, 0);
    peer::Raw far(c);
    const std::string IAC = "\xff", WILL = "\xfb", WONT = "\xfc", DO = "\xfd";
    const std::string OPT_BIN = std::string(1, '\0'), OPT_ECHO = "\x01", OPT_SGA = "\x03", OPT_TTYPE = "\x18";
    // What we ask for at once.
    EXPECT_EQ(far.read_quiet(150),
              IAC + WILL + OPT_BIN + IAC + DO + OPT_BIN + IAC + WILL + OPT_SGA + IAC + DO + OPT_SGA + IAC + DO + OPT_ECHO);

    // The server agrees, offers echo, asks for a terminal type we do not do.
    far.write(IAC + DO + OPT_BIN + IAC + WILL + OPT_BIN + IAC + DO + OPT_SGA + IAC + WILL + OPT_SGA + IAC + WILL + OPT_ECHO + IAC + DO +
              OPT_TTYPE + "A" + IAC + IAC + "B" + IAC + "\xf1" /*NOP*/ + IAC + "\xfa\x18\x01" + IAC + "\xf0" /*SB..SE*/ +
              "\r" + std::string(1, '\0') + "C");
    // Agreements are not answered again; the refusal is.
    EXPECT_EQ(receive(id, 5), "A\xff" "B\r" + std::string(1, '\0') + "C");  // binary: CR NUL is data
    serial::wait(id, 20);
    EXPECT_EQ(far.read_quiet(150), IAC + WONT + OPT_TTYPE);

    send(id, std::string("x\xffy\r", 4));
    serial::wait(id, 5);
    EXPECT_EQ(far.read_quiet(150), std::string("x\xff\xffy\r", 5));
    serial::close(id);
}

TEST(SerialTelnet, WithoutBinaryCrIsFollowedByNul) {
    peer::Listener l;
    int id = serial::open("COM1", l.address("telnet"), 1024, 1024);
    ASSERT_GE(id, 0);
    plain(id);
    int c = l.accept(2000);
    ASSERT_GE(c, 0);
    peer::Raw far(c);
    far.read_quiet(150);
    // The server refuses binary both ways.
    far.write("\xff\xfe" + std::string(1, '\0') + "\xff\xfc" + std::string(1, '\0') + "a\r" + std::string(1, '\0') +
              "b\r\n");
    EXPECT_EQ(receive(id, 5), "a\rb\r\n");
    send(id, "ok\r");
    serial::wait(id, 5);
    EXPECT_EQ(far.read_quiet(150), std::string("ok\r\0", 4));
    serial::close(id);
}

TEST(SerialExec, ProgramRunsOnATerminalOfItsOwn) {
    int id = serial::open("COM1", "exec:stty size; echo TERM=$TERM; tty -s && echo tty; read x; echo got $x; exit 3",
                  1024, 1024);
    ASSERT_GE(id, 0);
    plain(id);
    serial::set_event_mask(id, EV_RLSD);
    EXPECT_TRUE(serial::carrier(id));
    std::string out = receive_until(id, "tty\r\n");
    EXPECT_NE(out.find("24 80"), std::string::npos) << out;
    EXPECT_NE(out.find("TERM=vt220"), std::string::npos) << out;
    EXPECT_NE(out.find("tty"), std::string::npos) << out;
    send(id, "hi\r");
    out = receive_until(id, "got hi\r\n");
    EXPECT_NE(out.find("got hi"), std::string::npos) << out;
    // The program ends: carrier drops, the error word says so, the last
    // output is kept.
    EXPECT_TRUE(wait_for(id, [&] { return serial::ended(id); }));
    EXPECT_FALSE(serial::carrier(id));
    EXPECT_NE(serial::take_events(id, EV_RLSD), 0u);
    EXPECT_NE(serial::get_error(id, nullptr) & CE_IOE, 0);
    std::uint8_t b = 'x';
    EXPECT_EQ(serial::write(id, &b, 1), 0);
    serial::close(id);
}

TEST(SerialExec, LastOutputOfAQuickProgramIsNotLost) {
    int id = serial::open("COM1", "exec:printf 'line one\\nline two\\n'", 1024, 1024);
    ASSERT_GE(id, 0);
    plain(id);
    EXPECT_TRUE(wait_for(id, [&] { return serial::ended(id); }));
    EXPECT_EQ(receive(id, 20, 500), "line one\r\nline two\r\n");
    serial::close(id);
}

TEST(SerialExec, DroppingDtrEndsTheProgram) {
    int id = serial::open("COM1", "exec:sleep 30", 1024, 1024);
    ASSERT_GE(id, 0);
    EXPECT_TRUE(serial::carrier(id));
    std::uint32_t t0 = peer::now_ms();
    serial::escape(id, CLRDTR);
    EXPECT_FALSE(serial::carrier(id));
    EXPECT_LT(peer::now_ms() - t0, 1000u);
    EXPECT_TRUE(serial::ended(id));
    serial::close(id);
}

TEST(SerialPty, VanishingDeviceEndsTheLineCleanly) {
    auto pair = std::make_unique<peer::PtyPair>();
    ASSERT_TRUE(pair->ok());
    int id = serial::open("COM1", pair->a(), 1024, 1024);
    ASSERT_GE(id, 0);
    plain(id);
    {
        peer::Raw far(pair->b());
        far.write("kept");
        EXPECT_EQ(receive(id, 4), "kept");
        far.write("also kept");
        // Received by the driver (as the event loop does as soon as it can).
        EXPECT_TRUE(wait_for(id, [&] {
            serial::Status st;
            serial::get_error(id, &st);
            return st.in_count == 9;
        }));
    }
    std::string path = pair->a();
    pair.reset();  // socat goes, and the device with it
    EXPECT_TRUE(wait_for(id, [&] { return serial::ended(id); }));
    EXPECT_EQ(receive(id, 9, 300), "also kept");
    EXPECT_NE(serial::get_error(id, nullptr) & CE_IOE, 0);
    std::uint8_t b = 'x';
    EXPECT_LE(serial::write(id, &b, 1), 0);
    EXPECT_EQ(serial::close(id), 0);
}

TEST(SerialPty, SoftwareParityForEachCode) {
    peer::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    int id = serial::open("COM1", pair.a(), 1024, 1024);
    ASSERT_GE(id, 0);
    peer::Raw far(pair.b());
    struct Case {
        int bits, parity;
        std::uint8_t in, out;
    } cases[] = {
        {7, NOPARITY, 'A', 'A'},          {7, NOPARITY, 0xC1, 'A'},
        {7, EVENPARITY, 'A', 'A'},        {7, EVENPARITY, 'C', 0xC3},  // 'C' has three 1 bits
        {7, ODDPARITY, 'A', 0xC1},        {7, ODDPARITY, 'C', 'C'},
        {7, MARKPARITY, 'A', 0xC1},       {7, SPACEPARITY, 0xC1, 'A'},
        {8, EVENPARITY, 0xC3, 0xC3},      {8, NOPARITY, 0xFF, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, parity " << c.parity << ", byte " << int(c.in));
        plain(id, c.bits, c.parity);
        serial::write(id, &c.in, 1);
        serial::wait(id, 5);
        std::string got = far.read(1, 1000);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(static_cast<std::uint8_t>(got[0]), c.out);
        // Received bytes lose bit 7 with 7 data bits.
        far.write(std::string(1, static_cast<char>(0xC1)));
        std::string in = receive(id, 1);
        ASSERT_EQ(in.size(), 1u);
        EXPECT_EQ(static_cast<std::uint8_t>(in[0]), c.bits == 7 ? 0x41 : 0xC1);
    }
    serial::close(id);
}

TEST(SerialPty, WritesAreBatchedNotOneSystemCallPerByte) {
    peer::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    int id = serial::open("COM1", pair.a(), 1024, 1024);
    ASSERT_GE(id, 0);
    plain(id);
    peer::Raw far(pair.b());
    std::uint64_t before = serial::syscall_count();
    for (int i = 0; i < 4000; ++i) {
        std::uint8_t b = static_cast<std::uint8_t>('0' + i % 10);
        Status st;
        serial::get_error(id, &st);
        while (st.out_count >= 1023) {
            serial::wait(id, 1);
            serial::get_error(id, &st);
        }
        serial::write(id, &b, 1);
    }
    std::uint64_t used = serial::syscall_count() - before;
    std::string got;
    std::uint32_t start = peer::now_ms();
    while (got.size() < 4000 && peer::now_ms() - start < 5000) {
        serial::wait(id, 1);
        got += far.read(4000 - got.size(), 5);
    }
    EXPECT_EQ(got.size(), 4000u);
    EXPECT_LT(used, 200u) << "system calls for 4000 one-byte writes";
    serial::close(id);
}

TEST(SerialMem, NullModemPairJoinsTwoPorts) {
    mem::null_modem("left", "right");
    int a = serial::open("A", "mem:left", 1024, 1024);
    ASSERT_GE(a, 0);
    EXPECT_FALSE(serial::carrier(a));  // the other end is not open: no DTR there
    int b = serial::open("B", "mem:right", 1024, 1024);
    ASSERT_GE(b, 0);
    plain(a);
    plain(b);
    EXPECT_TRUE(serial::carrier(a));
    EXPECT_TRUE(serial::carrier(b));
    send(a, "ping");
    EXPECT_EQ(receive(b, 4), "ping");
    send(b, std::string("p\0ng", 4));
    EXPECT_EQ(receive(a, 4), std::string("p\0ng", 4));
    serial::escape(a, CLRDTR);
    EXPECT_FALSE(serial::carrier(b));
    serial::escape(a, CLRRTS);
    EXPECT_FALSE(serial::cts(b));
    serial::escape(a, SETRTS);
    EXPECT_TRUE(serial::cts(b));
    serial::close(a);
    serial::close(b);
    mem::remove("left");
    mem::remove("right");
}

TEST(SerialMem, OpenRefusesTwiceAndUnknownIds) {
    auto line = mem::create("twice");
    int a = serial::open("COM1", "mem:twice", 1024, 1024);
    ASSERT_GE(a, 0);
    EXPECT_EQ(serial::open("COM1", "mem:other", 1024, 1024), ERR_OPEN);  // the COM name is in use
    EXPECT_EQ(serial::open("COM2", "mem:twice", 1024, 1024), ERR_BUSY);
    serial::close(a);
    EXPECT_EQ(serial::close(a), ERR_NOT_OPEN);
    Dcb d;
    EXPECT_FALSE(serial::get_state(a, d));
    EXPECT_EQ(serial::get_error(a, nullptr), -32768);  // CE_MODE as a signed word
    std::uint8_t buf[4];
    EXPECT_LT(serial::read(a, buf, 4), 0);
    mem::remove("twice");
}

TEST(SerialDcb, BuildFromText) {
    Dcb d;
    ASSERT_TRUE(serial::build_dcb("COM1:2400,N,8,1", d));
    EXPECT_EQ(d.baud_rate, 2400u);
    EXPECT_EQ(d.parity, NOPARITY);
    EXPECT_EQ(d.byte_size, 8);
    EXPECT_EQ(d.stop_bits, ONESTOPBIT);
    ASSERT_TRUE(serial::build_dcb("com2:9600,e,7,2", d));
    EXPECT_EQ(d.baud_rate, 9600u);
    EXPECT_EQ(d.parity, EVENPARITY);
    EXPECT_EQ(d.byte_size, 7);
    EXPECT_EQ(d.stop_bits, TWOSTOPBITS);
    Dcb keep = d;
    EXPECT_FALSE(serial::build_dcb("COM1:fast,N,8,1", d));
    EXPECT_FALSE(serial::build_dcb("COM1:2400,Q,8,1", d));
    EXPECT_FALSE(serial::build_dcb("COM1:2400,N,9,1", d));
    EXPECT_FALSE(serial::build_dcb("", d));
    EXPECT_EQ(d.baud_rate, keep.baud_rate);
}

}  // namespace

namespace {

// The event loop moves bytes both ways by itself: what is queued goes out and
// what arrives is taken in (and flow control answers) while messages are
// dispatched, with no call into the driver.
TEST(SerialEventLoop, MovesBytesWhileMessagesAreDispatched) {
    peer::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    int id = serial::open("COM1", pair.a(), 1024, 1024);
    ASSERT_GE(id, 0);
    serial::Dcb d;
    ASSERT_TRUE(serial::get_state(id, d));
    d.out_x = d.in_x = true;
    ASSERT_TRUE(serial::set_state(d));
    peer::Raw far(pair.b());
    // Several small writes in a row stay queued until the loop runs.
    for (char c : std::string("queued"))
        serial::write(id, reinterpret_cast<const std::uint8_t*>(&c), 1);
    ui::pump_for(50);
    EXPECT_EQ(far.read(6, 500), "queued");
    far.write(std::string(700, 'r'));
    ui::pump_for(100);
    EXPECT_EQ(far.read(1, 500), "\x13");  // the loop filled the queue past its limit
    serial::close(id);
}

}  // namespace
