// nrk send / recv / kermit-get / kermit-finish: file transfers with no
// window, on a port the tool opens itself, through the same engines as the
// transfer dialogs.
//
//   nrk send --protocol P --port PORT [--text] FILE...
//   nrk recv --protocol P --port PORT [--text] [--dir DIR] [FILE]
//   nrk kermit-get --port PORT [--text] [--dir DIR] SPEC
//   nrk kermit-finish --port PORT
//
// Exit status: 0 completed, 1 failed, 2 aborted (Ctrl+C) or bad usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_progress.h"
#include "cli/transfer_line.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/events.h"
#include "platform/serial.h"
#include "xfer/kermit/kermit.h"
#include "xfer/xymodem/xymodem.h"
#include "xfer/zmodem/zmodem.h"

namespace cli {

namespace {

enum class Proto { xmodem, xmodem_crc, xmodem_1k, ymodem, ymodem_g, zmodem, kermit };

struct ProtoName {
    const char* name;
    Proto proto;
};

constexpr ProtoName PROTOCOLS[] = {
    {"xmodem", Proto::xmodem}, {"xmodem-crc", Proto::xmodem_crc}, {"xmodem-1k", Proto::xmodem_1k},
    {"ymodem", Proto::ymodem}, {"ymodem-g", Proto::ymodem_g},     {"zmodem", Proto::zmodem},
    {"kermit", Proto::kermit},
};

bool is_xmodem(Proto p) { return p == Proto::xmodem || p == Proto::xmodem_crc || p == Proto::xmodem_1k; }
bool is_ymodem(Proto p) { return p == Proto::ymodem || p == Proto::ymodem_g; }

enum class Verb { send, recv, get, finish };

const char* verb_name(Verb v) {
    switch (v) {
    case Verb::send: return "send";
    case Verb::recv: return "recv";
    case Verb::get: return "kermit-get";
    case Verb::finish: return "kermit-finish";
    }
    return "";
}

const char* synopsis(Verb v) {
    switch (v) {
    case Verb::send: return "nrk send --protocol P --port PORT [--text] FILE...";
    case Verb::recv: return "nrk recv --protocol P --port PORT [--text] [--dir DIR] [FILE]";
    case Verb::get: return "nrk kermit-get --port PORT [--text] [--dir DIR] SPEC";
    case Verb::finish: return "nrk kermit-finish --port PORT";
    }
    return "";
}

struct Options {
    std::optional<Proto> proto;
    std::string proto_name;
    std::string port;
    bool text = false;
    std::string dir;
    bool dir_given = false;
    LineSettings line;
    int block = 0;  // 0: the protocol's own
    bool finish = false;
    std::vector<std::string> args;
};

// Thrown with what was wrong in the command line.
struct Usage {
    std::string why;
};

int usage_error(Verb v, const std::string& why) {
    std::fprintf(stderr, "nrk %s: %s\nusage: %s\n(nrk --help tells more)\n", verb_name(v), why.c_str(), synopsis(v));
    return 2;
}

std::optional<int> parity_of(const std::string& s) {
    if (s == "none") return serial::NOPARITY;
    if (s == "even") return serial::EVENPARITY;
    if (s == "odd") return serial::ODDPARITY;
    if (s == "mark") return serial::MARKPARITY;
    if (s == "space") return serial::SPACEPARITY;
    return std::nullopt;
}

long number_of(const std::string& option, const std::string& s) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || n <= 0) throw Usage{option + " takes a positive number, not '" + s + "'"};
    return n;
}

