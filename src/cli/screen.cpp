// nrk screen: replays host output through the emulator, with no window, and
// prints the screen it leaves.
//
//   nrk screen [--rows R] [--cols 80|132] [--level vt220|vt100|vt52]
//              [--replies FILE] [INPUT | -]
//
// The input is fed as it is read, a block at a time: a capture of any size,
// or a source without end, takes no more memory than a short one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "term/caret.h"
#include "term/term.h"

namespace {

// The receive path hands the emulator at most this much at a time.
constexpr int RECEIVE_CHUNK = 1024;

int usage_error(const char* why) {
    std::fprintf(stderr, "nrk screen: %s\n", why);
    std::fprintf(stderr,
                 "usage: nrk screen [--rows R] [--cols 80|132] [--level vt220|vt100|vt52] [--replies FILE] [INPUT | -]\n");
    return 2;
}

// What the terminal sends back to the host.
std::string g_sent;

void collect_replies() {
    host_output = HostOutput{};
    host_output.put = [](std::uint8_t byte) { g_sent += static_cast<char>(byte); };
    host_output.send = [](const char* text) { g_sent += text; };
    // The answerback's pauses would only slow the replay: its bytes are what counts.
    host_output.send_paced = [](const char* caret_text) {
        std::vector<std::uint8_t> bytes(std::strlen(caret_text) + 1);
        const int n = caret_decode(bytes.data(), caret_text);
        g_sent.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(n));
    };
}


}  // namespace

namespace cli {

int screen_main(int argc, char** argv) {
    int rows = 24;
    bool wide = false;
    int level = LEVEL_VT200;
    const char* replies = nullptr;
    const char* input = nullptr;
    bool stdin_named = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--rows" && has_value) {
            char* end = nullptr;
            const long r = std::strtol(argv[++i], &end, 10);
            if (*end || r < 1 || r > MAX_SCREEN_ROWS) return usage_error("--rows takes 1 to 60");
            rows = static_cast<int>(r);
        } else if (a == "--cols" && has_value) {
            const std::string v = argv[++i];
            if (v != "80" && v != "132") return usage_error("--cols takes 80 or 132");
            wide = v == "132";
        } else if (a == "--level" && has_value) {
            const std::string v = argv[++i];
            if (v == "vt220")
                level = LEVEL_VT200;
            else if (v == "vt100")
                level = LEVEL_VT100;
            else if (v == "vt52")
                level = LEVEL_VT52;
            else
                return usage_error("--level takes vt220, vt100 or vt52");
        } else if (a == "--replies" && has_value) {
            replies = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error(("unknown option " + a).c_str());
        } else if (!input && !stdin_named) {
            // "-" is standard input, as it is without an INPUT.
            if (a == "-")
                stdin_named = true;
            else
                input = argv[i];
        } else {
            return usage_error("more than one input");
        }
    }

    std::FILE* f = stdin;
    if (input) {
        f = std::fopen(input, "rb");
        if (!f) {
            std::fprintf(stderr, "nrk screen: cannot open %s: %s\n", input, std::strerror(errno));
            return 2;
        }
    }

    // No window and no port: the terminal has no view, and its replies are
    // collected here.
    collect_replies();
    term_start(rows, wide, level);
    // Printing goes nowhere: the screen is what this tool shows.
    term_set_printer("/dev/null", "");
    std::uint8_t block[RECEIVE_CHUNK];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) term_input(nullptr, block, static_cast<int>(n));
    const bool read_ok = !std::ferror(f);
    if (f != stdin) std::fclose(f);
    if (!read_ok) {
        std::fprintf(stderr, "nrk screen: cannot read %s\n", input ? input : "standard input");
        return 2;
    }
    const std::string& sent = g_sent;

    for (int r = 0; r < term.screen_rows; ++r) std::printf("%s\n", screen_row_utf8(r).c_str());
    std::printf("cursor %d %d\n", term.cursor_row + 1, term.cursor_col + 1);

    if (replies) {
        std::FILE* f = std::fopen(replies, "wb");
        if (!f || std::fwrite(sent.data(), 1, sent.size(), f) != sent.size()) {
            std::fprintf(stderr, "nrk screen: cannot write %s\n", replies);
            if (f) std::fclose(f);
            return 2;
        }
        std::fclose(f);
    }
    return 0;
}

}  // namespace cli
