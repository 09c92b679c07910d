#include "xfer/bplus/packet.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace bplus {

namespace {

constexpr std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i << 8;
        for (int b = 0; b < 8; ++b) v = (v & 0x8000) ? ((v << 1) ^ 0x1021) : (v << 1);
        t[i] = static_cast<std::uint16_t>(v & 0xFFFF);
    }
    return t;
}
constexpr std::array<std::uint16_t, 256> CRC_TABLE = make_crc_table();

// A write slot that keeps refusing one byte is asked this often before the
// line is given up.
constexpr int WRITE_TRIES = 3;

int next_seq(int seq) { return ((seq + 1) % 10 + 10) % 10; }

void count_received(Pdb* p) {
    if (++p->received_count == p->notify_count) {
        p->notify_received(p->received_count);
        p->received_count = 0;
    }
}

void count_sent(Pdb* p) {
    if (++p->sent_count == p->notify_count) {
        p->notify_sent(p->sent_count);
        p->sent_count = 0;
    }
}

void notify_both(Pdb* p) {
    p->notify_received(p->received_count);
    p->notify_sent(p->sent_count);
    p->received_count = 0;
    p->sent_count = 0;
}

void send_raw(Pdb* p, std::uint8_t c) {
    if (p->line_dead) return;
    int refused = 0;
    while (!p->write_byte(c)) {
        if (++refused >= WRITE_TRIES) {
            p->line_dead = true;
            return;
        }
    }
    count_sent(p);
}

void send_quoted(Pdb* p, std::uint8_t c) {
    bool quote = false;
    if (c < 0x20)
        quote = p->quote_mode == 3 || (p->quote_set[c] & 0x01);
    else if (c >= 0x80 && c < 0xA0)
        quote = p->quote_mode == 3 || ((p->quote_set[c - 0x80] & 0x10) && p->high_quoting);
    if (!quote) {
        send_raw(p, c);
        return;
    }
    send_raw(p, DLE);
    send_raw(p, static_cast<std::uint8_t>(c < 0x20 ? c + 0x40 : c - 0x20));
}

// One byte as it comes; -1 (status 1) when none came in time.
int read_raw(Pdb* p, int seconds) {
    int c = p->read_byte(seconds);
    if (c < 0) {
        p->status = ST_TIMEOUT;
        return -1;
    }
    c &= 0xFF;
    p->last_byte = c;
    count_received(p);
    return c;
}

// One byte of packet data, un-quoted; sets the unquoted flag.
int read_data(Pdb* p) {
    int c = read_raw(p, WAIT_SECONDS);
    if (c < 0) return -1;
    if (c != DLE) {
        p->unquoted = 1;
        return c;
    }
    c = read_raw(p, WAIT_SECONDS);
    if (c < 0) return -1;
    p->unquoted = 0;
    return (c >= 0x60 ? c + 0x80 : c) & 0x9F;
}

void release_entry(Pdb* p, RingEntry& e) {
    if (e.buf) p->release(e.buf);
    e = RingEntry{};
}

void free_ring(Pdb* p) {
    for (RingEntry& e : p->ring) release_entry(p, e);
    p->outstanding = 0;
    p->oldest = 0;
}

// An acknowledgement covers the packet with that digit and every older one.
void take_ack(Pdb* p, int digit) {
    p->expected_ack = digit;
    for (int k = p->outstanding - 1; k >= 0; --k) {
        RingEntry& e = p->ring[(p->oldest + k) % RING_SIZE];
        if (e.seq != digit) continue;
        notify_both(p);
        for (int j = 0; j <= k; ++j) release_entry(p, p->ring[(p->oldest + j) % RING_SIZE]);
        p->oldest = (p->oldest + k + 1) % RING_SIZE;
        p->outstanding -= k + 1;
        return;
    }
}

void reset_check(Pdb* p) { p->check = p->check_method == 1 ? 0xFFFFu : 0u; }

}  // namespace

