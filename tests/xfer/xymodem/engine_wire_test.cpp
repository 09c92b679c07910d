// One engine against a scripted far end: the bytes on the wire, and how each
// engine meets what a peer may do (a repeated block, a cancel, odd names).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/dosfile.h"
#include "support/tempdir.h"
#include "xfer/memlink.h"
#include "xfer/xymodem/engine_harness.h"
#include "xfer/xymodem/xymodem.h"

namespace {

namespace fs = std::filesystem;
using xfer::MemCable;
using xytest::FastLink;
using xytest::Recorder;

// Each value is below 0x80, so a comparison with the int from Far::byte holds whether char is
// signed or not.
constexpr char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

// The far end, scripted in real time.
struct Far {
    // The script drives the cable's raw end rather than a FastLink, so its waits are real
    // milliseconds while the engine's clock runs faster.
    xfer::Link& l;
    // Reads until n bytes have come or the deadline passes, so a short result means a timeout. It
    // asks for no more than is still missing, which leaves later bytes in the link for the next
    // take. The 5 ms wait keeps the loop from spinning while nothing arrives.
    std::string take(std::size_t n, int ms = 3000) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            std::uint8_t buf[2048];
            int got = l.read(buf, static_cast<int>(std::min<std::size_t>(sizeof buf, n - out.size())));
            if (got > 0) out.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(got));
            else l.wait_input(5);
        }
        return out;
    }
    // The cast through unsigned char keeps a received 0xFF as 255, apart from the -1 that stands
    // for a timeout.
    int byte(int ms = 3000) {
        std::string b = take(1, ms);
        return b.empty() ? -1 : static_cast<unsigned char>(b[0]);
    }
    void send(const std::string& s) { l.write(s); }
};

// s.substr() that gives "" rather than throwing when a far end sent too little
// (a throw would leave the engine's thread running).
std::string part(const std::string& s, std::size_t pos, std::size_t n = std::string::npos) {
    // A pos equal to the size is valid for substr and gives "", so the guard is needed just for a
    // pos beyond it.
    return pos > s.size() ? std::string() : s.substr(pos, n);
}

