// The port operations over in-memory lines: the far end is the test.
#include <cstring>

#include "comm/port_fixture.h"

namespace {

// Drives the port operations from opening to closing over an in-memory line, so the test itself
// can play the far end and look at what the device was told. SetUp creates the line and maps COM1
// to its name; a test then fills in session, calls open_port and compares three views: the global
// port state, the line's own settings and bytes, and the message boxes raised. The shared pointer
// lets a test inspect the line after the port has closed. TearDown lets the base finish before the
// line's name is removed.
class MemPort : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        line = serial::mem::create("t1");
        settings.com[1] = "mem:t1";
    }
    void TearDown() override {
        PortTest::TearDown();
        serial::mem::remove("t1");
    }
    std::shared_ptr<serial::mem::Line> line;
};

TEST_F(MemPort, OpensAndAppliesTheSessionSettings) {
    session.baud = 9600;
    session.bits = 7;
    session.parity = 2;
    session.stop = 2;
    session.flow = 1;
    // ASSERT rather than EXPECT, because the checks below mean nothing without an open port.
    ASSERT_EQ(open_port(nullptr), 1);
    EXPECT_EQ(port_open, 1);
    EXPECT_TRUE(line->opened());
    serial::Dcb d = line->settings();
    EXPECT_EQ(d.baud_rate, 9600u);
    EXPECT_EQ(d.byte_size, 7);
    EXPECT_EQ(d.parity, 2);
    EXPECT_EQ(d.stop_bits, 2);
    EXPECT_TRUE(d.outx_cts_flow);
    EXPECT_TRUE(d.rts_flow);
    EXPECT_FALSE(d.out_x);
    EXPECT_FALSE(d.in_x);
    EXPECT_TRUE(d.null_discard);
    EXPECT_TRUE(d.binary);
    EXPECT_EQ(d.xon_lim, 64);
    EXPECT_EQ(d.xoff_lim, 512);
    EXPECT_EQ(d.cts_timeout, 10);
    // DTR on; RTS driven by the driver under RTS/CTS (on while there is room).
    EXPECT_TRUE(line->dtr());
    EXPECT_TRUE(line->rts());
    EXPECT_TRUE(box_texts().empty());
}

// The port is not closed between cases, so each open_port must also undo the flow control of the
// case before: the last one turns XON/XOFF off and CTS on.
TEST_F(MemPort, FlowSettingsGiveTheirControlBlocks) {
    struct Case {
        int flow;
        bool out_x, in_x, cts, rts_on;
    } cases[] = {
        {0, true, true, false, false},
        {2, false, false, false, false},
        {7, true, true, false, false},  // any other value is XON/XOFF
        {1, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flow);
        session.flow = c.flow;
        ASSERT_EQ(open_port(nullptr), 1);
        serial::Dcb d = line->settings();
        EXPECT_EQ(d.out_x, c.out_x);
        EXPECT_EQ(d.in_x, c.in_x);
        EXPECT_EQ(d.outx_cts_flow, c.cts);
        EXPECT_EQ(line->rts(), c.rts_on);
        EXPECT_TRUE(line->dtr());
    }
}

// The correction is written back to session.port, not just used for the open. Closing in each
// round makes the next number go through a fresh open.
TEST_F(MemPort, PortOutsideOneToFourMeansCom1) {
    for (int p : {0, 5, -3}) {
        session.port = p;
        ASSERT_EQ(open_port(nullptr), 1);
        EXPECT_EQ(session.port, 1);
        EXPECT_EQ(port_open, 1);
        close_port();
    }
}

TEST_F(MemPort, PortThatCannotBeOpenedSaysWhy) {
    settings.com[2] = "mem:nothing-here";
    session.port = 2;
    EXPECT_EQ(open_port(nullptr), 0);
    EXPECT_EQ(port_open, 0);
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "OpenComm() error -1 on COM2)\r\nCOM2 is mem:nothing-here: no such in-memory line");
    EXPECT_EQ(ui::test::boxes()[0].caption, "");
    // The mask keeps the icon bits, so the button bits of the flags do not matter here.
    EXPECT_EQ(ui::test::boxes()[0].flags & 0xF0, ui::MB_ICONSTOP);

    // The same line already open elsewhere: busy, a different code.
    ui::test::clear_boxes();
    // Opening through the serial layer holds the line without port_open knowing of it, which is
    // what makes open_port meet a busy device.
    int other = serial::open("other", "mem:t1", 1024, 1024);
    ASSERT_GE(other, 0);
    session.port = 1;
    EXPECT_EQ(open_port(nullptr), 0);
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "OpenComm() error -10 on COM1)\r\nCOM1 is mem:t1: in use");
    serial::close(other);
}

// The refusal comes after the device has been opened, so open_port has to close it again;
// otherwise the line would stay taken while port_open says 0.
TEST_F(MemPort, SettingsTheDeviceRefusesCloseThePort) {
    session.bits = 9;
    EXPECT_EQ(open_port(nullptr), 0);
    EXPECT_EQ(port_open, 0);
    EXPECT_FALSE(line->opened());
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "SetCommState Error: -32768 (open_port)");
}