std::uint8_t bp_checksum_update(std::uint8_t sum, std::uint8_t byte) {
    unsigned r = ((static_cast<unsigned>(sum) << 1) | (sum >> 7)) & 0xFF;
    r += byte;
    if (r > 0xFF) r = (r & 0xFF) + 1;
    return static_cast<std::uint8_t>(r);
}

std::uint16_t bp_crc_update(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>((crc << 8) ^ CRC_TABLE[((crc >> 8) ^ byte) & 0xFF]);
}

std::uint16_t bp_crc_block(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) crc = bp_crc_update(crc, data[i]);
    return crc;
}

void bp_add_check(Pdb* p, std::uint8_t byte) {
    if (p->check_method == 1)
        p->check = bp_crc_update(static_cast<std::uint16_t>(p->check), byte);
    else
        p->check = bp_checksum_update(static_cast<std::uint8_t>(p->check), byte);
}

Pdb* BP_Create_PDB(std::function<void*(std::size_t)> allocate, std::function<void(void*)> release) {
    if (!allocate) return nullptr;
    void* mem = allocate(std::max<std::size_t>(sizeof(Pdb), PDB_BYTES));
    if (!mem) return nullptr;
    Pdb* p = new (mem) Pdb;
    p->allocate = std::move(allocate);
    p->release = release ? std::move(release) : [](void*) {};
    p->notify_received = [](int) {};
    p->notify_sent = [](int) {};
    p->transmit_error = [] {};
    p->receive_error = [] {};
    p->read_byte = [](int) { return 0; };
    p->write_byte = [](int) { return 0; };
    p->delay = [](int) {};
    p->send_buf = nullptr;
    p->recv_buf = nullptr;
    p->buffer_size = 0;
    return p;
}

void bp_destroy_pdb(Pdb* p) {
    if (!p) return;
    bp_free_buffers(p);
    std::function<void(void*)> release = p->release;
    p->~Pdb();
    release(p);
}

void bp_free_buffers(Pdb* p) {
    free_ring(p);
    if (p->send_buf) p->release(p->send_buf);
    if (p->recv_buf) p->release(p->recv_buf);
    p->send_buf = nullptr;
    p->recv_buf = nullptr;
}

int bp_alloc_buffers(Pdb* p) {
    bp_free_buffers(p);
    p->send_buf = static_cast<std::uint8_t*>(p->allocate(static_cast<std::size_t>(p->buffer_size)));
    p->recv_buf = static_cast<std::uint8_t*>(p->allocate(static_cast<std::size_t>(p->buffer_size)));
    if (!p->send_buf || !p->recv_buf) {
        if (p->send_buf) p->release(p->send_buf);
        if (p->recv_buf) p->release(p->recv_buf);
        p->send_buf = nullptr;
        p->recv_buf = nullptr;
        p->status = ST_NO_MEMORY;
        return 0;
    }
    return 1;
}

int bp_reset(Pdb* p, int bplus_flag, int notify_count) {
    p->recv_len = 0;
    p->send_window = 0;
    p->bplus = bplus_flag;
    if (p->buffer_size == 0) p->buffer_size = FIRST_BUFFER_SIZE;
    p->error_limit = ERROR_LIMIT;
    p->quote_mode = 4;
    // Packets still waiting for an acknowledgement are given up; their
    // buffers go back so that aborted transfers do not use up memory.
    free_ring(p);
    p->sent_count = 0;
    p->received_count = 0;
    p->send_seq = 0;
    p->recv_seq = 0;
    p->check_method = 0;
    p->option6 = 0;
    p->packets_since_send = 0;
    p->status_request = false;
    p->expected_ack = 0;
    p->line_dead = false;
    std::memset(p->quote_set, 0, sizeof p->quote_set);
    for (std::uint8_t c : {ETX, ENQ, DLE, XON, XOFF, NAK}) p->quote_set[c] = 0x01;
    if (notify_count != 0) p->notify_count = notify_count;
    // Buffers lost to a failed reallocation are had again here.
    if (notify_count != 0 || !p->send_buf || !p->recv_buf) return bp_alloc_buffers(p);
    return 1;
}

