// The Kermit packet reader on arbitrary line input: its first byte chooses
// the block check, a 7-bit line and the prefixes in force; the rest arrives on
// the line. Every packet the reader accepts is decoded as data, as a text, as
// Send-Init parameters and as attributes, and must read back the same after
// this side sends it again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "xfer/kermit/packet.h"
#include "xfer/kermit/transaction.h"
#include "xfer/link.h"
#include "xfer/memlink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    xfer::MemCable cable;
    xfer::NullProgress quiet;
    xfer::KermitParams params;
    params.parity = (mode & 0x04) ? 2 : 0;
    params.timeout = 1;
    params.max_long_packet = (mode & 0x40) ? 9024 : 1024;
    xfer::kerm_reset(cable.b(), quiet, params);
    auto& k = xfer::kerm_link();
    k.check_used = 1 + (mode & 3) % 3;
    k.rpt_on = mode & 0x08;
    k.hibit_on = mode & 0x10;
    k.binary = (mode & 0x20) ? 0 : 1;
    cable.a().write(data + 1, static_cast<int>(size - 1));
    // Nothing more will come: the reader ends as soon as the input does.
    cable.b().set_abort_state(xfer::ABORT_USER);

    std::FILE* sink = std::fopen("/dev/null", "wb");
    for (;;) {
        int len = 0, seq = 0;
        std::string field;
        int type = xfer::kerm_read_packet(len, seq, field);
        if (type == 0) {
            if (cable.b().pending() == 0 && k.rx_ahead_pos >= k.rx_ahead_len) break;
            continue;
        }
        if (len != static_cast<int>(field.size()) || seq < -32 || seq > 223) std::abort();
        k.file = sink;
        xfer::kerm_decode_data(reinterpret_cast<const std::uint8_t*>(field.data()), len);
        k.file = nullptr;
        (void)xfer::kerm_decode_text(field);
        (void)xfer::kerm_attr_time(xfer::kerm_parse_attrs(field).date);

        // Sent again and read back, the packet is the same.
        const xfer::KermLink saved = k;
        if (seq >= 0 && seq < 64 && len <= 1000) {
            xfer::MemCable loop;
            k.link = &loop.a();
            k.terminator = k.rx_terminator;
            k.pad_count = 0;
            xfer::kerm_send_packet(type, seq, field);
            loop.b().set_abort_state(xfer::ABORT_USER);
            k.link = &loop.b();
            k.rx_ahead_pos = k.rx_ahead_len = 0;
            int len2 = 0, seq2 = 0;
            std::string back;
            if (xfer::kerm_read_packet(len2, seq2, back) != type || back != field || seq2 != seq) std::abort();
        }
        k = saved;

        xfer::kerm_peer_params(reinterpret_cast<const std::uint8_t*>(field.data()), len);
        (void)xfer::kerm_local_params();
        k = saved;
    }
    std::fclose(sink);
    return 0;
}
