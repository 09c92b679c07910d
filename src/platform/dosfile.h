#pragma once
// File services with the DOS behaviour the program expects.
//
// Names of existing files are found without regard to letter case: asking for
// "DEFAULT.VT" finds "default.vt". New files are created with the name as
// given. Paths are joined with '/'; there are no drives.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace dosfile {

// The existing path that `path` names when letter case is ignored in each
// component (an exact match wins); nullopt when there is none.
std::optional<std::string> resolve(const std::string& path);
// `path` resolved when it exists, else `path` unchanged (for creating it).
std::string resolve_or_same(const std::string& path);
bool exists(const std::string& path);
bool is_directory(const std::string& path);
// An existing plain file (not a directory, device or pipe).
bool is_regular_file(const std::string& path);

// fopen with case-insensitive lookup of existing files. Modes as fopen's.
std::FILE* open(const std::string& path, const char* mode);

// The printer named by the user's setting: "|COMMAND" runs COMMAND under
// /bin/sh -c with what is printed as its standard input (the command's own
// output is dropped); anything else is a device or a file, written after
// what it already holds. nullptr when it cannot be opened or started.
// Close it with fclose: a command then reads the end and finishes by itself.
std::FILE* open_printer(const std::string& port);

// Find-first / find-next over one directory with a DOS wildcard ("*.VT",
// "A?C.*"), matched without regard to letter case.
enum Attr : unsigned { ATTR_NORMAL = 0, ATTR_READONLY = 1, ATTR_HIDDEN = 2, ATTR_SYSTEM = 4, ATTR_DIRECTORY = 0x10 };
struct FindData {
    std::string name;       // file name only
    unsigned attr = 0;      // ATTR_* bits
    std::int64_t size = 0;
    std::int64_t mtime = 0; // seconds since the epoch
};
class Finder {
public:
    // Lists the entries of the directory part of `pattern` whose names match its
    // last component. With ATTR_DIRECTORY in `attr`, directories are included
    // (with "..", except at the root); plain files always are.
    bool first(const std::string& pattern, unsigned attr, FindData& out);
    bool next(FindData& out);

private:
    std::vector<FindData> entries_;
    std::size_t pos_ = 0;
};
// True when `name` matches the DOS wildcard `pattern` (case ignored).
bool wildcard_match(const std::string& pattern, const std::string& name);

// A new, not yet existing file name in the system's temp folder, beginning
// with `prefix` (GetTempFileName); the file is created empty to reserve it.
std::string temp_file_name(const std::string& prefix);

std::optional<std::int64_t> file_time(const std::string& path);  // mtime, seconds
bool set_file_time(const std::string& path, std::int64_t mtime);
std::optional<std::int64_t> file_size(const std::string& path);
bool remove(const std::string& path);

std::string current_dir();
bool change_dir(const std::string& path);

}  // namespace dosfile