void bp_send_packet(int length, int sequence, const std::uint8_t* data, Pdb* p) {
    reset_check(p);
    send_raw(p, DLE);
    send_raw(p, 'B');
    const std::uint8_t digit = static_cast<std::uint8_t>('0' + sequence);
    send_raw(p, digit);
    bp_add_check(p, digit);
    for (int i = 0; i < length; ++i) {
        send_quoted(p, data[i]);
        bp_add_check(p, data[i]);
    }
    send_raw(p, ETX);
    bp_add_check(p, ETX);
    if (p->check_method == 1) {
        send_quoted(p, static_cast<std::uint8_t>((p->check >> 8) & 0xFF));
        send_quoted(p, static_cast<std::uint8_t>(p->check & 0xFF));
    } else {
        send_quoted(p, static_cast<std::uint8_t>(p->check & 0xFF));
    }
}

void bp_send_ack(Pdb* p) {
    send_raw(p, DLE);
    send_raw(p, static_cast<std::uint8_t>('0' + p->recv_seq));
}

int bp_get_packet(int wait, int in_packet, int acknowledge, int resend_allowed, Pdb* p) {
    p->status = ST_NONE;
    p->recv_len = 0;
    if (!p->recv_buf) {
        p->status = ST_NO_MEMORY;
        return 0;
    }
    int errors = 0;
    int state = in_packet ? 2 : 0;
    int sequence = 0;
    int index = 0;
    int c = 0;
    for (;;) {
        if (errors >= p->error_limit) return 0;
        switch (state) {
        case 0:  // idle
            if (p->outstanding > 0 && p->packets_since_send > p->send_window + 2) {
                p->status = ST_SEND_AHEAD;
                p->packets_since_send = 0;
                state = 11;
                break;
            }
            c = read_raw(p, wait ? WAIT_SECONDS : 0);
            if (c < 0) {
                if (!wait) return 0;
                state = 11;
            } else if (c == DLE) {
                state = 1;
            } else if (c == NAK) {
                state = 11;
            } else if (c == ENQ) {
                state = 10;
            } else if (c == ETX) {
                p->status = ST_STRAY_ETX;
                state = 9;
            }
            break;
        case 1:  // after DLE
            c = read_raw(p, WAIT_SECONDS);
            if (c < 0) {
                state = 11;
            } else if (c >= '0' && c <= '9') {
                const int digit = c - '0';
                if (p->status_request && digit == p->expected_ack) {
                    p->status_request = false;
                    if (p->outstanding == 0) return 1;
                    state = 12;
                } else {
                    take_ack(p, digit);
                    if (!p->status_request) return 1;
                    state = 0;
                }
            } else if (c == ';') {
                notify_both(p);
                state = 0;
            } else if (c == 'B') {
                state = 2;
            } else if (c == ENQ) {
                state = 10;
            } else {
                state = 0;
            }
            break;
        case 2:  // after DLE "B": the sequence digit
            c = read_raw(p, WAIT_SECONDS);
            if (c < 0) {
                state = 9;
            } else if (c == ENQ) {
                state = 10;
            } else {
                reset_check(p);
                sequence = c - '0';
                bp_add_check(p, static_cast<std::uint8_t>(c));
                index = 0;
                state = 3;
            }
            break;
        case 3:  // data
            c = read_data(p);
            if (c < 0) {
                state = 9;
            } else if (p->unquoted && c == ETX) {
                state = 4;
            } else if (p->unquoted && c == ENQ) {
                state = 10;
            } else if (index >= p->buffer_size) {
                p->status = ST_TOO_LONG;
                state = 9;
            } else {
                p->recv_buf[index++] = static_cast<std::uint8_t>(c);
                bp_add_check(p, static_cast<std::uint8_t>(c));
            }
            break;
        case 4:  // after ETX: the check
            bp_add_check(p, ETX);
            c = read_data(p);
            if (c < 0) {
                state = 9;
            } else if (p->unquoted && c == ENQ) {
                state = 10;
            } else {
                state = p->check_method == 1 ? 5 : 7;
            }
            break;
        case 5:  // CRC high byte in c
            bp_add_check(p, static_cast<std::uint8_t>(c));
            c = read_data(p);
            if (c < 0) {
                state = 9;
            } else if (p->unquoted && c == ENQ) {
                state = 10;
            } else {
                state = 6;
            }
            break;
        case 6:  // CRC low byte in c
            bp_add_check(p, static_cast<std::uint8_t>(c));
            if (p->check != 0) {
                p->status = ST_CRC;
                state = 9;
            } else {
                state = 8;
            }
            break;
        case 7:  // checksum byte in c
            if (static_cast<unsigned>(c) != (p->check & 0xFF)) {
                p->status = ST_CHECKSUM;
                state = 9;
            } else {
                state = 8;
            }
            break;
        case 8:  // a good packet
            if (sequence == next_seq(p->recv_seq) || (index > 0 && p->recv_buf[0] == 'F')) {
                ++p->packets_since_send;
                p->recv_seq = sequence;
                notify_both(p);
                if (acknowledge) bp_send_ack(p);
                p->recv_len = index;
                p->status = ST_PACKET;
                return 0;
            }
            if (sequence == p->recv_seq) {
                state = 10;
            } else {
                p->status = ST_SEQUENCE;
                state = 9;
            }
            break;
        case 9:  // receive error
            p->receive_error();
            ++errors;
            send_raw(p, NAK);
            state = 0;
            break;
        case 10:
            bp_send_ack(p);
            state = 0;
            break;
        case 11:  // transmit error
            if (p->outstanding == 0) {
                state = 9;
                break;
            }
            p->transmit_error();
            ++errors;
            p->status_request = true;
            send_raw(p, ENQ);
            send_raw(p, ENQ);
            p->expected_ack = -1;
            state = 0;
            break;
        case 12:  // resend what is outstanding
            if (!resend_allowed) return 0;
            for (int k = 0; k < p->outstanding; ++k) {
                const RingEntry& e = p->ring[(p->oldest + k) % RING_SIZE];
                bp_send_packet(e.len, e.seq, e.buf, p);
            }
            state = 0;
            break;
        default:
            return 0;
        }
    }
}

