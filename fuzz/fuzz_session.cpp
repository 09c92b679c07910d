// Arbitrary session files into the reader, and what it makes of them back
// through the writer: a file the program wrote must read back to the same
// settings (the download command excepted, which gains its blank each time).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "comm/dialer.h"
#include "config/session.h"
#include "display/headless.h"
#include "platform/serial.h"
#include "platform/testmode.h"
#include "platform/ui.h"
#include "settings/settings.h"
#include "term/term.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void start() {
    session.reset();
    dialer.reset();
    start_headless_terminal(24, false, LEVEL_VT200);
}

void load(const void* data, std::size_t size) {
    std::FILE* f = std::tmpfile();
    check(f != nullptr);
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    load_session(f);
}

// The written file without its download_cmd line.
std::string written() {
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    check(f != nullptr);
    serial::Dcb dcb;
    write_session(f, dcb);
    std::fclose(f);
    std::string text(buf, len);
    std::free(buf);
    std::size_t at = text.find("\r\ndownload_cmd=");
    check(at != std::string::npos);
    text.erase(at + 2, text.find("\r\n", at + 2) + 2 - (at + 2));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::init(*argc, *argv);
    ui::test::enable(true);
    settings.reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    start();
    load(data, size);
    check(session.name.size() < Session::NAME_SIZE);
    check(session.phone_count >= 0 && session.phone_count <= session.phone_capacity);
    for (int i = 0; i < session.phone_count; ++i) check(!session.phone_list[i].empty() && session.phone_list[i].size() < 64);
    check(session.download_cmd.size() < Session::PATH_SIZE);
    check(session.baud == 1200 || session.baud == 2400 || session.baud == 4800 || session.baud == 9600 || session.baud == 19200);
    const std::string first = written();

    start();
    load(first.data(), first.size());
    check(written() == first);
    phone_list_free();
    return 0;
}
