// Our sender against our receiver over the in-memory null modem, each on its
// own thread, with faults on the line: what each side reports, and what lands
// on disk. No file may be reported complete that is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "support/tempdir.h"
#include "xfer/memlink.h"
#include "xfer/xymodem/engine_harness.h"
#include "xfer/xymodem/xymodem.h"

namespace {

namespace fs = std::filesystem;
using xfer::MemCable;
using xytest::FastLink;
using xytest::Recorder;

enum class Proto { XmSum, XmCrc, Xm1k, Ym128, Ym1k, YmG };

const char* name_of(Proto p) {
    switch (p) {
    case Proto::XmSum: return "XMODEM checksum";
    case Proto::XmCrc: return "XMODEM CRC";
    case Proto::Xm1k: return "XMODEM-1K";
    case Proto::Ym128: return "YMODEM 128";
    case Proto::Ym1k: return "YMODEM 1K";
    case Proto::YmG: return "YMODEM-G";
    }
    return "?";
}
bool is_ymodem(Proto p) { return p == Proto::Ym128 || p == Proto::Ym1k || p == Proto::YmG; }
int block_of(Proto p) { return p == Proto::Xm1k || p == Proto::Ym1k || p == Proto::YmG ? 1024 : 128; }
// Bytes of one data block on the wire.
int wire_block(Proto p) { return 3 + block_of(p) + (p == Proto::XmSum ? 1 : 2); }
// Where data block k (from 1) starts in what the sender writes: YMODEM's
// short header block comes first.
std::uint64_t block_at(Proto p, int k) {
    return (is_ymodem(p) ? 133u : 0u) + static_cast<std::uint64_t>(k - 1) * static_cast<std::uint64_t>(wire_block(p));
}
// Where the receiver's answer to data block k lies in what it writes:
// XMODEM 'C' then one ACK a block; YMODEM 'C', ACK and 'C' for the header.
std::uint64_t ack_at(Proto p, int k) { return static_cast<std::uint64_t>(is_ymodem(p) ? 2 + k : k); }

struct Outcome {
    int sent = 99, received = 99;
    std::string file;   // what the receiver stored ("" when nothing)
    int files = 0;      // files in the download directory (YMODEM)
    Recorder sender, receiver;
};

struct PairOptions {
    std::function<void(MemCable&)> setup;  // faults and triggers
    // Called on the sender's thread after each of its writes with the bytes
    // written so far.
    std::function<void(MemCable&, std::uint64_t)> after_sender_write;
    bool watch_carrier = false;
};

void run_pair(Proto p, const std::string& content, const PairOptions& opt, Outcome& out) {
    testsupport::TempDir tmp;
    fs::create_directories(tmp / "dst");
    const std::string src = tmp.write("src/DATA.BIN", content);
    MemCable cable;
    if (opt.setup) opt.setup(cable);
    FastLink a(cable.a(), 10, opt.watch_carrier), b(cable.b(), 10, opt.watch_carrier);
    std::thread receiver([&] {
        if (is_ymodem(p))
            out.received = xfer::ymodem_receive(b, out.receiver, tmp / "dst", p == Proto::YmG);
        else
            out.received = xfer::xmodem_receive(b, out.receiver, tmp / "dst/OUT.BIN", p == Proto::XmSum ? 0 : xfer::XMODEM_CRC);
    });
    if (opt.after_sender_write) a.after_write = [&](std::uint64_t n) { opt.after_sender_write(cable, n); };
    if (is_ymodem(p))
        out.sent = xfer::ymodem_send(a, out.sender, src, false, block_of(p));
    else
        out.sent = xfer::xmodem_send(a, out.sender, src, block_of(p));
    receiver.join();
    for (auto& e : fs::directory_iterator(tmp / "dst")) {
        ++out.files;
        out.file = xytest::slurp(e.path().string());
    }
}

std::string padded(const std::string& s, int block) {
    std::string out = s;
    out.resize((s.size() + block - 1) / block * block, '\0');
    return out;
}

// The file the receiver must hold after a complete transfer: YMODEM keeps the
// size the header gave, XMODEM fills the last block with NUL bytes.
std::string expected_file(Proto p, const std::string& content) {
    return is_ymodem(p) ? content : padded(content, block_of(p));
}

std::string content_for(Proto p) {
    // Ten and a bit blocks, so every fault below lands well inside the file.
    return xytest::pattern(static_cast<std::size_t>(10 * block_of(p) + 77), 7);
}

// ------------------------------------------------------------------------

TEST(XYModemPair, CleanLineEveryVariantDeliversTheFileExactly) {
    for (Proto p : {Proto::XmSum, Proto::XmCrc, Proto::Xm1k, Proto::Ym128, Proto::Ym1k, Proto::YmG}) {
        SCOPED_TRACE(name_of(p));
        const std::string content = content_for(p);
        Outcome o;
        run_pair(p, content, {}, o);
        EXPECT_EQ(o.sent, xfer::XFER_COMPLETED);
        EXPECT_EQ(o.received, xfer::XFER_COMPLETED);
        EXPECT_TRUE(o.file == expected_file(p, content)) << o.file.size() << " bytes";
        // Nothing went wrong, so nothing was reported (clearing the line is fine).
        for (const Recorder* r : {&o.sender, &o.receiver})
            for (const auto& m : r->messages) EXPECT_EQ(m, "");
    }
}

struct FaultCase {
    const char* what;
    std::function<void(MemCable&, Proto)> inject;
    // A message the receiver (or, when empty, nobody) must show.
    const char* receiver_says;
};

TEST(XYModemPair, LineFaultsAreRecoveredAndTheFileIsExact) {
    const FaultCase faults[] = {
        {"ACK of block 3 lost",
         [](MemCable& c, Proto p) { c.tamper(MemCable::B_TO_A).drop_at({ack_at(p, 3)}); },
         "Timeout during SOH"},
        {"a data byte of block 4 flipped",
         [](MemCable& c, Proto p) { c.tamper(MemCable::A_TO_B).flip_at({block_at(p, 4) + 40}); },
         "Expected c"},  // crc or checksum
        {"block 2 arrives twice",
         [](MemCable& c, Proto p) { c.tamper(MemCable::A_TO_B).duplicate_range(block_at(p, 2), static_cast<std::uint64_t>(wire_block(p))); },
         nullptr},
        // YMODEM: the header's ACK, a stray byte where the start character
        // for the data is awaited; XMODEM: block 1's, one ACK ahead from then.
        {"the first ACK arrives twice",
         [](MemCable& c, Proto) { c.tamper(MemCable::B_TO_A).duplicate_range(1, 1); },
         nullptr},
        {"the block number of block 6 flipped (to 7)",
         [](MemCable& c, Proto p) { c.tamper(MemCable::A_TO_B).flip_at({block_at(p, 6) + 1}); },
         "Expected blocknum"},
        {"the block number of block 5 flipped (to 4, the one before)",
         [](MemCable& c, Proto p) { c.tamper(MemCable::A_TO_B).flip_at({block_at(p, 5) + 1}); },
         "Expected ~blocknum"},
    };
    for (Proto p : {Proto::XmSum, Proto::XmCrc, Proto::Xm1k, Proto::Ym128, Proto::Ym1k}) {
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(name_of(p)) + ": " + f.what);
            const std::string content = content_for(p);
            Outcome o;
            PairOptions opt;
            opt.setup = [&](MemCable& c) { f.inject(c, p); };
            run_pair(p, content, opt, o);
            EXPECT_EQ(o.sent, xfer::XFER_COMPLETED) << o.sender.all_messages();
            EXPECT_EQ(o.received, xfer::XFER_COMPLETED) << o.receiver.all_messages();
            EXPECT_TRUE(o.file == expected_file(p, content)) << o.file.size() << " bytes";
            if (f.receiver_says) {
                EXPECT_TRUE(o.receiver.said(f.receiver_says)) << o.receiver.all_messages();
            }
        }
    }
}

