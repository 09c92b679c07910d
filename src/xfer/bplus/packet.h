#pragma once
// The B-Plus packet engine.
//
// B-Plus is the transfer protocol in which the host starts everything: it
// sends ENQ to learn whether the terminal speaks B-Plus, then DLE "B" and
// packets that negotiate the link, name the file and carry it. This side is
// always the responder.
//
// All engine state lives in one protocol data block (Pdb). The engine touches
// the outside world only through the routine slots stored in it (read one
// byte, write one byte, wait, allocate, free, report errors), so the same code
// runs on a real line, on an in-memory cable and against scripted bytes. The
// application side (transfer.h) fills the slots over an xfer::Link and an
// xfer::Progress.
//
// On the line a packet is
//     DLE "B" <sequence digit "0".."9"> <type> <data...> ETX <check>
// where the type, the data and the check are quoted (a byte that must not
// appear raw goes as DLE and a replacement) and the check (one checksum byte,
// or a CRC sent high byte first) covers the sequence digit, the data bytes as
// they are, and the ETX. DLE and a digit acknowledges the packet with that
// sequence and every one before it; NAK asks for a resend; ENQ ENQ asks the
// other side to repeat its acknowledgement; DLE ";" means "wait".
#include <cstddef>
#include <cstdint>
#include <functional>

namespace bplus {

constexpr std::uint8_t ETX = 0x03;
constexpr std::uint8_t ENQ = 0x05;
constexpr std::uint8_t DLE = 0x10;
constexpr std::uint8_t XON = 0x11;
constexpr std::uint8_t XOFF = 0x13;
constexpr std::uint8_t NAK = 0x15;

// What the last operation left in Pdb::status; also the number shown in the
// "Transmit Error; Code = %u" and "Receive Error; Code = %u" messages.
enum StatusCode : int {
    ST_NONE = 0,
    ST_TIMEOUT = 1,       // nothing arrived in time
    ST_NO_MEMORY = 2,     // a packet buffer could not be had
    ST_PACKET = 3,        // a good packet arrived (not an error)
    ST_STRAY_ETX = 4,     // ETX outside a packet
    ST_TOO_LONG = 5,      // more data than the buffer holds
    ST_CHECKSUM = 6,      // checksum mismatch
    ST_CRC = 7,           // CRC mismatch
    ST_SEQUENCE = 8,      // neither the next sequence nor a repeat of the last
    ST_SEND_AHEAD = 10,   // too many packets from the host while ours wait for acknowledgement
};

constexpr int RING_SIZE = 5;           // packets kept until acknowledged
constexpr int WAIT_SECONDS = 30;       // longest wait for a byte
constexpr int ERROR_LIMIT = 10;        // recoveries allowed within one receive
constexpr int FIRST_BUFFER_SIZE = 513; // one type byte and 512 data bytes
constexpr int PARAMS_SIZE = 18;        // the transport-parameter packet, type byte included
constexpr int PDB_BYTES = 158;         // what BP_Create_PDB asks the allocator for, at least

struct RingEntry {
    int seq = 0;
    int len = 0;
    std::uint8_t* buf = nullptr;
};

// The protocol data block. Field order follows the block's layout.
struct Pdb {
    // Routine slots.
    std::function<void(int count)> notify_received;
    std::function<void(int count)> notify_sent;
    std::function<void()> transmit_error;     // status holds the code
    std::function<void()> receive_error;
    std::function<int(int seconds)> read_byte;  // 0..255, or -1 when nothing came; 0 s: only a look
    std::function<int(int byte)> write_byte;    // non-zero when the byte went
    std::function<void(int seconds)> delay;

    std::uint8_t* send_buf = nullptr;  // the packet being built (buffer_size bytes)
    std::uint8_t* recv_buf = nullptr;  // the data of the last packet received
    int recv_len = 0;

    std::function<void*(std::size_t bytes)> allocate;  // zero-filled, or null
    std::function<void(void*)> release;

