// A reader for PCF bitmap fonts: the tables of metrics, bitmaps, encodings
// and accelerators, in either byte and bit order, gzip-compressed or not.
#include "display/pcf.h"

#include <zlib.h>

#include <cstring>

namespace {

// PCF table types and format bits.
constexpr std::uint32_t PCF_ACCELERATORS = 1u << 1;
constexpr std::uint32_t PCF_METRICS = 1u << 2;
constexpr std::uint32_t PCF_BITMAPS = 1u << 3;
constexpr std::uint32_t PCF_BDF_ENCODINGS = 1u << 5;
constexpr std::uint32_t PCF_BDF_ACCELERATORS = 1u << 8;
constexpr std::uint32_t PCF_COMPRESSED_METRICS = 0x100;
constexpr std::uint32_t PCF_FORMAT_MASK = 0xFFFFFF00;
constexpr std::uint32_t PCF_BYTE_MSB = 1u << 2;
constexpr std::uint32_t PCF_BIT_MSB = 1u << 3;

// The largest font file we are willing to read: the biggest Unicode faces
// Debian ships are well under a megabyte uncompressed.
constexpr std::size_t MAX_FONT_BYTES = 16u << 20;
constexpr int MAX_GLYPH_WIDTH = 64;

bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    std::uint8_t buf[65536];
    bool ok = true;
    for (;;) {
        int n = gzread(f, buf, sizeof buf);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
        if (out.size() > MAX_FONT_BYTES) {
            ok = false;
            break;
        }
    }
    gzclose(f);
    return ok;
}

// Bounds-checked reads; a read past the end marks the reader failed and gives 0.
struct Bytes {
    const std::vector<std::uint8_t>& d;
    bool ok = true;

    std::uint32_t u8(std::size_t at) {
        if (at >= d.size()) {
            ok = false;
            return 0;
        }
        return d[at];
    }
    std::uint32_t u16(std::size_t at, bool msb) {
        const std::uint32_t a = u8(at), b = u8(at + 1);
        return msb ? (a << 8 | b) : (b << 8 | a);
    }
    std::uint32_t u32(std::size_t at, bool msb) {
        const std::uint32_t a = u16(at, msb), b = u16(at + 2, msb);
        return msb ? (a << 16 | b) : (b << 16 | a);
    }
    std::int32_t s16(std::size_t at, bool msb) { return static_cast<std::int16_t>(u16(at, msb)); }
    std::int32_t s32(std::size_t at, bool msb) { return static_cast<std::int32_t>(u32(at, msb)); }
};

struct Table {
    std::uint32_t format = 0;
    std::size_t offset = 0;
    bool present = false;
};

struct Metric {
    int lsb = 0, rsb = 0, width = 0, ascent = 0, descent = 0;
};

Metric read_metric(Bytes& b, std::size_t at, bool msb, bool compressed) {
    Metric m;
    if (compressed) {
        m.lsb = static_cast<int>(b.u8(at)) - 0x80;
        m.rsb = static_cast<int>(b.u8(at + 1)) - 0x80;
        m.width = static_cast<int>(b.u8(at + 2)) - 0x80;
        m.ascent = static_cast<int>(b.u8(at + 3)) - 0x80;
        m.descent = static_cast<int>(b.u8(at + 4)) - 0x80;
    } else {
        m.lsb = b.s16(at, msb);
        m.rsb = b.s16(at + 2, msb);
        m.width = b.s16(at + 4, msb);
        m.ascent = b.s16(at + 6, msb);
        m.descent = b.s16(at + 8, msb);
    }
    return m;
}

std::uint8_t reverse_bits(std::uint8_t v) {
    v = static_cast<std::uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = static_cast<std::uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
    return static_cast<std::uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

}  // namespace

