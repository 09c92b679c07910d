// File services with DOS behaviour on a POSIX file system.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include "platform/dosfile.h"

namespace dosfile {

namespace {

bool same_ci(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool lexists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// The entry of `dir` named `name` without regard to case; an exact match
// wins, then the first in name order so that the answer does not depend on
// the directory's order.
std::optional<std::string> find_in(const std::string& dir, const std::string& name) {
    std::string probe = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
    if (lexists(probe)) return name;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (same_ci(n, name) && (!best || n < *best)) best = n;
    }
    ::closedir(d);
    return best;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string dir_part(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_part(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> resolve(const std::string& path) {
    if (path.empty()) return std::nullopt;
    if (lexists(path)) return path;
    std::string out = path[0] == '/' ? "/" : "";
    std::size_t pos = path[0] == '/' ? 1 : 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string comp = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (comp.empty()) {
            if (slash == path.size()) break;
            continue;
        }
        if (comp == "." || comp == "..") {
            out = join(out, comp);
            continue;
        }
        auto found = find_in(out, comp);
        if (!found) return std::nullopt;
        out = join(out, *found);
        if (slash == path.size()) break;
    }
    if (!lexists(out)) return std::nullopt;
    return out;
}

std::string resolve_or_same(const std::string& path) {
    if (auto r = resolve(path)) return *r;
    // A new file goes into the existing directory of that name.
    std::string dir = dir_part(path);
    if (!dir.empty() && dir != "/")
        if (auto d = resolve(dir)) return join(*d, name_part(path));
    return path;
}

bool exists(const std::string& path) { return resolve(path).has_value(); }

bool is_directory(const std::string& path) {
    auto r = resolve(path);
    struct stat st;
    return r && ::stat(r->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
    auto r = resolve(path);
    struct stat st;
    return r && ::stat(r->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::FILE* open(const std::string& path, const char* mode) {
    if (path.empty()) return nullptr;
    return std::fopen(resolve_or_same(path).c_str(), mode);
}

std::FILE* open_printer(const std::string& port) {
    if (port.empty()) return nullptr;
    if (port[0] != '|') return open(port, "ab");
    const std::string command = port.substr(1);
    if (command.find_first_not_of(' ') == std::string::npos) return nullptr;
    // A command that ends before it has read everything must not end the
    // terminal with it: a write to it then just fails.
    ::signal(SIGPIPE, SIG_IGN);
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return nullptr;
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(p[0]);
        ::close(p[1]);
        return nullptr;
    }
    if (pid == 0) {
        // A grandchild runs the command, so that no one has to wait for it.
        if (::fork() != 0) _exit(0);
        ::dup2(p[0], 0);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 1);
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv("/bin/sh", const_cast<char* const*>(argv));
        _exit(127);
    }
    ::close(p[0]);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::FILE* f = ::fdopen(p[1], "wb");
    if (!f) ::close(p[1]);
    return f;
}

bool wildcard_match(const std::string& pattern, const std::string& name) {
    // "X.*" also matches a name without an extension, and "*.*" matches all.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos)
        return wildcard_match(pattern.substr(0, pattern.size() - 2), name);
    std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    auto eq = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || eq(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool Finder::first(const std::string& pattern, unsigned attr, FindData& out) {
    entries_.clear();
    pos_ = 0;
    std::string dir = dir_part(pattern), mask = name_part(pattern);
    if (mask.empty()) mask = "*.*";
    std::string real_dir = dir.empty() ? "." : dir;
    if (!dir.empty()) {
        auto r = resolve(dir);
        if (!r) return false;
        real_dir = *r;
    }
    DIR* d = ::opendir(real_dir.c_str());
    if (!d) return false;
    char root_buf[4096];
    bool at_root = false;
    if (::realpath(real_dir.c_str(), root_buf)) at_root = std::string(root_buf) == "/";
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == ".") continue;
        if (n == ".." && at_root) continue;
        struct stat st;
        if (::stat(join(real_dir, n).c_str(), &st) != 0) continue;
        FindData fd;
        fd.name = n;
        fd.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
        fd.mtime = static_cast<std::int64_t>(st.st_mtime);
        if (S_ISDIR(st.st_mode)) fd.attr |= ATTR_DIRECTORY;
        if (n != ".." && n[0] == '.') fd.attr |= ATTR_HIDDEN;
        if (::access(join(real_dir, n).c_str(), W_OK) != 0) fd.attr |= ATTR_READONLY;
        // Directories and hidden entries only when asked for, as DOS does.
        if ((fd.attr & ATTR_DIRECTORY) && !(attr & ATTR_DIRECTORY)) continue;
        if ((fd.attr & ATTR_HIDDEN) && !(attr & ATTR_HIDDEN)) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !(attr & ATTR_SYSTEM)) continue;
        if (n != ".." && !wildcard_match(mask, n)) continue;
        if (n == ".." && !wildcard_match(mask, n) && mask != "*.*" && mask != "*") continue;
        entries_.push_back(std::move(fd));
    }
    ::closedir(d);
    std::sort(entries_.begin(), entries_.end(), [](const FindData& a, const FindData& b) { return a.name < b.name; });
    return next(out);
}

bool Finder::next(FindData& out) {
    if (pos_ >= entries_.size()) return false;
    out = entries_[pos_++];
    return true;
}

std::string temp_file_name(const std::string& prefix) {
    const char* t = std::getenv("TMPDIR");
    std::string dir = t && *t ? t : "/tmp";
    std::string tmpl = join(dir, prefix + "XXXXXX.TMP");
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemps(buf.data(), 4);
    if (fd < 0) return {};
    ::close(fd);
    return std::string(buf.data());
}

std::optional<std::int64_t> file_time(const std::string& path) {
    auto r = resolve(path);
    struct stat st;
    if (!r || ::stat(r->c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtime);
}

bool set_file_time(const std::string& path, std::int64_t mtime) {
    auto r = resolve(path);
    if (!r) return false;
    struct timeval tv[2];
    tv[0].tv_sec = static_cast<time_t>(mtime);
    tv[0].tv_usec = 0;
    tv[1] = tv[0];
    return ::utimes(r->c_str(), tv) == 0;
}

std::optional<std::int64_t> file_size(const std::string& path) {
    auto r = resolve(path);
    struct stat st;
    if (!r || ::stat(r->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

bool remove(const std::string& path) {
    auto r = resolve(path);
    return r && ::unlink(r->c_str()) == 0;
}

std::string current_dir() {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return ".";
    return buf;
}

bool change_dir(const std::string& path) {
    auto r = resolve(path);
    return r && ::chdir(r->c_str()) == 0;
}

}  // namespace dosfile
