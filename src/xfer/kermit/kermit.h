#pragma once
// Kermit file transfer: send, receive, get from a server and finish a server,
// one transaction per call, over a Link.
//
//     xfer::KermitParams params;            // what the session says
//     params.parity = session_parity;       // a parity line is a 7-bit line
//     int r = xfer::kerm_transaction(link, progress, xfer::KERM_SEND_BINARY,
//                                    "", "/home/me/*.BIN", false, params);
//
// The result is 1 (completed), 0 (failed: an error, no file found) or -1 (the
// user aborted or carrier was lost).
#include <cstdint>
#include <string>

namespace xfer {

class Link;
class Progress;

// Transaction codes (the low four bits of `mode`).
enum KermitMode : int {
    KERM_SEND_TEXT = 1,
    KERM_RECEIVE_TEXT = 2,
    KERM_SEND_BINARY = 3,
    KERM_RECEIVE_BINARY = 4,
    KERM_GET_TEXT = 5,
    KERM_GET_BINARY = 6,
    KERM_FINISH = 7,
    // Added to a send or a get: tell the server to finish afterwards.
    KERM_AND_FINISH = 256,
};

// How text mode writes line ends on this machine.
enum KermitLineEnd : int {
    KERM_LINES_LF = 0,    // a line ends in LF: received CR LF is stored as LF; a
                          // bare LF goes out as CR LF
    KERM_LINES_CRLF = 1,  // DOS files: received lines are stored as CR LF; files
                          // go out as they are
};

// What a Kermit transaction takes from the session and the port. The defaults
// are what the program announces and uses when nothing else is set.
struct KermitParams {
    // The port's main parity (serial::Parity). Anything but none makes the line
    // 7-bit: eighth-bit prefixing is asked for and the block checks see only
    // the low 7 bits of each character.
    int parity = 0;
    // The line rate, for the yields inside a long packet; 0: none.
    std::uint32_t baud = 0;
    // The block check asked for when sending (1, 2 or 3); a receiver takes the
    // sender's.
    int block_check = 1;
    // Seconds to wait for a packet until the peer says otherwise, and the
    // time-out this side asks the peer to use.
    int timeout = 10;
    // Longest normal packet accepted (MAXL, at most 94), and longest extended
    // ("long") packet accepted; 0 switches long packets off.
    int max_packet = 94;
    int max_long_packet = 1024;
    // Padding this side wants before each packet it receives.
    int pad_count = 0;
    std::uint8_t pad_char = 0;
    // The terminator this side wants after each packet (and expects).
    std::uint8_t eol = 13;
    // The control prefix this side sends.
    std::uint8_t ctl_prefix = '#';
    // Offer attribute packets.
    bool attributes = true;
    // Text mode on this machine.
    int line_end = KERM_LINES_LF;
};

// Runs one transaction (see KermitMode). `dir`: where received files go ("":
// the current directory). `spec`: the files to send (a wildcard pattern, or
// with `from_list` the path of a file list, one path a line), or the remote
// file spec of a get. Progress receives the file name, byte count, percentage,
// messages and boxes.
int kerm_transaction(Link& link, Progress& progress, int mode, const std::string& dir,
                     const std::string& spec, bool from_list, const KermitParams& params = KermitParams());

// Tells a host Kermit that was already told to transfer that the user
// cancelled before the transfer started ("Cancelled by user" in an error
// packet with sequence number 0).
void kerm_cancel_notice(Link& link, const KermitParams& params = KermitParams());

}  // namespace xfer