TEST_F(MemPort, BytesBothWays) {
    ASSERT_EQ(open_port(nullptr), 1);
    EXPECT_EQ(put_port('A'), 1);
    EXPECT_EQ(port_str("BCD"), 1);
    const std::uint8_t raw[] = {0x00, 0xFF, 0x80, 'E'};
    EXPECT_EQ(port_write(raw, 4), 1);
    // The length is given because of the NUL inside: ABCD, 00, FF, 80 and E make 8 bytes. The
    // literal is split before E, which would otherwise be read as another hex digit of \x80.
    EXPECT_EQ(line->take(), std::string("ABCD\x00\xFF\x80" "E", 8));

    line->send(std::string("x\x00y\xFFz", 5));
    EXPECT_EQ(port_pending(), 4);  // the NUL is dropped
    std::uint8_t buf[16];
    EXPECT_EQ(port_read(buf, 2), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "xy");
    EXPECT_EQ(port_read(buf, 16), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "\xFFz");
    // An empty queue gives 0 at once and raises no message box.
    EXPECT_EQ(port_read(buf, 16), 0);
    EXPECT_TRUE(box_texts().empty());
}

TEST_F(MemPort, ReopeningTheSamePortEmptiesTheReceiveQueueWithoutClosing) {
    ASSERT_EQ(open_port(nullptr), 1);
    // The id is kept to show that the second open_port reuses the open device; a close and reopen
    // could also empty the queue.
    int id = port.comm_id;
    line->send("stale");
    EXPECT_EQ(port_pending(), 5);
    session.baud = 19200;
    ASSERT_EQ(open_port(nullptr), 1);
    EXPECT_EQ(port.comm_id, id);
    EXPECT_TRUE(line->opened());
    EXPECT_EQ(port_pending(), 0);
    EXPECT_EQ(line->settings().baud_rate, 19200u);
}

TEST_F(MemPort, ChoosingAnotherPortClosesTheOld) {
    auto second = serial::mem::create("t2");
    settings.com[3] = "mem:t2";
    ASSERT_EQ(open_port(nullptr), 1);
    session.port = 3;
    ASSERT_EQ(open_port(nullptr), 1);
    EXPECT_EQ(port_open, 3);
    EXPECT_FALSE(line->opened());
    EXPECT_TRUE(second->opened());
    close_port();
    EXPECT_FALSE(second->opened());
    EXPECT_EQ(port_open, 0);
    EXPECT_EQ(port.comm_id, -1);
    close_port();  // nothing open: no effect
    serial::mem::remove("t2");
}

TEST_F(MemPort, ReadErrorStillDeliversTheBytesAndIsCleared) {
    ASSERT_EQ(open_port(nullptr), 1);
    line->send("12345");
    line->send_error(serial::CE_FRAME);
    std::uint8_t buf[16];
    // Reading 2 of the 5 bytes with an error pending gives the count negated, -2, although "12"
    // was taken. port_read must turn such an answer back into a plain count, here 3 for "345".
    EXPECT_EQ(serial::read(port.comm_id, buf, 2), -2);  // the driver's own answer
    EXPECT_EQ(port_read(buf, 16), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "345");
    serial::Status st;
    EXPECT_EQ(serial::get_error(port.comm_id, &st), 0);  // cleared by port_read
    line->send("678");
    EXPECT_EQ(port_read(buf, 16), 3);
}

TEST_F(MemPort, ModemLines) {
    ASSERT_EQ(open_port(nullptr), 1);
    EXPECT_EQ(carrier_present(), 0);
    line->set_carrier(true);
    EXPECT_EQ(carrier_present(), 1);
    set_dtr(0);
    EXPECT_FALSE(line->dtr());
    set_dtr(1);
    EXPECT_TRUE(line->dtr());
    set_rts(1);
    EXPECT_TRUE(line->rts());
    set_rts(0);
    EXPECT_FALSE(line->rts());
    close_port();
    // The line's carrier is still on; the answer is 0 because the port is closed.
    EXPECT_EQ(carrier_present(), 0);  // no port
}

TEST_F(MemPort, ConfigPortAndBaudChangeTheLineAndTheSettings) {
    ASSERT_EQ(open_port(nullptr), 1);
    EXPECT_EQ(config_port(7, 1, 2), 1);
    EXPECT_EQ(session.bits, 7);
    EXPECT_EQ(session.parity, 1);
    EXPECT_EQ(session.stop, 2);
    EXPECT_EQ(line->settings().byte_size, 7);
    EXPECT_EQ(line->settings().parity, 1);
    port_set_baud(1200);
    EXPECT_EQ(session.baud, 1200);
    EXPECT_EQ(line->settings().baud_rate, 1200u);

    // The session takes new values after the driver accepts them, so a refusal leaves the 7 data
    // bits from the earlier call.
    EXPECT_EQ(config_port(4, 0, 0), 0);  // the driver refuses 4 data bits
    EXPECT_EQ(session.bits, 7);
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "SetCommState Error: -32768 (config_port)");
    EXPECT_EQ(ui::test::boxes()[0].flags & 0xF0, ui::MB_ICONEXCLAMATION);
}

}  // namespace