    int send_window = 0;     // packets that may be outstanding beyond the one being sent
    int own_option6 = 0;
    int bplus = 1;           // 1: the extended protocol; 0: plain B
    int buffer_size = 0;     // 513 until negotiated, then 128 x block size + 1
    int notify_count = 0;
    int error_limit = ERROR_LIMIT;
    int quote_mode = 4;      // 3 while transport parameters are exchanged: quote every control byte
    int status = ST_NONE;

    RingEntry ring[RING_SIZE];
    int outstanding = 0;
    int oldest = 0;
    int send_seq = 0;        // used for sending only when option 6 was negotiated as 1
    int recv_seq = 0;        // last good packet received; also used for sending otherwise
    unsigned check = 0;      // running checksum or CRC
    int sent_count = 0;
    int received_count = 0;
    int last_byte = 0;
    int unquoted = 0;        // the last byte read came without a DLE quote
    int check_method = 0;    // 0 checksum, 1 CRC
    int option6 = 0;
    bool high_quoting = false;   // quote-set entries for 0x80..0x9F are honoured
    int packets_since_send = 0;
    int expected_ack = 0;        // acknowledgement digit awaited after ENQ ENQ
    bool status_request = false; // ENQ ENQ sent, its answer awaited
    std::uint8_t quote_set[32] = {};  // bit 0: byte c quoted; bit 4: byte 0x80 + c quoted
    int download_resume = 0;
    int upload_resume = 0;
    int file_info = 0;

    // A byte the write slot refused again and again: the line is taken as
    // gone and later bytes are not offered until the next reset.
    bool line_dead = false;
};

// The checks. The checksum rotates the 8-bit sum left by one, adds the byte
// and folds a carry back in; the CRC is CRC-CCITT (0x1021, most significant
// bit first) and starts at 0xFFFF.
std::uint8_t bp_checksum_update(std::uint8_t sum, std::uint8_t byte);
std::uint16_t bp_crc_update(std::uint16_t crc, std::uint8_t byte);
std::uint16_t bp_crc_block(std::uint16_t crc, const std::uint8_t* data, std::size_t n);

// Allocates a block with `allocate` and fills its first seven slots with
// routines that do nothing and return 0. Null when there is no memory.
Pdb* BP_Create_PDB(std::function<void*(std::size_t)> allocate, std::function<void(void*)> release);
// Frees the buffers and the block itself (through its own free slot).
void bp_destroy_pdb(Pdb* p);

// Back to the state after activation; with a notify count the packet buffers
// are (re)allocated and that result is returned, else 1.
int bp_reset(Pdb* p, int bplus_flag, int notify_count);
int bp_alloc_buffers(Pdb* p);
void bp_free_buffers(Pdb* p);

// One packet on the line (nothing kept).
void bp_send_packet(int length, int sequence, const std::uint8_t* data, Pdb* p);
// The packet in the send buffer as the next sequence, kept until acknowledged.
int bp_send_data(int length, Pdb* p);
// 1 once every outstanding packet was acknowledged.
int bp_wait_acks(Pdb* p);
// The receiving state machine: 1 when an acknowledgement completed the wait;
// a good packet leaves status ST_PACKET, returns 0, and its bytes in recv_buf.
int bp_get_packet(int wait, int in_packet, int acknowledge, int resend_allowed, Pdb* p);
// 1 when a good packet arrived.
int bp_receive(int in_packet, int wait, int acknowledge, Pdb* p);
// Sends "F", the reason and the text, and waits for its acknowledgement.
int bp_send_failure(char reason, const char* text, Pdb* p);
// With the host's "+" packet in recv_buf: sends ours and settles the link.
int bp_negotiate(Pdb* p);
void bp_send_ack(Pdb* p);
// The answer to the host's ENQ: DLE "+" "+" DLE "0".
void bp_answer_enq(Pdb* p);

// Adds one byte to the running check of the current method.
void bp_add_check(Pdb* p, std::uint8_t byte);

}  // namespace bplus
