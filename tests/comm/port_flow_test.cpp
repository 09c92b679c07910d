// Flow control and the transmit wait: XON/XOFF done by the driver, RTS/CTS,
// and a peer that stops reading.
#include "comm/port_fixture.h"
#include "platform/serial_peer.h"

namespace {

class FlowPty : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        ASSERT_TRUE(pair.ok());
        settings.com[1] = pair.a();
    }
    // Waits until the driver has seen the far end's flow-control byte.
    bool wait_status(unsigned bit, bool set) {
        std::uint32_t start = ui::tick_ms();
        while (ui::tick_ms() - start < 2000) {
            serial::Status st;
            serial::get_error(port.comm_id, &st);
            if (((st.flags & bit) != 0) == set) return true;
            serial::wait(port.comm_id, 5);
        }
        return false;
    }
    peer::PtyPair pair;
};

TEST_F(FlowPty, NoFlowControlAndAPeerThatStopsReadingFillsTheQueue) {
    session.flow = 2;
    ASSERT_EQ(open_port(nullptr), 1);
    peer::Raw far(pair.b());
    // The peer sends XOFF: with no flow control it is data, nothing is held.
    far.write("\x13");
    EXPECT_EQ(read_port(1), "\x13");

    std::string sent;
    std::uint32_t t0 = 0;
    for (int i = 0; i < 4'000'000; ++i) {
        char c = static_cast<char>('a' + i % 26);
        t0 = ui::tick_ms();
        if (!put_port(static_cast<std::uint8_t>(c))) break;
        sent.push_back(c);
    }
    std::uint32_t waited = ui::tick_ms() - t0;
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "Transmit Buffer Full!");
    EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
    EXPECT_EQ(ui::test::boxes()[0].flags & 0xF0, ui::MB_ICONEXCLAMATION);
    EXPECT_GE(waited, 300u);
    EXPECT_GT(sent.size(), 1024u);

    // port_write says the same under another caption.
    std::uint8_t ten[10] = {};
    EXPECT_EQ(port_write(ten, 10), 0);
    EXPECT_EQ(ui::test::boxes().back().caption, "NRK");
    EXPECT_EQ(ui::test::boxes().back().text, "Transmit Buffer Full!");

    // The peer reads again: everything accepted arrives, in order.
    std::string got;
    std::uint32_t start = ui::tick_ms();
    while (got.size() < sent.size() && ui::tick_ms() - start < 10000) {
        got += far_read(far, sent.size() - got.size(), 5);
        serial::wait(port.comm_id, 1);
    }
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

TEST_F(FlowPty, XoffHoldsTheLineAndXonReleasesItWithNothingLost) {
    session.flow = 0;
    ASSERT_EQ(open_port(nullptr), 1);
    peer::Raw far(pair.b());
    far.write("\x13");
    ASSERT_TRUE(wait_status(serial::CSTF_XOFFHOLD, true));

    // Bytes already in the queue wait; new ones are refused after the wait.
    std::string queued = "queued before the hold";
    ASSERT_EQ(serial::write(port.comm_id, reinterpret_cast<const std::uint8_t*>(queued.data()),
                            static_cast<int>(queued.size())),
              static_cast<int>(queued.size()));
    std::uint32_t t0 = ui::tick_ms();
    EXPECT_EQ(put_port('X'), 0);
    EXPECT_GE(ui::tick_ms() - t0, 300u);
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_EQ(ui::test::boxes()[0].text, "Transmission Suspended!");
    EXPECT_EQ(ui::test::boxes()[0].caption, "Norlek");
    EXPECT_EQ(far_read(far, 1, 200), "");  // nothing went out while held

    far.write("\x11");
    ASSERT_TRUE(wait_status(serial::CSTF_XOFFHOLD, false));
    EXPECT_EQ(port_str(" and after"), 1);
    std::string want = queued + " and after";
    std::string got;
    std::uint32_t start = ui::tick_ms();
    while (got.size() < want.size() && ui::tick_ms() - start < 3000) {
        got += far_read(far, want.size() - got.size(), 5);
        serial::wait(port.comm_id, 1);
    }
    EXPECT_EQ(got, want);
    // XON and XOFF were taken out of the stream.
    EXPECT_EQ(port_pending(), 0);
}

