#pragma once
// Pieces of a Kermit transaction that stand on their own: the attribute
// packet, file dates in both directions, and the server's Finish.
#include <cstdint>
#include <optional>
#include <string>

namespace xfer {

// The attributes of one received file, each kept to its own length.
struct KermAttrs {
    std::string length_k, type, date, encoding, disposition, system_id, system_params, exact_size;
};

// The attribute data field sent for a file (system id, type, date, length in
// K, exact size).
std::string kerm_build_attrs(bool binary, std::int64_t size, const std::string& date);
KermAttrs kerm_parse_attrs(const std::string& field);

// A file's modification time as an attribute date ("19920315 14:05:09", local
// time); empty when the file cannot be looked at.
std::string kerm_file_date(const std::string& path);
// The local time an attribute date stands for (seconds since the epoch), or
// nothing when it holds no usable date.
std::optional<std::int64_t> kerm_attr_time(const std::string& date);

// Sends the generic Finish command and returns 1 when the server acknowledged it.
int kerm_finish();

}  // namespace xfer