// CRC-16 with polynomial 0x1021, start value 0, highest bit first. For the single byte 0x01 the
// register starts at 0x0100, seven shifts bring it to 0x8000, and the eighth shifts that bit out
// and leaves 0x1021.
std::uint16_t crc_of(const std::string& d) {
    std::uint16_t crc = 0;
    for (unsigned char c : d) {
        crc ^= static_cast<std::uint16_t>(c << 8);
        for (int i = 0; i < 8; ++i) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// One block as a sender puts it on the wire, data padded with `pad`.
std::string frame(int num, std::string data, int size = 128, char pad = 0, bool crc = true) {
    // Padding comes before the check is computed, so the CRC or sum covers the pad bytes too. Data
    // longer than size would be cut here without notice.
    data.resize(static_cast<std::size_t>(size), pad);
    std::string out;
    // The start character tells the far end the block size. With a CRC the whole frame is 133
    // bytes for 128 of data and 1029 for 1024; with a checksum the small one is 132.
    out += size == 1024 ? STX : SOH;
    out += static_cast<char>(num);
    // Number and complement keep just their low eight bits, so block 1 goes as 01 FE, block 255 as
    // FF 00, and block 256 would go as 00 FF.
    out += static_cast<char>(~num);
    out += data;
    if (crc) {
        const std::uint16_t c = crc_of(data);
        // The CRC goes high byte first; swapping these two lines would make a correct receiver
        // refuse nearly every block.
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    } else {
        unsigned sum = 0;
        for (unsigned char b : data) sum += b;
        out += static_cast<char>(sum & 0xFF);
    }
    return out;
}

// A YMODEM header is block 0: the name, a NUL, then the optional fields as text, filled with NULs
// to 128 bytes. An empty rest announces a file without a size.
std::string header(const std::string& name, const std::string& rest) {
    std::string h = name;
    h.push_back('\0');
    h += rest;
    return frame(0, h);
}

// Runs `engine` on FastLink(a) while `script` drives b; returns the engine's result.
int with_script(MemCable& cable, const std::function<int(xfer::Link&)>& engine, const std::function<void(Far&)>& script) {
    // At speed 10 a 10-second protocol wait takes one real second, which fits inside the 3 seconds
    // a script waits for an answer by default.
    FastLink a(cable.a(), 10);
    // 99 marks an engine that has not returned. The engine's thread writes result, and it is read
    // after join, so the two threads do not race on it.
    int result = 99;
    std::thread t([&] { result = engine(a); });
    Far far{cable.b()};
    // The script runs on the test's thread. It must return normally: an exception here would
    // destroy a joinable std::thread and end the whole test program. A failed ASSERT inside the
    // script just leaves the script, and join still follows.
    script(far);
    t.join();
    return result;
}

// --------------------------------------------------------------- XMODEM --

TEST(XmodemWire, AnEmptyFileGoesAsALoneEot) {
    testsupport::TempDir tmp;
    const std::string src = tmp.write("EMPTY", "");
    MemCable cable;
    Recorder rec;
    int r = with_script(cable, [&](xfer::Link& l) { return xfer::xmodem_send(l, rec, src, 128); }, [](Far& f) {
        f.send("C");
        EXPECT_EQ(f.byte(), EOT);
        f.send(std::string(1, ACK));
    });
    EXPECT_EQ(r, xfer::XFER_COMPLETED);
    // Comparing everything the sender wrote, not just the byte the script read, shows that no
    // empty data block goes out around the EOT.
    EXPECT_EQ(cable.delivered(MemCable::A_TO_B), std::string(1, EOT));
}

// 130 bytes make one full block and one with 2 bytes of data and 126 of padding. The progress
// count is of whole blocks, so it ends at 256, not 130.
TEST(XmodemWire, A130ByteFileGoesAsTwoPaddedBlocksCountedWhole) {
    testsupport::TempDir tmp;
    const std::string content = xytest::pattern(130);
    const std::string src = tmp.write("F130", content);
    MemCable cable;
    Recorder rec;
    std::string wire;
    int r = with_script(cable, [&](xfer::Link& l) { return xfer::xmodem_send(l, rec, src, 128); }, [&](Far& f) {
        // Starting with NAK instead of 'C' selects the one-byte checksum, hence frames of 132
        // bytes and not 133.
        f.send(std::string(1, NAK));  // checksum
        for (int i = 0; i < 2; ++i) {
            wire += f.take(132);
            f.send(std::string(1, ACK));
        }
        EXPECT_EQ(f.byte(), EOT);
        f.send(std::string(1, ACK));
    });
    EXPECT_EQ(r, xfer::XFER_COMPLETED);
    ASSERT_EQ(wire.size(), 264u);
    EXPECT_EQ(wire.substr(0, 3), std::string("\x01\x01\xFE", 3));
    EXPECT_EQ(wire.substr(132, 3), std::string("\x01\x02\xFD", 3));
    // The second frame starts at 132, its data at 135, its padding at 137 and its checksum at 263,
    // the last byte of the two frames.
    EXPECT_EQ(wire.substr(135, 2), content.substr(128, 2));
    EXPECT_EQ(wire.substr(137, 126), std::string(126, '\0'));
    // The NUL padding adds nothing to the sum, so the two real data bytes are enough to work it
    // out.
    unsigned sum = 0;
    for (char c : content.substr(128, 2)) sum += static_cast<unsigned char>(c);
    EXPECT_EQ(static_cast<unsigned char>(wire[263]), sum & 0xFF);
    ASSERT_FALSE(rec.byte_counts.empty());
    EXPECT_EQ(rec.byte_counts.back(), 256);
    ASSERT_FALSE(rec.percents.empty());
    EXPECT_EQ(rec.percents.back(), 100);
}

TEST(XmodemWire, BlockNumbersWrapFrom255To0) {
    testsupport::TempDir tmp;
    // 300 blocks take the one-byte number past 255. The size is an exact multiple of 128, so the
    // stored file has no padding and can be compared with the content directly.
    const std::string content = xytest::pattern(300 * 128, 3);
    const std::string src = tmp.write("BIG", content);
    MemCable cable;
    Recorder tx, rx;
    FastLink a(cable.a()), b(cable.b());
    int received = 99;
    std::thread t([&] { received = xfer::xmodem_receive(b, rx, tmp / "OUT", xfer::XMODEM_CRC); });
    int sent = xfer::xmodem_send(a, tx, src, 128);
    t.join();
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(received, 1);
    const std::string wire = cable.delivered(MemCable::A_TO_B);
    // Guards the substr calls below, which need the first 256 frames to be there. On a line
    // without faults, block k starts at (k - 1) * 133.
    ASSERT_GT(wire.size(), 256u * 133u);
    // The explicit length keeps the NUL at the end of the literal; without it the string would
    // stop after two characters.
    EXPECT_EQ(wire.substr(254 * 133, 3), std::string("\x01\xFF\x00", 3));  // block 255
    EXPECT_EQ(wire.substr(255 * 133, 3), std::string("\x01\x00\xFF", 3));  // then 0
    EXPECT_TRUE(xytest::slurp(tmp / "OUT") == content);
}

// The receiver's ACK was lost and the sender sends the same block again: it
// is answered and dropped, so the sender can go on.
TEST(XmodemWire, ARepeatedBlockIsAcknowledgedAndNotWrittenTwice) {
    testsupport::TempDir tmp;
    MemCable cable;
    Recorder rec;
    const std::string one = xytest::pattern(128, 1), two = xytest::pattern(128, 2);
    std::string answers;
    int r = with_script(cable, [&](xfer::Link& l) { return xfer::xmodem_receive(l, rec, tmp / "OUT", xfer::XMODEM_CRC); },
                        [&](Far& f) {
                            answers += f.take(1);
                            for (const std::string& blk : {frame(1, one), frame(1, one), frame(2, two)}) {
                                f.send(blk);
                                answers += f.take(1);
                            }
                            f.send(std::string(1, EOT));
                            answers += f.take(1);
                        });
    EXPECT_EQ(r, xfer::XFER_COMPLETED);
    // The 'C' is the receiver's start request; the four ACKs answer block 1, its repeat, block 2
    // and the EOT.
    EXPECT_EQ(answers, std::string("C") + ACK + ACK + ACK + ACK);
    EXPECT_TRUE(xytest::slurp(tmp / "OUT") == one + two);
    // all_messages puts brackets even around an empty text, so this demands that the receiver made
    // no message call, not even one that clears the line.
    EXPECT_EQ(rec.all_messages(), "");
}

// An error shows on the message line until the sixth good block after it.
TEST(XmodemWire, AnErrorMessageStaysUntilTheSixthGoodBlock) {
    testsupport::TempDir tmp;
    MemCable cable;
    Recorder rec;
    int r = with_script(cable, [&](xfer::Link& l) { return xfer::xmodem_receive(l, rec, tmp / "OUT", xfer::XMODEM_CRC); },
                        [&](Far& f) {
                            f.take(1);
                            f.send(frame(1, "one"));
                            f.take(1);
                            std::string bad = frame(2, "two");
                            // Offset 10 lies in the data, behind the three leading bytes, and is
                            // changed after frame worked out the CRC. The block number stays good
                            // and the CRC check is what fails.
                            bad[10] ^= 0x40;
                            f.send(bad);
                            EXPECT_EQ(f.byte(), NAK);
                            for (int k = 2; k <= 8; ++k) {
                                f.send(frame(k, "block"));
                                EXPECT_EQ(f.byte(), ACK);
                            }
                            f.send(std::string(1, EOT));
                            f.take(1);
                        });
    EXPECT_EQ(r, xfer::XFER_COMPLETED);
    std::vector<std::string> expected = {"bytes 128"};
    // The error text carries values that are not spelled out here, so the recorded event is copied
    // into the expected list and its first 21 characters are checked further down. The "?" avoids
    // indexing past the end when the event is absent.
    expected.push_back(rec.events.size() > 1 ? rec.events[1] : "?");
    for (int k = 2; k <= 8; ++k) {
        expected.push_back("bytes " + std::to_string(128 * k));
        // Block 2, sent again, is the first good block after the error, so block 7 is the sixth.
        // Its byte count comes first, then the empty message that clears the line; block 8 must
        // not clear it again.
        if (k == 7) expected.push_back("message ");
    }
    EXPECT_EQ(rec.events, expected);
    EXPECT_EQ(rec.events.size() > 1 ? rec.events[1].substr(0, 21) : "", "message Expected crc ");
}

// A CRC receiver facing a sender that never answers "C" asks again after
// each wait and gives up after ten.
TEST(XmodemWire, ACrcReceiverGivesUpAfterTenUnansweredStarts) {
    testsupport::TempDir tmp;
    MemCable cable;
    Recorder rec;
    // No far end is needed because nothing should answer, so the engine runs on the test's own
    // thread. At speed 50 a 10-second wait takes 200 ms, which keeps ten of them short.
    FastLink fast(cable.a(), 50);
    const int r = xfer::xmodem_receive(fast, rec, tmp / "OUT", xfer::XMODEM_CRC);
    EXPECT_EQ(r, xfer::XFER_FAILED);
    EXPECT_EQ(cable.delivered(MemCable::A_TO_B), std::string(10, 'C') + std::string(4, CAN));
    EXPECT_EQ(rec.messages, std::vector<std::string>(10, "Timeout during SOH"));
}

// A CAN where the next block should begin: the sender gave up, so the file is
// not complete, whatever arrived.
TEST(XmodemWire, ACancelInPlaceOfABlockFailsTheReceive) {
    testsupport::TempDir tmp;
    MemCable cable;
    Recorder rec;
    int r = with_script(cable, [&](xfer::Link& l) { return xfer::xmodem_receive(l, rec, tmp / "OUT", 0); },
                        [&](Far& f) {
                            EXPECT_EQ(f.byte(), NAK);
                            // Mode 0 asks for checksums, as the opening NAK shows, so the frame is
                            // built with crc set to false.
                            f.send(frame(1, "abc", 128, 0, false));
                            EXPECT_EQ(f.byte(), ACK);
                            f.send(std::string(2, CAN));
                        });
    EXPECT_EQ(r, xfer::XFER_FAILED);
    // Block 1 was taken, so the cancel is reported against block 2, the one awaited.
    EXPECT_TRUE(rec.said("CAN block 2")) << rec.all_messages();
    // Told back with four CANs, never with an ACK.
    EXPECT_EQ(cable.delivered(MemCable::A_TO_B), std::string(1, NAK) + ACK + std::string(4, CAN));
}

// One way for the receiver to cancel: the script that plays it and the beginning of the message
// the sender must show.
struct SenderEnd {
    const char* what;
    std::function<void(Far&)> script;
    const char* message;
};

// The receiver cancels: the sender stops at once and sends nothing more.
TEST(XmodemWire, TheSenderStopsSilentlyWhenTheReceiverCancels) {
    const SenderEnd cases[] = {
        {"CAN after block 2",
         [](Far& f) {
             f.send("C");
             f.take(133);
             f.send(std::string(1, ACK));
             f.take(133);
             f.send(std::string(1, CAN));
         },
         "CAN after block 2"},
        {"CAN in answer to EOT",
         [](Far& f) {
             f.send("C");
             f.take(133);
             f.send(std::string(1, ACK));
             f.take(133);
             f.send(std::string(1, ACK));
             // Takes the sender's EOT off the line first, so that the CAN is the answer to it and
             // not to block 2.
             f.take(1);
             f.send(std::string(1, CAN));
         },
         "CAN during EOT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        const std::string src = tmp.write("SRC", xytest::pattern(200));
        MemCable cable;
        Recorder rec;
        int r = with_script(cable, [&](xfer::Link& l) { return xfer::xmodem_send(l, rec, src, 128); }, c.script);
        EXPECT_EQ(r, xfer::XFER_FAILED);
        EXPECT_TRUE(rec.said(c.message)) << rec.all_messages();
        const std::string wire = cable.delivered(MemCable::A_TO_B);
        // The 200-byte source goes as two frames, 266 bytes. The search starts behind them because
        // a 0x18 may well occur in the pattern data or a CRC.
        EXPECT_EQ(wire.find(CAN, 266), std::string::npos) << "CAN sent back";
        // Two frames and the single EOT of the second case make 267 bytes.
        EXPECT_LE(wire.size(), 267u);
    }
}

// The run function receives the TempDir because the directory is made anew for each case, after
// this table has been built.
struct Refusal {
    const char* what;
    std::function<int(xfer::Link&, Recorder&, testsupport::TempDir&)> run;
    const char* start;      // what the far end sends first ("" nothing)
    const char* shown;      // message or box
    bool cancels;           // four CANs go out
};

TEST(XYModemWire, TransfersThatCannotStartSayWhyAndCancel) {
    const Refusal cases[] = {
        {"XMODEM send, no such file",
         [](xfer::Link& l, Recorder& r, testsupport::TempDir& t) { return xfer::xmodem_send(l, r, t / "NOPE", 128); }, "",
         "XMODEM: Unable to Open File!", false},
        {"XMODEM receive, no such directory",
         [](xfer::Link& l, Recorder& r, testsupport::TempDir& t) { return xfer::xmodem_receive(l, r, t / "no/OUT", 0); }, "",
         "XMODEM: Unable to Open File!", false},
        {"XMODEM send, odd start character",
         [](xfer::Link& l, Recorder& r, testsupport::TempDir& t) { return xfer::xmodem_send(l, r, t.write("F", "x"), 128); },
         "Q", "Invalid startup character!", true},
        // A directory opens but cannot be read: no lone EOT and no success.
        {"XMODEM send, a directory",
         [](xfer::Link& l, Recorder& r, testsupport::TempDir& t) { return xfer::xmodem_send(l, r, t.path(), 128); }, "C",
         "", true},
        {"YMODEM send, nothing matches",
         [](xfer::Link& l, Recorder& r, testsupport::TempDir& t) { return xfer::ymodem_send(l, r, t / "*.ZZZ", false, 1024); },
         "C", "No Files Found Matching '", true},
        {"YMODEM send, odd start character",
         [](xfer::Link& l, Recorder& r, testsupport::TempDir& t) { return xfer::ymodem_send(l, r, t.write("F", "x"), false, 1024); },
         "\x06", "Invalid startup character!", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        MemCable cable;
        Recorder rec;
        int r = with_script(cable, [&](xfer::Link& l) { return c.run(l, rec, tmp); }, [&](Far& f) { f.send(c.start); });
        EXPECT_EQ(r, xfer::XFER_FAILED);
        // Messages and boxes are joined into one text, so a case need not say by which of the two
        // the reason is shown.
        std::string shown = rec.all_messages();
        for (auto& b : rec.boxes) shown += "[" + b + "]";
        // An empty expected text is found at position 0, so the directory case passes here
        // whatever was shown and rests on its result and wire checks.
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        const std::string wire = cable.delivered(MemCable::A_TO_B);
        if (c.cancels) {
            EXPECT_EQ(wire, std::string(4, CAN));
        } else {
            EXPECT_EQ(wire.find(CAN), std::string::npos);
        }
        // An EOT would tell the receiver that the file is complete, though nothing was sent.
        EXPECT_EQ(wire.find(EOT), std::string::npos);
    }
}

// --------------------------------------------------------------- YMODEM --

// Names from the line stay inside the download directory, are reduced to 8.3
// in upper case, and never replace a file that is there.
TEST(YmodemWire, ReceivedNamesSizesAndDatesFollowTheHeader) {
    // One announced file: the name as sent, the header fields behind it, the contents, and the
    // name it must have on disk.
    struct Sent {
        std::string name, rest, data, stored;
    };
    const std::string d1 = xytest::pattern(300, 1), d2 = xytest::pattern(50, 2), d3 = xytest::pattern(128, 3),
                      d4 = xytest::pattern(10, 4);
    const Sent files[] = {
        {"../../etc/passwd", std::to_string(d1.size()) + " 14540114403", d1, "PASSWD"},
        {"a.long.name.text", std::to_string(d2.size()), d2, "A_LONG_N.TEX"},
        {"C:\\dos\\data.bin", std::to_string(d3.size()) + " 0 100644", d3, "DATA.B~1"},  // DATA.BIN exists
        {"nosize", "", d4, "NOSIZE"},
    };
    testsupport::TempDir tmp;
    const std::string dir = tmp / "in";
    fs::create_directories(dir);
    // This file makes the third announced name collide, so the received one must be stored as
    // DATA.B~1 and this one keep its contents.
    tmp.write("in/DATA.BIN", "keep me");
    MemCable cable;
    Recorder rec;
    std::string answers;
    int r = with_script(cable, [&](xfer::Link& l) { return xfer::ymodem_receive(l, rec, dir, false); }, [&](Far& f) {
        for (const Sent& s : files) {
            answers += f.take(1);  // C
            f.send(header(s.name, s.rest));
            answers += f.take(2);  // ACK C
            std::string data = s.data;
            int num = 1;
            for (std::size_t at = 0; at < data.size(); at += 128, ++num) {
                // Padding with 0x1A makes the header's size matter: 300 bytes arrive as three
                // blocks, 384 bytes, and the receiver must cut the last 84 off again.
                f.send(frame(num, data.substr(at, 128), 128, 0x1A));
                answers += f.take(1);
            }
            f.send(std::string(1, EOT));
            answers += f.take(1);
        }
        answers += f.take(1);
        // A header with an empty name ends the batch; the receiver acknowledges it and returns.
        f.send(frame(0, ""));
        answers += f.take(1);
    });
    EXPECT_EQ(r, xfer::XFER_COMPLETED) << rec.all_messages();
    // A NAK or CAN anywhere among the answers would be found here, so no block was refused.
    EXPECT_EQ(answers.find_first_not_of(std::string("C") + ACK), std::string::npos) << answers;
    EXPECT_EQ(xytest::slurp(dir + "/DATA.BIN"), "keep me");
    for (const Sent& s : files) {
        SCOPED_TRACE(s.name);
        const std::string got = xytest::slurp(dir + "/" + s.stored);
        if (s.rest.empty()) {  // no size: whole blocks
            // 10 bytes of data were sent in one block, and with no size to cut to, the 118 pad
            // bytes stay in the file.
            EXPECT_EQ(got.size(), 128u);
            EXPECT_EQ(got.substr(0, s.data.size()), s.data);
        } else {
            EXPECT_TRUE(got == s.data) << got.size();
        }
    }
    // The header gives the time in octal, and the leading 0 makes this literal octal as well:
    // 1702926595 seconds. A file without a time yields 0 and fails the comparison.
    EXPECT_EQ(dosfile::file_time(dir + "/PASSWD").value_or(0), 014540114403);
    int count = 0;
    for (auto& e : fs::directory_iterator(dir)) (void)e, ++count;
    // The four received files and the DATA.BIN that was there before.
    EXPECT_EQ(count, 5);
    EXPECT_FALSE(fs::exists(tmp / "etc"));
    EXPECT_EQ(rec.files, (std::vector<std::string>{"PASSWD", "A_LONG_N.TEX", "DATA.B~1", "NOSIZE"}));
}

TEST(YmodemWire, ARepeatedHeaderOrBlockIsAcknowledgedAgain) {
    testsupport::TempDir tmp;
    MemCable cable;
    Recorder rec;
    const std::string d = xytest::pattern(200, 9);
    std::string answers;
    int r = with_script(cable, [&](xfer::Link& l) { return xfer::ymodem_receive(l, rec, tmp.path(), false); }, [&](Far& f) {
        answers += f.take(1);
        const std::string h = header("rep.bin", "200");
        f.send(h);
        answers += f.take(2);
        // The receiver already awaits block 1 here. It must answer the repeated header with both
        // ACK and 'C', since the sender needs the second to begin the data.
        f.send(h);  // its ACK was lost
        answers += f.take(2);
        f.send(frame(1, d.substr(0, 128)));
        answers += f.take(1);
        f.send(frame(1, d.substr(0, 128)));  // again
        answers += f.take(1);
        f.send(frame(2, d.substr(128)));
        answers += f.take(1);
        f.send(std::string(1, EOT));
        answers += f.take(2);  // ACK, C
        f.send(frame(0, ""));
        answers += f.take(1);
    });
    EXPECT_EQ(r, xfer::XFER_COMPLETED);
    // In order: 'C'; ACK and 'C' for the header, twice; an ACK for block 1, its repeat, block 2
    // and the EOT; 'C' for the next file; and an ACK for the empty header.
    EXPECT_EQ(answers, std::string("C") + ACK + "C" + ACK + "C" + ACK + ACK + ACK + ACK + "C" + ACK);
    // Equality shows that the repeated block was stored once and that the second block, 72 bytes
    // of data, was cut to the announced 200.
    EXPECT_TRUE(xytest::slurp(tmp / "REP.BIN") == d);
}

// A CAN in place of a block ends the receive as failed and the part of the
// file goes; the receiver does not wait for another file.
TEST(YmodemWire, ACancelInPlaceOfABlockFailsAndDeletesThePart) {
    for (bool g : {false, true}) {
        SCOPED_TRACE(g ? "YMODEM-G" : "YMODEM");
        testsupport::TempDir tmp;
        MemCable cable;
        Recorder rec;
        int r = with_script(cable, [&](xfer::Link& l) { return xfer::ymodem_receive(l, rec, tmp.path(), g); }, [&](Far& f) {
            // YMODEM-G asks with 'G' and acknowledges neither headers nor data blocks, so the ACK
            // checks below apply to the plain protocol alone.
            EXPECT_EQ(f.byte(), g ? 'G' : 'C');
            f.send(header("part.bin", "1000"));
            if (!g) {
                EXPECT_EQ(f.byte(), ACK);
            }
            EXPECT_EQ(f.byte(), g ? 'G' : 'C');
            f.send(frame(1, "some"));
            if (!g) {
                EXPECT_EQ(f.byte(), ACK);
            }
            f.send(std::string(2, CAN));
        });
        EXPECT_EQ(r, xfer::XFER_FAILED);
        EXPECT_TRUE(rec.said("CAN block 2")) << rec.all_messages();
        EXPECT_FALSE(fs::exists(tmp / "PART.BIN"));
    }
}

// What our YMODEM sender puts on the wire: the header's fields, the files of
// a list in list order, a short last block as a 128-byte one.
TEST(YmodemWire, TheSenderAnnouncesEachListedFileAndSendsItsBlocks) {
    testsupport::TempDir tmp;
    // 1124 is 1024 + 100, so the first file needs one 1K block and a remainder that fits in a
    // 128-byte block.
    const std::string b = xytest::pattern(1124, 5), a = xytest::pattern(5, 6);
    const std::string pb = tmp.write("src/b.dat", b), pa = tmp.write("src/a.txt", a);
    dosfile::set_file_time(pb, 1700000000);
    // b.dat is listed before a.txt, so a sender that sorted the names would fail the header
    // checks.
    const std::string list = tmp.write("LIST", pb + "\n" + pa + "\n");
    MemCable cable;
    Recorder rec;
    std::vector<std::string> headers, firsts;
    std::vector<std::string> bodies;
    int r = with_script(cable, [&](xfer::Link& l) { return xfer::ymodem_send(l, rec, list, true, 1024); }, [&](Far& f) {
        for (;;) {
            f.send("C");
            std::string h = f.take(133);
            // A short header means the sender went silent or stopped; leaving the loop lets
            // with_script join the engine and the checks below report it.
            if (h.size() < 133) break;
            headers.push_back(h.substr(3, 128));
            f.send(std::string(1, ACK));
            // The byte behind the three leading ones is the first of the name; a NUL there is the
            // empty header that ends the batch.
            if (h[3] == 0) break;
            f.send("C");
            std::string body;
            for (;;) {
                int c = f.byte();
                if (c == EOT || c < 0) break;
                // The start character is already read, so what remains is number, complement, data
                // and two CRC bytes: 1028 or 132. The data therefore begins at offset 2.
                std::string rest = f.take(c == STX ? 1028 : 132);
                firsts.push_back(std::string(1, static_cast<char>(c)));
                body += part(rest, 2, c == STX ? 1024 : 128);
                f.send(std::string(1, ACK));
            }
            f.send(std::string(1, ACK));
            bodies.push_back(body);
        }
    });
    EXPECT_EQ(r, xfer::XFER_COMPLETED) << rec.all_messages();
    ASSERT_EQ(headers.size(), 3u);
    // The search from 6 skips the NUL behind the name and finds the one that ends the fields. The
    // literal is split because "\0" followed directly by 11 would be read as the octal escape
    // \011. 14524770400 is 1700000000 in octal, the time set above.
    EXPECT_EQ(headers[0].substr(0, headers[0].find('\0', 6) ), std::string("B.DAT\0" "1124 14524770400", 22));
    EXPECT_EQ(headers[1].substr(0, 6), std::string("A.TXT\0", 6));
    EXPECT_EQ(headers[1].substr(6, 2), "5 ");
    EXPECT_EQ(headers[2], std::string(128, '\0'));
    ASSERT_EQ(bodies.size(), 2u);
    // The 1K block and the short remainder of b.dat, then the single block of a.txt.
    EXPECT_EQ(firsts, (std::vector<std::string>{std::string(1, STX), std::string(1, SOH), std::string(1, SOH)}));
    EXPECT_TRUE(bodies[0].substr(0, b.size()) == b);
    EXPECT_EQ(bodies[0].size(), 1024u + 128u);
    EXPECT_EQ(bodies[1].substr(0, 5), a);
}

// In YMODEM-G only the start character answers a header; one that is already
// waiting when the header has gone is the start of the data, not a reply to
// be dropped (after which the sender would wait in vain).
TEST(YmodemWire, AGWaitingRightAfterTheHeaderStartsTheStream) {
    testsupport::TempDir tmp;
    const std::string d = xytest::pattern(2000, 8);
    const std::string src = tmp.write("G.BIN", d);
    MemCable cable;
    Recorder rec;
    // The far end's 'G' is made to arrive the moment the header's last byte
    // has been written, before the sender can look.
    struct GAfterHeader : FastLink {
        // The base is built from the parameter c, since the cable member is not yet initialised
        // when FastLink's constructor runs.
        GAfterHeader(MemCable& c) : FastLink(c.a()), cable(c) {}
        bool write(const std::uint8_t* data, int n) override {
            bool ok = FastLink::write(data, n);
            total += static_cast<std::uint64_t>(n);
            // 133 bytes is exactly the header frame. The 'G' is written on the engine's own thread
            // before write returns, so it is on the line by the time the engine can look for a
            // reply.
            if (total == 133) cable.b().write("G");
            return ok;
        }
        MemCable& cable;
        std::uint64_t total = 0;
    } link(cable);
    int result = 99;
    std::thread t([&] { result = xfer::ymodem_send(link, rec, src, false, 1024); });
    Far f{cable.b()};
    std::string body;
    f.send("G");
    // EXPECT rather than ASSERT: leaving the test here would destroy the running thread t while it
    // is still joinable and end the program.
    EXPECT_EQ(f.take(133).size(), 133u);
    // 2000 bytes go as two 1K frames of 1029 bytes, the second with 976 bytes of data. Neither is
    // acknowledged by the script, so the sender must stream on without waiting.
    for (int i = 0; i < 2; ++i) body += part(f.take(1029), 3, 1024);
    EXPECT_EQ(f.byte(), EOT);
    // The EOT does get an ACK in YMODEM-G, and the 'G' behind it asks for the next header.
    f.send(std::string(1, ACK) + "G");
    // The closing header is block 0, so its complement is FF. The script sends nothing after it,
    // and the sender must still finish as completed.
    EXPECT_EQ(f.take(133).substr(0, 3), std::string("\x01\x00\xFF", 3));
    t.join();
    EXPECT_EQ(result, xfer::XFER_COMPLETED) << rec.all_messages();
    EXPECT_TRUE(body.substr(0, d.size()) == d);
}

}  // namespace