Options parse(Verb v, int argc, char** argv) {
    Options o;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (options_end || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            if (a == "-") throw Usage{"'-' (standard input) is not a file here"};
            o.args.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        std::string value;
        bool inline_value = false;
        if (std::size_t eq = a.find('='); eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
            inline_value = true;
        }
        auto take = [&]() -> std::string {
            if (inline_value) return value;
            if (i + 1 >= argc) throw Usage{a + " needs a value"};
            return argv[++i];
        };
        auto flag = [&] {
            if (inline_value) throw Usage{a + " takes no value"};
        };
        if (a == "--protocol" && (v == Verb::send || v == Verb::recv)) {
            o.proto_name = take();
            for (const ProtoName& p : PROTOCOLS)
                if (o.proto_name == p.name) o.proto = p.proto;
            if (!o.proto)
                throw Usage{"unknown protocol '" + o.proto_name +
                            "' (xmodem, xmodem-crc, xmodem-1k, ymodem, ymodem-g, zmodem, kermit)"};
        } else if (a == "--port") {
            o.port = take();
            if (o.port.empty()) throw Usage{"--port needs a value"};
        } else if (a == "--text" && v != Verb::finish) {
            flag();
            o.text = true;
        } else if (a == "--dir" && (v == Verb::recv || v == Verb::get)) {
            o.dir = take();
            o.dir_given = true;
        } else if (a == "--baud") {
            o.line.baud = static_cast<std::uint32_t>(number_of(a, take()));
        } else if (a == "--parity") {
            const std::string p = take();
            auto parity = parity_of(p);
            if (!parity) throw Usage{"--parity takes none, even, odd, mark or space, not '" + p + "'"};
            o.line.parity = *parity;
        } else if (a == "--block" && v == Verb::send) {
            const std::string b = take();
            if (b != "128" && b != "1024") throw Usage{"--block takes 128 or 1024, not '" + b + "'"};
            o.block = std::atoi(b.c_str());
        } else if (a == "--finish" && (v == Verb::send || v == Verb::get)) {
            flag();
            o.finish = true;
        } else {
            throw Usage{"unknown option " + a};
        }
    }
    return o;
}

// Checks what the engines cannot be asked to do; warns about what they ignore.
void validate(Verb v, Options& o) {
    const char* name = verb_name(v);
    if (v == Verb::send || v == Verb::recv) {
        if (!o.proto) throw Usage{"which protocol? (--protocol P)"};
    } else {
        o.proto = Proto::kermit;
        o.proto_name = "kermit";
    }
    if (o.port.empty()) throw Usage{"which port? (--port PORT)"};
    const Proto p = *o.proto;
    if (o.line.parity != serial::NOPARITY && p != Proto::kermit)
        throw Usage{o.proto_name + " needs an 8-bit line: --parity is for kermit"};
    if (o.block && !is_xmodem(p) && !is_ymodem(p)) throw Usage{"--block is for sending with xmodem or ymodem"};
    if (o.finish && p != Proto::kermit) throw Usage{"--finish is for kermit"};
    if (o.text && p != Proto::kermit && !(p == Proto::zmodem && v == Verb::recv))
        std::fprintf(stderr, "nrk %s: --text has no effect with %s %s; the file goes as it is\n", name,
                     o.proto_name.c_str(), v == Verb::send ? "sending" : "receiving");
    if (o.dir_given) {
        if (o.dir.empty()) throw Usage{"--dir needs a value"};
        if (!dosfile::is_directory(o.dir)) throw Usage{"--dir " + o.dir + ": no such directory"};
    }
    switch (v) {
    case Verb::send:
        if (o.args.empty()) throw Usage{"no FILE to send"};
        if (is_xmodem(p) && o.args.size() > 1) throw Usage{o.proto_name + " sends one file; use ymodem, zmodem or kermit for several"};
        for (const std::string& f : o.args) {
            if (f.find('\n') != std::string::npos || f.find('\r') != std::string::npos)
                throw Usage{"a file name with a line break cannot be sent"};
            if (dosfile::is_directory(f)) throw Usage{f + ": a directory, not a file"};
            if (!dosfile::exists(f)) throw Usage{f + ": no such file"};
        }
        break;
    case Verb::recv:
        if (is_xmodem(p)) {
            if (o.args.size() != 1) throw Usage{o.proto_name + " receives into one FILE: name it"};
        } else if (!o.args.empty()) {
            throw Usage{o.proto_name + " takes the file names the sender gives: no FILE (use --dir DIR)"};
        }
        break;
    case Verb::get:
        if (o.args.size() != 1) throw Usage{"name one SPEC (the file or wildcard on the server)"};
        break;
    case Verb::finish:
        if (!o.args.empty()) throw Usage{"takes no FILE"};
        break;
    }
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd = dosfile::current_dir();
    if (!cwd.empty() && cwd.back() != '/') cwd += '/';
    return cwd + path;
}

