#include "xfer/bplus/transfer.h"


#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/dosfile.h"
#include "platform/ui.h"
#include "xfer/names.h"

namespace bplus {

namespace {

constexpr char IDENTIFICATION[] = "#IBX,AC,CA,SS7o,PB,PX,+";
static_assert(sizeof IDENTIFICATION - 1 == 23);

constexpr int MAX_BLOCKS = 100;   // allocations tracked for the engine
constexpr int MAX_HOST_NAME = 63;
constexpr int MAX_REMOTE_TEXT = 78;
constexpr int FIRST_HANDLE = 5;

// One B-Plus session (B-Plus mode on) and the transfer it runs.
struct Session {
    xfer::Link* link = nullptr;
    xfer::Progress* owner = nullptr;   // message boxes without a dialog
    xfer::Progress* dialog = nullptr;  // the open transfer dialog
    BpApp* app = nullptr;
    std::array<void*, MAX_BLOCKS> blocks{};
    std::vector<std::FILE*> files;     // handle = FIRST_HANDLE + index

    long byte_count = 0;
    long file_size = 0;
    int last_percent = 0;
    std::string host_name;
    char data_type = 'B';
};
thread_local Session S;

xfer::Progress& asker() {
    static thread_local xfer::NullProgress none;
    if (S.dialog) return *S.dialog;
    if (S.owner) return *S.owner;
    return none;
}

// ---------------------------------------------------------------- memory --

void* tracked_alloc(std::size_t bytes) {
    for (void*& b : S.blocks) {
        if (b) continue;
        b = std::calloc(1, bytes ? bytes : 1);
        return b;
    }
    return nullptr;
}

void tracked_free(void* ptr) {
    for (void*& b : S.blocks)
        if (b && b == ptr) {
            std::free(b);
            b = nullptr;
            return;
        }
}

// ----------------------------------------------------------------- files --

int errno_result() { return -(errno ? errno : EIO); }

int add_file(std::FILE* f) {
    for (std::size_t i = 0; i < S.files.size(); ++i)
        if (!S.files[i]) {
            S.files[i] = f;
            return FIRST_HANDLE + static_cast<int>(i);
        }
    S.files.push_back(f);
    return FIRST_HANDLE + static_cast<int>(S.files.size()) - 1;
}

std::FILE* file_of(int handle) {
    const int i = handle - FIRST_HANDLE;
    if (i < 0 || i >= static_cast<int>(S.files.size())) return nullptr;
    return S.files[static_cast<std::size_t>(i)];
}

int dos_open(const std::string& path, const char* mode) {
    errno = 0;
    std::FILE* f = dosfile::open(path, mode);
    if (!f) return errno_result();
    return add_file(f);
}

int dos_create(const std::string& path) { return dos_open(path, "wb"); }

int dos_close(int handle) {
    std::FILE* f = file_of(handle);
    if (!f) return -EBADF;
    S.files[static_cast<std::size_t>(handle - FIRST_HANDLE)] = nullptr;
    errno = 0;
    return std::fclose(f) == 0 ? 0 : errno_result();
}

int dos_read(int handle, std::uint8_t* buf, int count) {
    std::FILE* f = file_of(handle);
    if (!f) return -EBADF;
    errno = 0;
    std::size_t n = std::fread(buf, 1, static_cast<std::size_t>(std::max(count, 0)), f);
    if (n == 0 && std::ferror(f)) return errno_result();
    return static_cast<int>(n);
}

int dos_write(int handle, const std::uint8_t* buf, int count) {
    std::FILE* f = file_of(handle);
    if (!f) return -EBADF;
    errno = 0;
    std::size_t n = std::fwrite(buf, 1, static_cast<std::size_t>(std::max(count, 0)), f);
    if (n == 0 && count > 0) return errno_result();
    return static_cast<int>(n);
}

long dos_size(int handle) {
    std::FILE* f = file_of(handle);
    if (!f) return 0;
    std::fflush(f);
    long at = std::ftell(f);
    if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return 0;
    long size = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
    return size < 0 ? 0 : size;
}

void close_all_files() {
    for (std::FILE*& f : S.files)
        if (f) {
            std::fclose(f);
            f = nullptr;
        }
    S.files.clear();
}

// ------------------------------------------------------------- the slots --

void show_message(const std::string& text) {
    if (S.dialog)
        S.dialog->message(text);
    else
        asker().box(text, "B-Plus", ui::MB_OK | ui::MB_ICONINFORMATION);
}

void show_error(const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(S.app && S.app->pdb ? S.app->pdb->status : 0));
    if (S.dialog)
        S.dialog->message(text);
    else
        asker().box(text, "B-Plus", ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

void progress(long count) {
    if (!S.dialog) return;
    S.byte_count += count;
    S.dialog->bytes(S.byte_count);
    if (S.file_size > 0) {
        int percent = static_cast<int>(std::min<long long>(100, static_cast<long long>(S.byte_count) * 100 / S.file_size));
        if (percent != S.last_percent) {
            S.dialog->percent(percent);
            S.last_percent = percent;
        }
    }
}

int show_file_name(const std::string& name) {
    if (S.dialog) {
        S.dialog->file(name, -1);
        S.dialog->message("");
        S.dialog->percent(0);
    }
    S.byte_count = 0;
    S.file_size = 0;
    S.last_percent = 0;
    return 0;
}

int create_download_file(std::string& name, int /*attributes*/, int kind, int& result) {
    int handle = 0;
    if (!dosfile::exists(name)) {
        handle = dos_create(name);
        result = CREATED_NEW;
    } else if (kind == CREATE_MAY_RESUME) {
        const int answer = asker().box("File Exists! Attempt to Resume Download?", "B-PLus",
                                       ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION);
        if (answer == ui::IDYES) {
            handle = dos_open(name, "rb+");
            result = CREATED_RESUME;
        } else if (answer == ui::IDNO) {
            handle = dos_create(name);
            result = CREATED_NEW;
        } else {
            result = CREATE_CANCELLED;
            return -1;
        }
    } else {
        const char* text = kind == CREATE_NO_RESUME ? "File Exists! OK to Overwrite?" : "Resume Failed! OK to Overwrite?";
        const int answer = asker().box(text, "B-Plus", ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION);
        if (answer == ui::IDYES) {
            handle = dos_create(name);
            result = CREATED_NEW;
        } else if (answer == ui::IDNO) {
            name = bp_changed_name(name);
            handle = dos_create(name);
            result = CREATED_RENAMED;
        } else {
            result = CREATE_CANCELLED;
            return -1;
        }
    }
    S.byte_count = 0;
    return handle;
}

int read_byte(int seconds) {
    xfer::Link& link = *S.link;
    std::uint8_t b = 0;
    if (link.read(&b, 1) == 1) return b;
    if (seconds <= 0) return -1;
    const std::uint32_t start = link.now_ms();
    const std::uint32_t limit = static_cast<std::uint32_t>(seconds) * 1000u;
    for (;;) {
        if (link.abort_state() != xfer::ABORT_NONE) return -1;
        const std::uint32_t gone = link.now_ms() - start;
        if (gone >= limit) return -1;
        if (link.wait_input(static_cast<int>(limit - gone)) && link.read(&b, 1) == 1) return b;
    }
}

void fill_slots(BpApp* app) {
    Pdb* p = app->pdb;
    p->notify_received = [](int) {};
    p->notify_sent = [](int) {};
    p->transmit_error = [] { show_error("Transmit Error; Code = %u"); };
    p->receive_error = [] { show_error("Receive Error; Code = %u"); };
    p->read_byte = read_byte;
    p->write_byte = [](int byte) { return S.link->put(static_cast<std::uint8_t>(byte)) ? 1 : 0; };
    p->delay = [](int seconds) { S.link->pause(seconds * 1000); };

    app->abort_check = [] { return S.link->abort_state(); };
    app->bytes_sent = progress;
    app->bytes_received = progress;
    app->show_message = show_message;
    app->show_file_name = show_file_name;
    app->set_file_size = [](long size) { S.file_size = size; };
    app->mode_notice = [](int, int, int) {};
    app->create_download_file = create_download_file;
    app->open_file = [](const std::string& name, int mode) {
        const int handle = dos_open(name, mode == OPEN_READ ? "rb" : mode == OPEN_WRITE ? "wb" : "rb+");
        S.byte_count = 0;
        return handle;
    };
    app->close_file = dos_close;
    app->read_file = dos_read;
    app->write_file = dos_write;
    app->file_size = [](int handle) {
        S.last_percent = 0;
        return dos_size(handle);
    };
    // After a resume exchange the data that follows belongs after what the
    // file already holds.
    app->resume_position = [](int handle) {
        if (std::FILE* f = file_of(handle)) std::fseek(f, 0, SEEK_END);
    };
}

// ------------------------------------------------------- transfer helpers --

// Tells the host that this side stops. The abort that led here is held back
// while the failure packet waits for its acknowledgement, so that the host
// hears of it; a second abort ends that wait.
void cancel_transfer(BpApp* app, int handle) {
    app->show_message("Transfer abort acknowledged");
    xfer::Link& link = *S.link;
    const int state = link.abort_state();
    link.set_abort_state(xfer::ABORT_NONE);
    bp_send_failure('A', "Transfer cancelled", app->pdb);
    if (link.abort_state() == xfer::ABORT_NONE) link.set_abort_state(state);
    if (handle >= 0) app->close_file(handle);
}

void remote_error_text(BpApp* app) {
    Pdb* p = app->pdb;
    if (p->status != ST_PACKET) {
        app->show_message("Remote is not responding");
        return;
    }
    if (p->recv_len < 1 || p->recv_buf[0] != 'F') {
        bp_send_failure('E', "Unexpected packet type", p);
        app->show_message("Unexpected packet type");
        return;
    }
    if (p->recv_len < 2) {
        app->show_message("Empty error packet from remote");
        return;
    }
    const int n = std::min(p->recv_len - 1, MAX_REMOTE_TEXT);
    app->show_message(std::string(reinterpret_cast<const char*>(p->recv_buf + 1), static_cast<std::size_t>(n)));
}

// The decimal number after the first NUL from byte 3 on; false without one.
bool file_info_size(const std::uint8_t* d, int len, long& size) {
    int i = 3;
    while (i < len && d[i] != 0) ++i;
    if (i >= len) return false;
    ++i;
    bool negative = false;
    if (i < len && d[i] == '-') {
        negative = true;
        ++i;
    }
    long value = 0;
    bool any = false;
    while (i < len && d[i] >= '0' && d[i] <= '9') {
        if (value < 100000000000L) value = value * 10 + (d[i] - '0');
        any = true;
        ++i;
    }
    if (!any) return false;
    size = negative ? -value : value;
    return true;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

// ------------------------------------------------------------ the session --

int bp_notify_count(long baud) {
    switch (baud) {
    case 110: return 5;
    case 300: return 17;
    case 450: return 21;
    case 1200: return 89;
    case 1800: return 129;
    case 2400: return 160;
    case 4800: return 234;
    case 9600: return 346;
    default: return 5;
    }
}

int bp_activate(xfer::Link& link, xfer::Progress& owner, long baud) {
    if (S.app) bp_release();
    S.link = &link;
    S.owner = &owner;
    S.dialog = nullptr;
    BpApp* app = new (std::nothrow) BpApp;
    if (!app) {
        owner.box("LocalAlloc() Error!", "bp_activate()", ui::MB_OK | ui::MB_ICONSTOP);
        return 0;
    }
    app->pdb = BP_Create_PDB(tracked_alloc, tracked_free);
    if (!app->pdb) {
        owner.box("BP_Create_PDB() Error!", "bp_activate()", ui::MB_OK | ui::MB_ICONSTOP);
        delete app;
        return 0;
    }
    S.app = app;
    fill_slots(app);
    if (!bp_reset(app->pdb, 1, bp_notify_count(baud))) {
        owner.box("B-Plus Protocol Activation Failure!", "NRK", ui::MB_OK | ui::MB_ICONSTOP);
        bp_release();
        return 0;
    }
    return 1;
}

void bp_release() {
    if (S.app) {
        bp_destroy_pdb(S.app->pdb);
        delete S.app;
        S.app = nullptr;
    }
    close_all_files();
    for (void*& b : S.blocks)
        if (b) {
            std::free(b);
            b = nullptr;
        }
    S.dialog = nullptr;
}

bool bp_active() { return S.app != nullptr; }
Pdb* bp_pdb() { return S.app ? S.app->pdb : nullptr; }
BpApp* bp_app() { return S.app; }

void bp_use(xfer::Link* link, xfer::Progress* owner) {
    if (link) S.link = link;
    if (owner) S.owner = owner;
}

void bp_set_dialog(xfer::Progress* dialog) { S.dialog = dialog; }

std::string bp_identification() {
    std::uint8_t sum = 0;
    for (const char* c = IDENTIFICATION; *c; ++c) sum = bp_checksum_update(sum, static_cast<std::uint8_t>(*c));
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text = IDENTIFICATION;
    text += DIGITS[sum >> 4];
    text += DIGITS[sum & 0x0F];
    text += '\r';
    return text;
}

void bp_identify() {
    if (!S.app || !S.link) return;
    Pdb* p = S.app->pdb;
    const int method = p->check_method;
    p->check_method = 0;
    p->check = 0;
    const std::string text = bp_identification();
    for (std::size_t i = 0; i < text.size(); ++i) {
        S.link->put(static_cast<std::uint8_t>(text[i]));
        if (i < 23) bp_add_check(p, static_cast<std::uint8_t>(text[i]));
    }
    p->check_method = method;
}

// --------------------------------------------------------------- dispatch --

int bp_dispatch(xfer::Progress& owner, const TransferRunner& run) {
    if (!S.app) return 0;
    BpApp* app = S.app;
    Pdb* p = app->pdb;
    int in_packet = 1;
    p->own_option6 = 0;
    S.owner = &owner;
    for (;;) {
        if (!bp_receive(in_packet, 1, 0, p)) {
            app->show_message("Remote is not responding");
            return 0;
        }
        in_packet = 0;
        const std::uint8_t* d = p->recv_buf;
        const int len = p->recv_len;
        const int type = len > 0 ? d[0] : -1;
        if (type == '+') {
            if (bp_negotiate(p)) continue;
            return 1;
        }
        if (type == 'T') {
            const int direction = len > 1 ? d[1] : -1;
            const int data_type = len > 2 ? d[2] : -1;
            if (direction != 'D' && direction != 'U') {
                bp_send_failure('N', "Not implemented", p);
                app->show_message("Invalid transfer direction");
                return 0;
            }
            if (data_type != 'A' && data_type != 'B') {
                bp_send_failure('N', "Not implemented", p);
                app->show_message("Invalid transfer type");
                return 0;
            }
            TransferRequest request;
            request.download = direction == 'D';
            request.data_type = static_cast<char>(data_type);
            request.name.assign(reinterpret_cast<const char*>(d + 3),
                                static_cast<std::size_t>(std::clamp(len - 3, 0, MAX_HOST_NAME)));
            S.host_name = request.name;
            S.data_type = request.data_type;
            if (!request.download) bp_send_ack(p);
            S.link->set_abort_state(xfer::ABORT_NONE);
            if (run) run(request);
            bp_reset(p, 1, 0);
            return 1;
        }
        bp_send_failure('N', "Unexpected packet type", p);
        app->show_message("Unexpected packet type");
        return 0;
    }
}

// --------------------------------------------------------------- download --

int bp_download(std::string path, BpApp* app) {
    Pdb* p = app->pdb;
    const int kind = p->download_resume == 2 ? CREATE_MAY_RESUME : CREATE_NO_RESUME;
    app->show_file_name(path);
    int result = CREATED_NEW;
    int handle = app->create_download_file(path, 0, kind, result);
    if (handle < 0) {
        if (result == CREATE_CANCELLED) {
            cancel_transfer(app, -1);
            return 0;
        }
        bp_send_failure('C', "Cannot create file ", p);
        app->show_message("Cannot create file " + path);
        return 0;
    }
    app->show_file_name(path);
    int stage = 0;
    bool resuming = false;
    if (result != CREATED_RESUME) {
        bp_send_ack(p);
    } else {
        std::uint16_t crc = 0xFFFF;
        std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::max(p->buffer_size - 1, 1)));
        for (;;) {
            const int n = app->read_file(handle, piece.data(), static_cast<int>(piece.size()));
            if (n <= 0) break;
            crc = bp_crc_block(crc, piece.data(), static_cast<std::size_t>(n));
            app->bytes_received(n);
            if (app->abort_check()) {
                cancel_transfer(app, handle);
                return 0;
            }
        }
        const std::string tr = "Tr" + std::to_string(app->file_size(handle)) + " " + std::to_string(crc);
        const int len = std::min(static_cast<int>(tr.size()), p->buffer_size);
        std::memcpy(p->send_buf, tr.data(), static_cast<std::size_t>(len));
        if (!bp_send_data(len, p) || !bp_wait_acks(p)) {
            app->close_file(handle);
            app->show_message("Can not resume transfer");
            return 0;
        }
        app->resume_position(handle);
        stage = 2;
        resuming = true;
    }
    for (;;) {
        app->mode_notice(S.data_type == 'B', stage, p->check_method);
        for (;;) {
            if (app->abort_check()) {
                cancel_transfer(app, handle);
                return 0;
            }
            if (!bp_receive(0, 1, 1, p)) {
                // An abort that ended the wait still tells the host.
                if (app->abort_check()) {
                    cancel_transfer(app, handle);
                    return 0;
                }
                app->close_file(handle);
                return 0;
            }
            const std::uint8_t* d = p->recv_buf;
            const int len = p->recv_len;
            if (len >= 1 && d[0] == 'N') {
                const int n = len - 1;
                if (app->write_file(handle, d + 1, n) < n) {
                    app->show_message("Disk write error");
                    bp_send_failure('I', "Disk write error", p);
                    app->close_file(handle);
                    return 0;
                }
                app->bytes_received(n);
                continue;
            }
            if (len >= 2 && d[0] == 'T' && d[1] == 'C') {
                // Data still in the file's buffers can fail to reach the disk.
                if (app->close_file(handle) < 0) {
                    app->show_message("Disk write error");
                    return 0;
                }
                return 1;
            }
            if (len >= 2 && d[0] == 'T' && d[1] == 'I') {
                long size = 0;
                if (file_info_size(d, len, size)) app->set_file_size(size);
                continue;
            }
            if (len >= 2 && d[0] == 'T' && d[1] == 'f') {
                app->close_file(handle);
                handle = app->create_download_file(path, 0, CREATE_RESUME_REFUSED, result);
                if (handle < 0) {
                    bp_send_failure('C', "Cannot create file", p);
                    app->show_message("Cannot create file");
                    return 0;
                }
                stage = 0;
                resuming = false;
                break;  // to the mode notice
            }
            if (len >= 1 && d[0] == 'F') {
                app->close_file(handle);
                std::string text = len > 3 ? std::string(reinterpret_cast<const char*>(d + 3), static_cast<std::size_t>(len - 3))
                                           : std::string();
                app->show_message((resuming ? "Can not resume transfer: " : "B protocol Failure: ") + text);
                return 0;
            }
            bp_send_failure('N', "Unexpected packet type", p);
            app->show_message("Unexpected packet type");
            app->close_file(handle);
            return 0;
        }
    }
}

// ----------------------------------------------------------------- upload --

int bp_upload(const std::string& path, BpApp* app) {
    Pdb* p = app->pdb;
    app->mode_notice(S.data_type == 'B', 1, p->check_method);
    app->show_file_name(path);
    const int handle = app->open_file(path, OPEN_READ);
    if (handle < 0) {
        bp_send_failure('M', "Cannot access file ", p);
        app->show_message("Cannot access file " + path);
        return 0;
    }
    app->show_file_name(path);
    app->set_file_size(app->file_size(handle));
    int n = 0;
    do {
        p->send_buf[0] = 'N';
        n = app->read_file(handle, p->send_buf + 1, p->buffer_size - 1);
        if (n > 0) {
            if (!bp_send_data(n + 1, p)) {
                if (app->abort_check()) {
                    cancel_transfer(app, handle);
                    return 0;
                }
                app->close_file(handle);
                remote_error_text(app);
                return 0;
            }
            if (app->abort_check()) {
                cancel_transfer(app, handle);
                return 0;
            }
            app->bytes_sent(n);
        }
    } while (n > 0);
    if (n < 0) {
        app->show_message("Disk read error");
        bp_send_failure('I', "Disk read error", p);
        app->close_file(handle);
        return 0;
    }
    app->close_file(handle);
    p->send_buf[0] = 'T';
    p->send_buf[1] = 'C';
    if (bp_send_data(2, p)) return bp_wait_acks(p);
    remote_error_text(app);
    return 0;
}

// ------------------------------------------------------------------ names --

std::string bp_download_path(const std::string& dir, const std::string& host_name) {
    const std::string name = upper(xfer::line_name(host_name));
    if (name.empty()) return {};
    return join(dir, name);
}

std::string bp_upload_path(const std::string& dir, const std::string& host_name) {
    return bp_download_path(dir, host_name);
}

TransferRunner bp_direct_runner(std::string download_dir, std::string upload_dir, xfer::Progress* dialog, int* result) {
    return [download_dir = std::move(download_dir), upload_dir = std::move(upload_dir), dialog,
            result](const TransferRequest& request) {
        bp_set_dialog(dialog);
        const int r = request.download ? bp_download(bp_download_path(download_dir, request.name), bp_app())
                                       : bp_upload(bp_upload_path(upload_dir, request.name), bp_app());
        bp_set_dialog(nullptr);
        if (result) *result = r;
    };
}

std::string bp_changed_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(start);
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos && name.size() - dot - 1 > 2)
        name[dot + 3] = '~';
    else if (dot != std::string::npos || name.size() < 8)
        name += '~';
    else
        name += ".~";
    return path.substr(0, start) + name;
}

}  // namespace bplus
