#pragma once
// Reading initialisation files in the Windows profile format:
//   [Section]
//   key=value
// Sections and keys are compared without regard to letter case; the value is
// the text after '=' with surrounding blanks removed. A missing file, section
// or key gives the default. The result is cut to size - 1 characters, as a
// caller's buffer of `size` bytes would hold it.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace profile {

std::string get_string(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view def, int size);

// Every "key=value" line of the section, in the file's order (keys as
// written, values as get_string gives them, uncut). Empty when the file or
// the section is missing.
std::vector<std::pair<std::string, std::string>> get_section(const std::string& file, std::string_view section);

}  // namespace profile