// The files to send as the dialogs' "&Files >>" leaves them: a file-list temp
// file, one full path a line. Removed when the transfer is over.
class FileList {
public:
    explicit FileList(const std::vector<std::string>& files) {
        path_ = dosfile::temp_file_name("FL");
        if (path_.empty()) return;
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        for (const std::string& f : files) out << absolute(f) << "\n";
        if (!out) path_.clear();
    }
    ~FileList() {
        if (!path_.empty()) dosfile::remove(path_);
    }
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

xfer::KermitParams kermit_params(const Options& o) {
    xfer::KermitParams k;
    k.parity = o.line.parity;
    k.baud = o.line.baud;
    return k;
}

int run_engine(Verb v, const Options& o, xfer::Link& link, ConsoleProgress& progress) {
    const Proto p = *o.proto;
    const std::string dir = o.dir;
    if (v == Verb::get) {
        int mode = (o.text ? xfer::KERM_GET_TEXT : xfer::KERM_GET_BINARY) | (o.finish ? xfer::KERM_AND_FINISH : 0);
        return xfer::kerm_transaction(link, progress, mode, dir, o.args[0], false, kermit_params(o));
    }
    if (v == Verb::finish) return xfer::kerm_transaction(link, progress, xfer::KERM_FINISH, "", "", false, kermit_params(o));

    if (v == Verb::send) {
        if (is_xmodem(p)) {
            const int block = o.block ? o.block : (p == Proto::xmodem_1k ? 1024 : 128);
            // XMODEM sends no name: the file is the one the user gave, as in the dialog's field.
            progress.file(o.args[0], dosfile::file_size(o.args[0]).value_or(-1));
            return xfer::xmodem_send(link, progress, o.args[0], block);
        }
        FileList list(o.args);
        if (list.path().empty()) {
            progress.line("nrk send: cannot write the list of files in the temp folder");
            return xfer::XFER_FAILED;
        }
        switch (p) {
        case Proto::ymodem:
        case Proto::ymodem_g: return xfer::ymodem_send(link, progress, list.path(), true, o.block ? o.block : 1024);
        case Proto::zmodem: return xfer::zsend_files(link, progress, list.path(), true);
        case Proto::kermit: {
            int mode = (o.text ? xfer::KERM_SEND_TEXT : xfer::KERM_SEND_BINARY) | (o.finish ? xfer::KERM_AND_FINISH : 0);
            return xfer::kerm_transaction(link, progress, mode, "", list.path(), true, kermit_params(o));
        }
        default: break;
        }
        return xfer::XFER_FAILED;
    }

    switch (p) {
    case Proto::xmodem:
    case Proto::xmodem_crc:
    case Proto::xmodem_1k: {
        std::string path = o.args[0];
        if (!dir.empty() && !path.empty() && path[0] != '/') path = (dir.back() == '/' ? dir : dir + "/") + path;
        progress.file(path, -1);
        return xfer::xmodem_receive(link, progress, path, p == Proto::xmodem ? 0 : xfer::XMODEM_CRC);
    }
    case Proto::ymodem:
    case Proto::ymodem_g: return xfer::ymodem_receive(link, progress, dir, p == Proto::ymodem_g);
    case Proto::zmodem: return xfer::zreceive_files(link, progress, dir, o.text ? 1 : 0);
    case Proto::kermit:
        return xfer::kerm_transaction(link, progress, o.text ? xfer::KERM_RECEIVE_TEXT : xfer::KERM_RECEIVE_BINARY, dir,
                                      "", false, kermit_params(o));
    }
    return xfer::XFER_FAILED;
}

bool is_connection(const std::string& port) {
    return port.rfind("tcp:", 0) == 0 || port.rfind("telnet:", 0) == 0 || port.rfind("exec:", 0) == 0;
}

int transfer_main(Verb v, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: %s\n", synopsis(v));
            transfer_help(stdout);
            return 0;
        }
    }
    Options o;
    try {
        o = parse(v, argc, argv);
        validate(v, o);
    } catch (const Usage& u) {
        return usage_error(v, u.why);
    }

    console::catch_interrupts();
    std::string error;
    const int id = open_transfer_line(o.port, o.line, error);
    if (id < 0) {
        std::fprintf(stderr, "nrk %s: %s\n", verb_name(v), error.c_str());
        return 2;
    }

    ConsoleLink link(id, is_connection(o.port));
    const bool terminal = console::stderr_is_terminal();
    ConsoleProgress progress(stderr, v == Verb::send, terminal, terminal ? console::stderr_columns() : 80, ui::tick_ms);
    int result = xfer::XFER_ABORTED;
    if (link.abort_state() == xfer::ABORT_NONE) result = run_engine(v, o, link, progress);
    progress.finish();
    serial::close(id);

    if (result == xfer::XFER_COMPLETED) {
        progress.line(v == Verb::finish ? "Server finished" : "File Transfer Complete");
        return 0;
    }
    // A line that went away is a failed transfer; aborted is what the user did.
    if ((result == xfer::XFER_FAILED || link.line_lost()) && !link.interrupted()) {
        progress.line(v == Verb::finish ? "No answer from the server" : "File Transfer Failed!");
        return 1;
    }
    progress.line("File Transfer Aborted!");
    return 2;
}

}  // namespace

