#pragma once
// A place where writes fail for want of room, as on a full disk.
//
// Run by tests/app/full_disk.sh, the test program has a mount namespace of
// its own with a small tmpfs at $NRK_FULL_DIR: the disk there is filled up to
// `room` bytes and writes beyond fail with "No space left on device". Without
// it (the ordinary run) the test's own directory is used and a file-size
// limit on this process makes writes beyond `room` bytes of a file fail with
// "File too large": a real failing write all the same.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

class FullDisk {
public:
    FullDisk(const std::string& fallback_dir, std::size_t room) {
        if (const char* d = std::getenv("NRK_FULL_DIR"); d && *d) {
            dir_ = d;
            on_tmpfs_ = true;
            fill(room);
        } else {
            dir_ = fallback_dir;
            getrlimit(RLIMIT_FSIZE, &old_limit_);
            old_xfsz_ = signal(SIGXFSZ, SIG_IGN);
            rlimit lim = old_limit_;
            lim.rlim_cur = room;
            limited_ = setrlimit(RLIMIT_FSIZE, &lim) == 0;
        }
    }
    ~FullDisk() { release(); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Gives the room back (before the test reads or writes files of its own).
    void release() {
        if (limited_) {
            setrlimit(RLIMIT_FSIZE, &old_limit_);
            signal(SIGXFSZ, old_xfsz_);
            limited_ = false;
        }
        if (!filler_.empty()) {
            ::unlink(filler_.c_str());
            filler_.clear();
        }
    }

    const std::string& dir() const { return dir_; }
    bool ready() const { return on_tmpfs_ ? !filler_.empty() : limited_; }
    const char* kind() const { return on_tmpfs_ ? "a full tmpfs" : "a file-size limit"; }

private:
    // Fills the file system, then gives back `room` bytes (whole pages).
    void fill(std::size_t room) {
        filler_ = dir_ + "/filler";
        int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) {
            filler_.clear();
            return;
        }
        std::vector<char> block(4096, 'f');
        off_t size = 0;
        for (;;) {
            ssize_t w = ::write(fd, block.data(), block.size());
            if (w <= 0) break;
            size += w;
        }
        const off_t keep = size > static_cast<off_t>(room) ? size - static_cast<off_t>(room) : 0;
        if (ftruncate(fd, keep) != 0) size = 0;
        ::close(fd);
    }

    std::string dir_;
    std::string filler_;
    bool on_tmpfs_ = false;
    bool limited_ = false;
    rlimit old_limit_{};
    sighandler_t old_xfsz_ = SIG_DFL;
};

}  // namespace testsupport
