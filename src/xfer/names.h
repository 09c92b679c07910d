#pragma once
// File names around a transfer: names that arrive from the line, the DOS 8.3
// reduction, a free name beside an existing file, the file-list temp file and
// wildcard expansion for uploads.
#include <cstdint>
#include <string>

namespace xfer {

class Progress;

// Capacity of a path buffer (260 bytes with its NUL).
constexpr int PATH_SIZE = 260;

// A file name as it arrives from the line, made safe to create inside the
// download directory: every directory part ("/", "\", a drive "X:") is dropped,
// so are control bytes; what is left of "." or ".." is nothing. May return "".
std::string line_name(const std::string& name);

// `make_dos_name`: reduces a name to DOS 8.3 form in place (the letter case is
// kept).
void make_dos_name(std::string& name);

// `make_unique_name`: while `path` names an existing file, changes its
// extension to a tilde form (".~0" for a name without extension, else the
// extension's first character, "~" and a counter from "1" up to "|"). Returns 1
// with a path that names no existing file, or 0 with the path unchanged.
int make_unique_name(std::string& path);

// The name a received file gets inside `dir`: line_name(), 8.3, upper case,
// joined to dir. With unique set, changed by make_unique_name() when that file
// exists (empty when no free name was found).
std::string download_path(const std::string& dir, const std::string& sent_name, bool unique);

// The file-list temp file: one full path a line. `fl_getfirst` reads its
// first line (the box "Unable to open temp file!", caption "fl_getfirst", when
// it cannot be opened; `progress` may be null) and remembers where the next
// begins; `fl_getnext` reads the next (1) or reports the end (0). Each line
// is cut at the first byte below a blank and upper-cased.
std::string fl_getfirst(Progress* progress, const std::string& list_path);
int fl_getnext(Progress* progress, std::string& out);

// Wildcard expansion of an upload spec ("DIR/*.TXT"): the first (or next)
// plain file that matches, as the spec's directory part plus the found name in
// upper case. `match_first` returns "" when nothing matches; `match_next`
// returns 0 (and clears out) at the end.
std::string match_first(const std::string& spec);
int match_next(std::string& out);

}  // namespace xfer