void transfer_help(std::FILE* out) {
    std::fputs(
        "\n"
        "transfers:\n"
        "  nrk send --protocol P --port PORT [--text] FILE...\n"
        "  nrk recv --protocol P --port PORT [--text] [--dir DIR] [FILE]\n"
        "  nrk kermit-get --port PORT [--text] [--dir DIR] SPEC\n"
        "  nrk kermit-finish --port PORT\n"
        "\n"
        "  P      xmodem (checksum), xmodem-crc, xmodem-1k (1024-byte blocks when\n"
        "         sending; receiving takes both), ymodem, ymodem-g, zmodem, kermit\n"
        "  PORT   a device (/dev/ttyUSB0, a pseudo-terminal), tcp:HOST:PORT,\n"
        "         telnet:HOST:PORT or exec:COMMAND\n"
        "  FILE   xmodem receives into the FILE named; the other protocols take the\n"
        "         names the sender gives, into DIR (default: here), in 8.3 upper\n"
        "         case, never over an existing file\n"
        "  SPEC   the file or wildcard the Kermit server is asked for\n"
        "\n"
        "  --text          text mode (kermit; zmodem receiving): line ends converted\n"
        "  --baud RATE     line rate of a device (default 115200)\n"
        "  --parity P      even, odd, mark or space: a 7-bit line (kermit only)\n"
        "  --block N       128 or 1024: block size when sending with xmodem or ymodem\n"
        "  --finish        kermit send or get: tell the server to finish afterwards\n"
        "\n"
        "  Progress goes to standard error. Ctrl+C aborts and tells the peer.\n"
        "  Exit status: 0 completed, 1 failed, 2 aborted or bad usage.\n",
        out);
}

int send_main(int argc, char** argv) { return transfer_main(Verb::send, argc, argv); }
int recv_main(int argc, char** argv) { return transfer_main(Verb::recv, argc, argv); }
int kermit_get_main(int argc, char** argv) { return transfer_main(Verb::get, argc, argv); }
int kermit_finish_main(int argc, char** argv) { return transfer_main(Verb::finish, argc, argv); }

}  // namespace cli
