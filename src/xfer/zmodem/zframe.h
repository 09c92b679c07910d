#pragma once
// The ZMODEM frame layer: hex and binary headers, ZDLE escaping, data
// subpackets and their CRCs, the reading of headers out of a noisy stream and
// the cancel sequence. The sender and the receiver each hold one ZmLink of
// their own (they differ in a few points, chosen by Side).
//
// Output is gathered in a buffer and put on the line in large writes: it goes
// out before any wait for input, at the end of every subpacket that expects an
// answer, and whenever a few kilobytes have piled up. Input is read ahead in
// blocks; what was read ahead and not used can be handed back (take_read_ahead).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xfer/link.h"

namespace xfer::zmodem {

// Bytes on the line.
constexpr int ZPAD = '*';
constexpr int ZDLE = 0x18;
constexpr int CAN = 0x18;
constexpr int XON = 0x11;
constexpr int XOFF = 0x13;
constexpr int ZBIN = 'A';    // binary header, CRC-16
constexpr int ZHEX = 'B';    // hex header
constexpr int ZBIN32 = 'C';  // binary header, CRC-32

// Frame ends (after ZDLE).
constexpr int ZCRCE = 'h';  // end of frame, a header follows
constexpr int ZCRCG = 'i';  // frame goes on, no answer
constexpr int ZCRCQ = 'j';  // frame goes on, ZACK expected
constexpr int ZCRCW = 'k';  // end of frame, answer expected
constexpr int ZRUB0 = 'l';  // 0x7F
constexpr int ZRUB1 = 'm';  // 0xFF

// Header types.
enum : int {
    ZRQINIT = 0, ZRINIT, ZSINIT, ZACK, ZFILE, ZSKIP, ZNAK, ZABORT, ZFIN, ZRPOS,
    ZDATA, ZEOF, ZFERR, ZCRC, ZCHALLENGE, ZCOMPL, ZCAN, ZFREECNT, ZCOMMAND, ZSTDERR,
};

// Reader results besides bytes and header types.
constexpr int CARRIER_LOST = -3;
constexpr int TIMEOUT = -2;
constexpr int ERROR = -1;
constexpr int GOTOR = 0x100;
constexpr int GOTCAN = GOTOR | CAN;  // five CAN in a row
constexpr int GOTCRCE = GOTOR | ZCRCE;
constexpr int GOTCRCG = GOTOR | ZCRCG;
constexpr int GOTCRCQ = GOTOR | ZCRCQ;
constexpr int GOTCRCW = GOTOR | ZCRCW;

// Receiver capabilities (F0 of ZRINIT).
constexpr int CANFDX = 0x01;
constexpr int CANOVIO = 0x02;
constexpr int CANBRK = 0x04;
constexpr int CANFC32 = 0x20;
constexpr int ESCCTL = 0x40;
// Sender's wish in F0 of ZSINIT: escape every control character.
constexpr int TESCCTL = 0x40;

// Header bytes: a position is P0..P3 least significant first; flags are read
// the other way round (F0 is the last byte).
constexpr int ZP0 = 0, ZP1 = 1, ZP2 = 2, ZP3 = 3;
constexpr int ZF0 = 3, ZF1 = 2, ZF2 = 1, ZF3 = 0;

using Header = std::uint8_t[4];
void stohdr(std::uint32_t pos, Header hdr);
std::uint32_t rclhdr(const Header hdr);

// The name of a header type or reader result, -3 .. 20 ("xxxxx" beyond).
const char* frame_name(int code);

// CRC-16 of XMODEM/ZMODEM (0x1021, initial 0, no reflection) and the
// 802.3 CRC-32 (0xEDB88320 reflected); a block followed by its own CRC-32
// leaves CRC32_RESIDUE.
std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t c);
std::uint32_t crc32_update(std::uint32_t crc, std::uint8_t c);
constexpr std::uint32_t CRC32_RESIDUE = 0xDEBB20E3;

