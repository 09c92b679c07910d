#pragma once
// Reading X11 bitmap fonts in the Portable Compiled Format (PCF), plain or
// gzip-compressed, as Debian installs them (xfonts-base, xfonts-terminus).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One face: every glyph rendered into the face's own cell, `width` × `height`
// pixels with the baseline `ascent` rows from the top. Row r of a glyph is a
// bit mask, bit x the pixel x columns from the cell's left edge.
struct PcfFace {
    int width = 0;
    int height = 0;
    int ascent = 0;
    std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> glyphs;  // by Unicode code point

    const std::vector<std::uint64_t>* glyph(std::uint32_t code) const {
        auto it = glyphs.find(code);
        return it == glyphs.end() ? nullptr : &it->second;
    }
};

// Reads a fixed-pitch Unicode (ISO 10646) PCF font. Returns false, with `error`
// saying why, when the file is missing, unreadable, not PCF, or not a cell font
// narrower than 64 pixels.
// With `wanted`, only the glyphs of code points it accepts are kept.
bool read_pcf(const std::string& path, PcfFace& face, std::string& error,
              bool (*wanted)(std::uint32_t code) = nullptr);