bool read_pcf(const std::string& path, PcfFace& face, std::string& error, bool (*wanted)(std::uint32_t code)) {
    face = PcfFace{};
    std::vector<std::uint8_t> data;
    if (!read_file(path, data)) {
        error = "cannot read " + path;
        return false;
    }
    Bytes b{data};
    if (data.size() < 8 || std::memcmp(data.data(), "\1fcp", 4) != 0) {
        error = path + " is not a PCF font";
        return false;
    }
    const std::uint32_t count = b.u32(4, false);
    Table metrics_t, bitmaps_t, enc_t, accel_t, bdf_accel_t;
    for (std::uint32_t i = 0; i < count && i < 64; ++i) {
        const std::size_t e = 8 + 16 * static_cast<std::size_t>(i);
        const std::uint32_t type = b.u32(e, false);
        Table t{b.u32(e + 4, false), b.u32(e + 12, false), true};
        if (type == PCF_METRICS) metrics_t = t;
        if (type == PCF_BITMAPS) bitmaps_t = t;
        if (type == PCF_BDF_ENCODINGS) enc_t = t;
        if (type == PCF_ACCELERATORS) accel_t = t;
        if (type == PCF_BDF_ACCELERATORS) bdf_accel_t = t;
    }
    if (bdf_accel_t.present) accel_t = bdf_accel_t;
    if (!b.ok || !metrics_t.present || !bitmaps_t.present || !enc_t.present || !accel_t.present) {
        error = path + ": a PCF table is missing";
        return false;
    }

    // Font-wide ascent and descent, and the cell width from the bounds.
    std::size_t at = accel_t.offset;
    bool msb = b.u32(at, false) & PCF_BYTE_MSB;
    const int font_ascent = b.s32(at + 12, msb);
    const int font_descent = b.s32(at + 16, msb);
    const Metric minb = read_metric(b, at + 24, msb, false);
    const Metric maxb = read_metric(b, at + 36, msb, false);
    if (minb.width != maxb.width || maxb.width <= 0 || maxb.width > MAX_GLYPH_WIDTH || font_ascent + font_descent <= 0 ||
        font_ascent + font_descent > 256) {
        error = path + " is not a fixed-pitch cell font";
        return false;
    }
    face.width = maxb.width;
    face.height = font_ascent + font_descent;
    face.ascent = font_ascent;

    // Per-glyph metrics.
    at = metrics_t.offset;
    const std::uint32_t mfmt = b.u32(at, false);
    const bool mmsb = mfmt & PCF_BYTE_MSB;
    const bool compressed = (mfmt & PCF_FORMAT_MASK) == PCF_COMPRESSED_METRICS;
    const std::uint32_t nmetrics = compressed ? b.u16(at + 4, mmsb) : b.u32(at + 4, mmsb);
    const std::size_t mbase = at + (compressed ? 6 : 8);
    const std::size_t msize = compressed ? 5 : 12;

    // Bitmaps.
    at = bitmaps_t.offset;
    const std::uint32_t bfmt = b.u32(at, false);
    const bool bmsb = bfmt & PCF_BYTE_MSB;
    const bool bit_msb = bfmt & PCF_BIT_MSB;
    const int row_pad = 1 << (bfmt & 3);
    const int scan_unit = 1 << ((bfmt >> 4) & 3);
    const std::uint32_t nbitmaps = b.u32(at + 4, bmsb);
    if (nbitmaps != nmetrics) {
        error = path + ": bitmap and metric counts differ";
        return false;
    }
    const std::size_t offsets_at = at + 8;
    const std::size_t data_at = offsets_at + 4 * static_cast<std::size_t>(nbitmaps) + 16;

    // Encodings: code = byte1 << 8 | byte2.
    at = enc_t.offset;
    msb = b.u32(at, false) & PCF_BYTE_MSB;
    const std::uint32_t min2 = b.u16(at + 4, msb), max2 = b.u16(at + 6, msb);
    const std::uint32_t min1 = b.u16(at + 8, msb), max1 = b.u16(at + 10, msb);
    if (!b.ok || max2 < min2 || max1 < min1) {
        error = path + ": bad encoding table";
        return false;
    }
    const std::uint32_t cols = max2 - min2 + 1;
    const std::size_t idx_at = at + 14;

    std::vector<std::uint8_t> row;
    for (std::uint32_t b1 = min1; b1 <= max1; ++b1) {
        for (std::uint32_t b2 = min2; b2 <= max2; ++b2) {
            const std::uint32_t index = b.u16(idx_at + 2 * ((b1 - min1) * cols + (b2 - min2)), msb);
            if (index == 0xFFFF || index >= nmetrics) continue;
            if (wanted && !wanted(b1 << 8 | b2)) continue;
            const Metric m = read_metric(b, mbase + msize * index, mmsb, compressed);
            const int gw = m.rsb - m.lsb, gh = m.ascent + m.descent;
            std::vector<std::uint64_t> cell(static_cast<std::size_t>(face.height), 0);
            if (gw > 0 && gh > 0) {
                const int stride = ((gw + 8 * row_pad - 1) / (8 * row_pad)) * row_pad;
                std::size_t off = data_at + b.u32(offsets_at + 4 * static_cast<std::size_t>(index), bmsb);
                row.resize(static_cast<std::size_t>(stride));
                for (int y = 0; y < gh; ++y, off += static_cast<std::size_t>(stride)) {
                    for (int i = 0; i < stride; ++i) row[i] = static_cast<std::uint8_t>(b.u8(off + i));
                    if (bmsb != bit_msb && scan_unit > 1)
                        for (int u = 0; u + scan_unit <= stride; u += scan_unit)
                            for (int i = 0; i < scan_unit / 2; ++i) std::swap(row[u + i], row[u + scan_unit - 1 - i]);
                    if (!bit_msb)
                        for (auto& v : row) v = reverse_bits(v);
                    const int cy = font_ascent - m.ascent + y;
                    if (cy < 0 || cy >= face.height) continue;
                    std::uint64_t bits = 0;
                    for (int x = 0; x < gw; ++x) {
                        const int cx = m.lsb + x;
                        if (cx < 0 || cx >= face.width) continue;
                        if (row[x / 8] & (0x80 >> (x % 8))) bits |= 1ull << cx;
                    }
                    cell[static_cast<std::size_t>(cy)] = bits;
                }
            }
            face.glyphs[b1 << 8 | b2] = std::move(cell);
        }
    }
    if (!b.ok) {
        error = path + ": truncated";
        face = PcfFace{};
        return false;
    }
    return true;
}