TEST_F(FlowPty, ReceiveQueueFillingSendsXoffAndEmptyingSendsXon) {
    session.flow = 0;
    ASSERT_EQ(open_port(nullptr), 1);
    peer::Raw far(pair.b());
    far.write(std::string(600, 'r'));  // more than 1024 - 512 without us reading
    EXPECT_EQ(far_read(far, 1, 2000), "\x13");
    std::uint32_t start = ui::tick_ms();
    while (port_pending() < 600 && ui::tick_ms() - start < 2000) serial::wait(port.comm_id, 5);
    serial::Status st;
    serial::get_error(port.comm_id, &st);
    EXPECT_TRUE(st.flags & serial::CSTF_XOFFSENT);
    EXPECT_EQ(st.in_count, 600);

    std::uint8_t buf[600];
    EXPECT_EQ(port_read(buf, 500), 500);  // 100 left: still above 64
    EXPECT_EQ(far_read(far, 1, 100), "");
    EXPECT_EQ(port_read(buf, 40), 40);    // 60 left: XON
    EXPECT_EQ(far_read(far, 1, 1000), "\x11");
    EXPECT_EQ(port_read(buf, 600), 60);
}

TEST_F(FlowPty, FlushWhileHoldingTheFarEndReleasesIt) {
    session.flow = 0;
    ASSERT_EQ(open_port(nullptr), 1);
    peer::Raw far(pair.b());
    far.write(std::string(700, 'r'));
    EXPECT_EQ(far_read(far, 1, 2000), "\x13");
    port_flush();
    EXPECT_EQ(far_read(far, 1, 1000), "\x11");
    EXPECT_EQ(port_pending(), 0);
}

class FlowMem : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        line = serial::mem::create("flow");
        settings.com[1] = "mem:flow";
    }
    void TearDown() override {
        PortTest::TearDown();
        serial::mem::remove("flow");
    }
    std::shared_ptr<serial::mem::Line> line;
};

TEST_F(FlowMem, CtsHoldsUnderHardwareFlowOnly) {
    line->set_cts(false);
    session.flow = 1;
    ASSERT_EQ(open_port(nullptr), 1);
    EXPECT_EQ(put_port('a'), 0);
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "Transmission Suspended!");
    line->set_cts(true);
    EXPECT_EQ(put_port('b'), 1);
    EXPECT_EQ(line->take(), "b");

    // Under XON/XOFF the CTS line is not looked at.
    line->set_cts(false);
    session.flow = 0;
    ASSERT_EQ(open_port(nullptr), 1);
    EXPECT_EQ(put_port('c'), 1);
    EXPECT_EQ(line->take(), "c");
}

TEST_F(FlowMem, RtsFollowsTheReceiveQueueUnderHardwareFlow) {
    session.flow = 1;
    ASSERT_EQ(open_port(nullptr), 1);
    EXPECT_TRUE(line->rts());
    line->send(std::string(600, 'x'));
    port_pending();
    EXPECT_FALSE(line->rts());
    std::uint8_t buf[600];
    port_read(buf, 540);
    EXPECT_TRUE(line->rts());
}

TEST_F(FlowMem, StringLengthAgainstQueueRoom) {
    session.flow = 2;
    line->set_capacity(0);  // the far end takes nothing: what is queued stays
    ASSERT_EQ(open_port(nullptr), 1);
    std::string s1023(1023, 'x'), s1024(1024, 'y');
    EXPECT_EQ(port_str(s1023.c_str()), 1);  // an empty queue has room for 1023
    EXPECT_EQ(port_str("z"), 0);            // 1023 queued: no room for one more
    EXPECT_EQ(box_texts().back(), "Transmit Buffer Full!");
    serial::flush(port.comm_id, serial::TRANSMIT);
    ui::test::clear_boxes();
    EXPECT_EQ(port_str(s1024.c_str()), 0);  // never fits
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "Transmit Buffer Full!");
    EXPECT_EQ(port_str(""), 1);
}

}  // namespace
