#include "xfer/names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/dosfile.h"
#include "platform/ui.h"
#include "xfer/link.h"

namespace xfer {

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The list file being read and where its next line begins.
struct FileListReader {
    std::string path;
    long next = 0;
};
thread_local FileListReader fl_reader;

// Reads the line at `offset`; false at the end of the file.
bool read_list_line(Progress* progress, const char* caption, std::string& out) {
    std::FILE* f = dosfile::open(fl_reader.path, "rb");
    if (!f) {
        if (progress)
            progress->box("Unable to open temp file!", caption, ui::MB_OK | ui::MB_ICONEXCLAMATION);
        else
            Progress().box("Unable to open temp file!", caption, ui::MB_OK | ui::MB_ICONEXCLAMATION);
        return false;
    }
    std::fseek(f, fl_reader.next, SEEK_SET);
    std::string line;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < static_cast<std::size_t>(PATH_SIZE - 1)) line.push_back(static_cast<char>(c));
    }
    fl_reader.next = std::ftell(f);
    std::fclose(f);
    if (!any) return false;
    std::size_t cut = 0;
    while (cut < line.size() && static_cast<unsigned char>(line[cut]) >= ' ') ++cut;
    out = upper(line.substr(0, cut));
    return true;
}

struct MatchState {
    dosfile::Finder finder;
    std::string prefix;
};
thread_local MatchState match_state;

bool next_plain_file(std::string& out) {
    dosfile::FindData fd;
    while (match_state.finder.next(fd)) {
        if (fd.attr & (dosfile::ATTR_DIRECTORY | dosfile::ATTR_HIDDEN | dosfile::ATTR_SYSTEM)) continue;
        out = match_state.prefix + upper(fd.name);
        return true;
    }
    out.clear();
    return false;
}

}  // namespace

std::string line_name(const std::string& name) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == '/' || name[i] == '\\' || name[i] == ':') start = i + 1;
    std::string out;
    for (std::size_t i = start; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < ' ' || c == 0x7F) continue;
        out.push_back(static_cast<char>(c));
    }
    if (out == "." || out == "..") out.clear();
    return out;
}

void make_dos_name(std::string& name) {
    std::size_t last = name.rfind('.');
    if (last != std::string::npos)
        for (std::size_t i = 0; i < last; ++i)
            if (name[i] == '.') name[i] = '_';
    if (last == std::string::npos) {
        if (name.size() > 8) name.resize(8);
        return;
    }
    if (last <= 8) {
        if (name.size() > last + 4) name.resize(last + 4);
        return;
    }
    std::string ext = name.substr(last + 1, 3);
    name = name.substr(0, 8) + "." + ext;
}

int make_unique_name(std::string& path) {
    const std::string original = path;
    char counter = '0';
    while (dosfile::exists(path)) {
        // No drives here: a colon is a counter character like any other.
        std::size_t at = path.find_last_of("./");
        if (at == std::string::npos || path[at] != '.') {
            path += ".~0";
            continue;
        }
        if (counter == '|') {
            path = original;
            return 0;
        }
        ++counter;
        std::string keep = at + 1 < path.size() ? path.substr(at + 1, 1) : std::string();
        path = path.substr(0, at + 1) + keep + "~" + counter;
    }
    return 1;
}

std::string download_path(const std::string& dir, const std::string& sent_name, bool unique) {
    std::string name = line_name(sent_name);
    if (name.empty()) name = "NONAME";
    make_dos_name(name);
    name = upper(name);
    std::string path = dir.empty() ? name : (dir.back() == '/' ? dir + name : dir + "/" + name);
    if (unique && !make_unique_name(path)) return {};
    return path;
}

std::string fl_getfirst(Progress* progress, const std::string& list_path) {
    fl_reader = {list_path, 0};
    std::string line;
    if (!read_list_line(progress, "fl_getfirst", line)) return {};
    return line;
}

int fl_getnext(Progress* progress, std::string& out) {
    if (!read_list_line(progress, "fl_getnext", out)) {
        out.clear();
        return 0;
    }
    return 1;
}

std::string match_first(const std::string& spec) {
    std::size_t slash = spec.rfind('/');
    match_state.prefix = slash == std::string::npos ? std::string() : spec.substr(0, slash + 1);
    dosfile::FindData fd;
    if (!match_state.finder.first(spec, dosfile::ATTR_NORMAL, fd)) return {};
    std::string out;
    if (!(fd.attr & (dosfile::ATTR_DIRECTORY | dosfile::ATTR_HIDDEN | dosfile::ATTR_SYSTEM)))
        return match_state.prefix + upper(fd.name);
    return next_plain_file(out) ? out : std::string();
}

int match_next(std::string& out) { return next_plain_file(out) ? 1 : 0; }

}  // namespace xfer
