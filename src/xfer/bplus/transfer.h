#pragma once
// B-Plus transfers: B-Plus mode on and off, the answers to the host's ENQ
// and ESC I, the dispatcher the receive path calls after DLE "B", and the
// downloads (with resume) and uploads themselves.
//
// How the program uses it:
//   - the menu command switches the mode on with bp_activate(link, owner,
//     baud) and off with bp_release();
//   - while the mode is on, the receive path answers ENQ with
//     bp_answer_enq(bp_pdb()), the emulator answers ESC I with bp_identify(),
//     and DLE "B" hands over to bp_dispatch(owner, run) with the line raw;
//   - bp_dispatch reads the host's packets; for a transfer it calls `run`
//     with what the host asked for. In the window `run` is the "B-Plus"
//     dialog, whose Start button calls bp_download or bp_upload with the file
//     name field and bp_app(); headless and in tests bp_direct_runner() does
//     so at once.
// Everything reaches the outside through the link (bytes, waiting, the abort
// state) and the progress sinks (the owner's message boxes; the open
// dialog's fields while a dialog is set with bp_set_dialog).
//
// State is per thread (one B-Plus session per thread).
#include <cstdint>
#include <functional>
#include <string>

#include "xfer/bplus/packet.h"
#include "xfer/link.h"

namespace bplus {

// The application block: the engine's PDB and the routines the transfers
// call. Handles are small numbers; failures come back as negative numbers.
struct BpApp {
    Pdb* pdb = nullptr;
    std::function<int()> abort_check;                                   // 1: non-zero to stop
    std::function<void(long count)> bytes_sent;                         // 2
    std::function<void(long count)> bytes_received;                     // 3
    std::function<void(const std::string& text)> show_message;          // 4
    std::function<int(const std::string& name)> show_file_name;         // 5
    std::function<void(long size)> set_file_size;                       // 6
    std::function<void(int binary, int stage, int check_method)> mode_notice;  // 7
    // 8: kind 0 resume may be offered, 1 the host cannot resume, 2 the host
    // refused a resume. `result`: 0 new file, 1 resume, 2 cancelled, 3 renamed
    // (then `name` is the name the file got).
    std::function<int(std::string& name, int attributes, int kind, int& result)> create_download_file;
    std::function<int(const std::string& name, int mode)> open_file;    // 9
    std::function<int(int handle)> close_file;                          // 10
    std::function<int(int handle, std::uint8_t* buf, int count)> read_file;         // 11
    std::function<int(int handle, const std::uint8_t* buf, int count)> write_file;  // 12
    std::function<long(int handle)> file_size;                          // 13
    std::function<void(int handle)> resume_position;                    // 14
};

// Kinds for slot 8 and results it gives.
enum CreateKind : int { CREATE_MAY_RESUME = 0, CREATE_NO_RESUME = 1, CREATE_RESUME_REFUSED = 2 };
enum CreateResult : int { CREATED_NEW = 0, CREATED_RESUME = 1, CREATE_CANCELLED = 2, CREATED_RENAMED = 3 };
// Modes for slot 9.
enum OpenMode : int { OPEN_READ = 0, OPEN_WRITE = 1, OPEN_READ_WRITE = 2 };

// Notify count for the line's rate.
int bp_notify_count(long baud);

// B-Plus mode on: 1 when ready; 0 after a box on `owner`.
int bp_activate(xfer::Link& link, xfer::Progress& owner, long baud);
// B-Plus mode off: frees everything bp_activate made.
void bp_release();
bool bp_active();
Pdb* bp_pdb();
BpApp* bp_app();
// Another link or owner for the session (the window's link during a
// transfer, say). Null keeps the current one.
void bp_use(xfer::Link* link, xfer::Progress* owner);
// The open transfer dialog; null when none. While set, messages, errors and
// progress go to its fields and questions are asked over it.
void bp_set_dialog(xfer::Progress* dialog);

// The answer to ESC I: "#IBX,AC,CA,SS7o,PB,PX,+", the B protocol checksum of
// those 23 characters as two upper-case hexadecimal digits, and CR.
void bp_identify();
// The identification text bp_identify sends (26 bytes).
std::string bp_identification();

// What the host asked for in its "T" packet.
struct TransferRequest {
    bool download = true;   // "D": host to us; "U": us to host
    char data_type = 'B';   // "A" or "B" (both are moved unchanged)
    std::string name;       // as the host sent it, at most 63 characters
};
using TransferRunner = std::function<void(const TransferRequest&)>;

// After DLE "B": reads the host's packets and runs the transfer it asks for.
// 1 when a transfer ran (or the exchange ended after the parameters), 0 when
// the host did not answer or asked for something this side cannot do.
int bp_dispatch(xfer::Progress& owner, const TransferRunner& run);

// The transfers: 1 completed, 0 failed (a user abort included; the host is
// told). `path` is the local file.
int bp_download(std::string path, BpApp* app);
int bp_upload(const std::string& path, BpApp* app);

// Where a download named by the host lands: inside `dir`, without any
// directory part of the name, in upper case ("" when nothing is left).
std::string bp_download_path(const std::string& dir, const std::string& host_name);
// Where an upload asked for by the host is read from (the same rule).
std::string bp_upload_path(const std::string& dir, const std::string& host_name);

// A runner without a dialog window: `dialog` (may be null) takes the role of
// the dialog's fields; downloads go into `download_dir`, uploads come from
// `upload_dir`. The result of the last transfer it ran is kept in *result
// when given.
TransferRunner bp_direct_runner(std::string download_dir, std::string upload_dir, xfer::Progress* dialog,
                                int* result = nullptr);

// The file name a refused overwrite gives ("REPORT.TXT" -> "REPORT.TX~");
// only the last path component changes.
std::string bp_changed_name(const std::string& path);

}  // namespace bplus