int bp_receive(int in_packet, int wait, int acknowledge, Pdb* p) {
    bp_get_packet(wait, in_packet, acknowledge, 1, p);
    return p->status == ST_PACKET ? 1 : 0;
}

int bp_send_data(int length, Pdb* p) {
    while (p->outstanding > p->send_window)
        if (!bp_get_packet(1, 0, 1, 1, p)) return 0;
    auto* buf = static_cast<std::uint8_t*>(p->allocate(static_cast<std::size_t>(std::max(length, 1))));
    if (!buf) {
        p->status = ST_NO_MEMORY;
        return 0;
    }
    int sequence;
    if (p->option6 == 1)
        sequence = p->send_seq = next_seq(p->send_seq);
    else
        sequence = p->recv_seq = next_seq(p->recv_seq);
    p->ring[(p->oldest + p->outstanding) % RING_SIZE] = RingEntry{sequence, length, buf};
    ++p->outstanding;
    p->packets_since_send = 0;
    bp_send_packet(length, sequence, p->send_buf, p);
    std::memcpy(buf, p->send_buf, static_cast<std::size_t>(length));
    return 1;
}

int bp_wait_acks(Pdb* p) {
    while (p->outstanding > 0)
        if (!bp_get_packet(1, 0, 1, 1, p)) return 0;
    return 1;
}