TEST(XYModemPair, YmodemGFailsAtTheFirstBadBlockAndKeepsNoFile) {
    const FaultCase faults[] = {
        {"a data byte flipped", [](MemCable& c, Proto p) { c.tamper(MemCable::A_TO_B).flip_at({block_at(p, 4) + 40}); },
         "Expected crc"},
        {"a block twice",
         [](MemCable& c, Proto p) { c.tamper(MemCable::A_TO_B).duplicate_range(block_at(p, 2), static_cast<std::uint64_t>(wire_block(p))); },
         "Expected blocknum"},
        {"bytes lost", [](MemCable& c, Proto p) { c.tamper(MemCable::A_TO_B).drop_range(block_at(p, 3) + 100, 3); },
         "Expected"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        Outcome o;
        PairOptions opt;
        opt.setup = [&](MemCable& c) { f.inject(c, Proto::YmG); };
        run_pair(Proto::YmG, content_for(Proto::YmG), opt, o);
        EXPECT_EQ(o.received, xfer::XFER_FAILED) << o.receiver.all_messages();
        EXPECT_EQ(o.sent, xfer::XFER_FAILED) << o.sender.all_messages();
        EXPECT_EQ(o.files, 0);
        EXPECT_TRUE(o.receiver.said(f.receiver_says)) << o.receiver.all_messages();
        // The stream may be all out before the receiver's cancel comes back.
        EXPECT_TRUE(o.sender.said("CAN ")) << o.sender.all_messages();
    }
}

// One side's user aborts after block 3 has gone: that side cancels with CAN,
// the other side stops and reports failure, never success.
TEST(XYModemPair, AnAbortOnEitherSideIsACancelTheOtherSideReportsAsFailure) {
    for (Proto p : {Proto::XmCrc, Proto::Xm1k, Proto::Ym1k, Proto::YmG}) {
        for (bool sender_aborts : {true, false}) {
            SCOPED_TRACE(std::string(name_of(p)) + (sender_aborts ? ": sender aborts" : ": receiver aborts"));
            Outcome o;
            PairOptions opt;
            const std::uint64_t at = block_at(p, 4);
            opt.setup = [&, at, sender_aborts](MemCable& c) {
                xfer::Link* side = sender_aborts ? &c.a() : &c.b();
                c.tamper(MemCable::A_TO_B).custom([side, at](std::string_view chunk, std::uint64_t offset) {
                    if (offset >= at) side->set_abort_state(xfer::ABORT_USER);
                    return std::string(chunk);
                });
            };
            run_pair(p, content_for(p), opt, o);
            if (sender_aborts) {
                EXPECT_EQ(o.sent, xfer::XFER_ABORTED);
                EXPECT_EQ(o.received, xfer::XFER_FAILED) << o.receiver.all_messages();
                EXPECT_TRUE(o.receiver.said("CAN block")) << o.receiver.all_messages();
            } else {
                EXPECT_EQ(o.received, xfer::XFER_ABORTED);
                EXPECT_EQ(o.sent, xfer::XFER_FAILED) << o.sender.all_messages();
                EXPECT_TRUE(o.sender.said("CAN ")) << o.sender.all_messages();
                EXPECT_TRUE(o.receiver.said("Aborting..."));
            }
            // YMODEM deletes what it could not finish; XMODEM keeps the part.
            if (is_ymodem(p)) {
                EXPECT_EQ(o.files, 0);
            } else {
                EXPECT_LT(o.file.size(), content_for(p).size());
            }
        }
    }
}

// Carrier drops in the middle; both ends watch it as the transfer dialog does.
TEST(XYModemPair, CarrierLossEndsBothSidesWithTheCarrierBox) {
    for (Proto p : {Proto::XmCrc, Proto::Ym1k, Proto::YmG}) {
        SCOPED_TRACE(name_of(p));
        Outcome o;
        PairOptions opt;
        opt.watch_carrier = true;
        const std::uint64_t at = block_at(p, 5);
        opt.after_sender_write = [at](MemCable& c, std::uint64_t n) {
            if (n >= at) c.set_carrier(false);
        };
        run_pair(p, content_for(p), opt, o);
        const int expected = is_ymodem(p) ? xfer::XFER_ABORTED : xfer::XFER_FAILED;
        const std::string box = is_ymodem(p) ? "Ymodem: Carrier Lost!" : "Xmodem: Carrier Lost!";
        EXPECT_EQ(o.sent, expected);
        EXPECT_EQ(o.received, expected);
        EXPECT_EQ(o.sender.boxes, std::vector<std::string>{box});
        EXPECT_EQ(o.receiver.boxes, std::vector<std::string>{box});
        if (is_ymodem(p)) {
            EXPECT_EQ(o.files, 0);
        }
    }
}

// The cable is cut: the line refuses writes and carrier is gone. Watching
// carrier, both sides see the loss; without the watch (a line with no carrier
// wire), the refused writes end them, YMODEM's endless retries included.
TEST(XYModemPair, ACutCableEndsBothSidesWithoutSuccess) {
    for (Proto p : {Proto::Xm1k, Proto::Ym128, Proto::YmG}) {
        for (bool watch : {true, false}) {
            SCOPED_TRACE(std::string(name_of(p)) + (watch ? ", carrier watched" : ", carrier not watched"));
            Outcome o;
            PairOptions opt;
            opt.watch_carrier = watch;
            const std::uint64_t at = block_at(p, 3);
            opt.after_sender_write = [at](MemCable& c, std::uint64_t n) {
                if (n >= at) c.cut();
            };
            run_pair(p, content_for(p), opt, o);
            if (watch) {
                EXPECT_NE(o.sent, xfer::XFER_COMPLETED);
                EXPECT_NE(o.received, xfer::XFER_COMPLETED);
                EXPECT_FALSE(o.receiver.boxes.empty());
            } else {
                EXPECT_EQ(o.sent, xfer::XFER_FAILED);
                EXPECT_EQ(o.received, xfer::XFER_FAILED);
            }
            if (is_ymodem(p)) {
                EXPECT_EQ(o.files, 0);
            }
        }
    }
}

}  // namespace
