#pragma once
// XMODEM (one file, 128- or 1024-byte blocks, checksum or CRC-16) and YMODEM
// (a batch of files, each announced by a header block; YMODEM-G streams).
//
// Each side is a step procedure that moves exactly one block per call, and an
// entry that exchanges the start character and then runs the step again and
// again, keeping the program alive between steps, until the step says the
// transfer is over. Every entry returns XFER_COMPLETED (1), XFER_FAILED (0)
// or XFER_ABORTED (-1).
//
// The state of a transfer is one record per protocol and thread, so a sender
// and a receiver can run side by side on two threads of a test.
#include <string>

#include "xfer/link.h"

namespace xfer {

// Sends one file. block_size is 128 or 1024; the receiver's start character
// picks checksum (NAK) or CRC ("C").
int xmodem_send(Link& link, Progress& dialog, const std::string& path, int block_size);

// Receives one file into `path` (created, or truncated when it exists); it
// arrives padded to a whole block. flags: XMODEM_CRC asks for CRC, otherwise
// the checksum.
constexpr int XMODEM_CRC = 4;
int xmodem_receive(Link& link, Progress& dialog, const std::string& path, int flags);

// Sends a batch: with use_file_list the lines of the file-list file at
// file_list_path, otherwise the files matching the wildcard spec in
// file_list_path. block_size is 128 or 1024.
int ymodem_send(Link& link, Progress& dialog, const std::string& file_list_path, bool use_file_list,
                int block_size);

// Receives a batch into `dir` ("" for the current directory); ymodem_g asks
// for the streaming variant.
int ymodem_receive(Link& link, Progress& dialog, const std::string& dir, bool ymodem_g);

// One block of each side; the entries above run them. Exposed for the
// program's own timer-driven callers and for tests that step a transfer.
void XSTIMERPROC();
void XRTIMERPROC();
void YSTIMERPROC();
void YRTIMERPROC();

}  // namespace xfer