// Thrown by the readers and data loops when the abort state is set; the
// entry points catch it and run their abort handling.
struct Aborted {};

enum class Side { sender, receiver };

// The speed assumed for a line that has none (an in-memory cable).
constexpr std::uint32_t UNKNOWN_LINE_BAUD = 38400;

class ZmLink {
public:
    ZmLink(Link& link, Progress& progress, Side side);
    ZmLink(const ZmLink&) = delete;
    ZmLink& operator=(const ZmLink&) = delete;

    // The layer's state.
    bool escape_all = false;
    std::uint8_t last_sent = 0;
    bool tx_crc32 = false;
    bool use_crc32 = false;
    int frame_form = 0;
    std::uint32_t rx_pos = 0;
    int rx_count = 0;
    int rx_timeout = 600;  // tenths of a second
    bool hibit_pad = false;
    bool header_seen = false;
    std::uint32_t baud = UNKNOWN_LINE_BAUD;
    int garbage_base = 1400;
    bool message_shown = false;

    void zshhdr(int type, const Header hdr);
    void zsbhdr(int type, const Header hdr);
    void zsdata(const std::uint8_t* buf, int length, int frame_end);
    // Returns a header type, TIMEOUT, ERROR or ZCAN (or a code of 256 and
    // more met inside a binary header); fills hdr and rx_pos.
    int zgethdr(Header hdr);
    // Reads a subpacket of up to max + 1 bytes into buf (which must hold
    // max + 1): GOTOR plus the frame end, or ZCAN, TIMEOUT, ERROR.
    int zrdata(std::uint8_t* buf, int max);
    void zputhex(int c);
    int zgethex();
    int zdlread();
    int zread_7bit();
    void zsend_escaped(int c);
    int zread_byte(int tenths);
    void zcancel();
    void zport_mode(bool on);
    void zshow_error(std::string_view text);

    // Puts bytes on the line unescaped (after what is buffered).
    void send_raw(std::string_view bytes);
    // Puts buffered output on the line.
    void flush();
    // Bytes that can be read without waiting.
    int pending();
    // Throws Aborted when the abort state is set.
    void check_abort();
    // Keeps the program alive when 100 ms have passed since the last time.
    void keep_alive();
    // Most bytes one read from the line takes (1 while the receiver reads
    // the last bytes of a session, so that nothing after them is taken).
    void set_read_ahead(int n) { read_ahead_ = n < 1 ? 1 : (n > kReadBuf ? kReadBuf : n); }
    // Bytes read from the line and not yet used, taken out of the layer.
    std::string take_read_ahead();
    void discard_read_ahead() { rpos_ = rlen_ = 0; }

    Link& link() { return link_; }
    Progress& progress() { return progress_; }

private:
    int zrdat32(std::uint8_t* buf, int max);
    int subpacket_code(int code);
    int refill(int tenths);
    void put_escaped(std::uint8_t c);

    static constexpr int kReadBuf = 16384;
    static constexpr std::size_t kFlushAt = 16384;

    Link& link_;
    Progress& progress_;
    Side side_;
    std::vector<std::uint8_t> out_;
    std::uint8_t rbuf_[kReadBuf];
    int rpos_ = 0;
    int rlen_ = 0;
    int read_ahead_ = kReadBuf;
    std::uint32_t last_yield_ = 0;
    bool mode_saved_ = false;
    int saved_bits_ = 8, saved_parity_ = 0, saved_stop_ = 0;
    bool saved_null_ = false, saved_outx_ = false;
};

// Waits ms milliseconds keeping the program alive, also while an abort is
// being handled (when the link's own waits return at once).
void quiet_wait(Link& link, int ms);
// `drain_input`: drops what arrives until the line has been quiet for 250 ms.
void drain_input(ZmLink& z);
// A break on a line that has one.
void send_break(Link& link);

}  // namespace xfer::zmodem