int bp_send_failure(char reason, const char* text, Pdb* p) {
    if (!p->send_buf) {
        p->status = ST_NO_MEMORY;
        return 0;
    }
    int length = 0;
    p->send_buf[length++] = 'F';
    if (length < p->buffer_size) p->send_buf[length++] = static_cast<std::uint8_t>(reason);
    for (const char* t = text; t && *t && length < p->buffer_size; ++t)
        p->send_buf[length++] = static_cast<std::uint8_t>(*t);
    while (p->outstanding > 0 && bp_get_packet(1, 0, 0, 0, p)) {
    }
    const int sequence = next_seq(p->option6 == 1 ? p->send_seq : p->recv_seq);
    bp_send_packet(length, sequence, p->send_buf, p);
    int result = 0;
    do {
        result = bp_get_packet(1, 0, 0, 0, p);
    } while (p->status == ST_PACKET);
    return result;
}

int bp_negotiate(Pdb* p) {
    std::uint8_t own[PARAMS_SIZE] = {};
    own[0] = '+';
    own[1] = p->bplus ? 2 : 0;
    own[2] = 2;
    own[3] = static_cast<std::uint8_t>(p->buffer_size / 128);
    own[4] = 1;
    own[6] = static_cast<std::uint8_t>(p->own_option6);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) {
            if (p->quote_set[8 * i + j] & 0x01) own[7 + i] |= static_cast<std::uint8_t>(0x80 >> j);
            if (p->quote_set[8 * i + j] & 0x10) own[11 + i] |= static_cast<std::uint8_t>(0x80 >> j);
        }
    own[15] = 2;
    own[16] = 0;
    own[17] = 1;

    std::uint8_t host[PARAMS_SIZE] = {};
    const int host_len = std::min(p->recv_len, PARAMS_SIZE);
    std::memcpy(host, p->recv_buf, static_cast<std::size_t>(std::max(host_len, 0)));

    // A block size of 0 stands for the default of 512 bytes; taken literally
    // it would leave no room for data in any packet.
    const int block = std::min<int>(own[3], host[3] ? host[3] : 4);
    const int host_window = host[2];
    const int host_method = host[4];
    const int option6 = std::min<int>(host[6], p->own_option6);
    p->download_resume = std::min<int>(host[15], 2);
    p->upload_resume = 0;
    p->file_info = std::min<int>(host[17], 1);

    int level = 0;
    if (host_len < PARAMS_SIZE) {
        for (int c = 0; c < 32; ++c) {
            auto bump = [&level](int byte) {
                int l = 3;
                if (byte == 0x00) l = 1;
                else if (byte == ETX || byte == ENQ || byte == DLE || byte == XON || byte == XOFF || byte == NAK) l = 0;
                else if (byte == 0x91 || byte == 0x93) l = 2;
                level = std::max(level, l);
            };
            if (p->quote_set[c] & 0x01) bump(c);
            if (p->quote_set[c] & 0x10) bump(0x80 + c);
        }
    } else {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 8; ++j) {
                if (host[7 + i] & (0x80 >> j)) p->quote_set[8 * i + j] |= 0x01;
                if (host[11 + i] & (0x80 >> j)) p->quote_set[8 * i + j] |= 0x10;
            }
        level = 0;
    }
    static constexpr std::uint8_t LEVEL_BYTE[4] = {1, 0, 2, 3};
    own[5] = LEVEL_BYTE[level];

    p->quote_mode = 3;
    p->high_quoting = true;
    std::memcpy(p->send_buf, own, PARAMS_SIZE);
    int result = bp_send_data(PARAMS_SIZE, p) && bp_wait_acks(p) ? 1 : 0;
    if (result) {
        p->check_method = std::min(host_method, 1);
        p->option6 = option6;
        p->buffer_size = 128 * block + 1;
        p->send_seq = p->recv_seq;
        p->send_window = std::min<int>(own[1], host_window);
        // Without packet buffers nothing more can be sent or received.
        if (!bp_alloc_buffers(p)) result = 0;
    }
    p->quote_mode = 4;
    return result;
}

void bp_answer_enq(Pdb* p) {
    bp_reset(p, p->bplus, 0);
    if (p->bplus) {
        send_raw(p, DLE);
        send_raw(p, '+');
        send_raw(p, '+');
    }
    bp_send_ack(p);
}

}  // namespace bplus
