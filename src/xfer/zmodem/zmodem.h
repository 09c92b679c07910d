#pragma once
// ZMODEM file transfer: the sender (upload) and the receiver (download).
//
// Both run the whole transfer before they return, reaching the line only
// through the Link and reporting through the Progress sink, and return
// XFER_COMPLETED (1), XFER_FAILED (0) or XFER_ABORTED (-1).
#include <string>

#include "xfer/link.h"

namespace xfer {

// Sends the files that `file_list_path` names: a pattern with wildcards
// ("DIR/*.TXT"), or, with `use_file_list`, the path of a file-list temp file
// (one path a line).
int zsend_files(Link& link, Progress& progress, const std::string& file_list_path, bool use_file_list);

// Receives the files a sender offers into `dir` ("" is the current directory);
// `text_flag` 1 converts files the sender does not mark itself to CR LF text.
//
// The receiver opens the session itself (it sends its ZRINIT at once), so it
// may be started after the sender's first header has been partly or wholly
// consumed, e.g. by the terminal that spotted it. When `leftover` is given it
// receives the bytes that were read from the line past the end of the session
// (after the sender's closing "OO"), which belong to whatever follows on the
// line (the host's prompt): the caller hands them on to the terminal.
int zreceive_files(Link& link, Progress& progress, const std::string& dir, int text_flag,
                   std::string* leftover = nullptr);

}  // namespace xfer
