// nrk send / recv / kermit-get / kermit-finish as a user runs them: the real
// binary on a pseudo-terminal, lrzsz or C-Kermit at the other end.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/transfer_peers.h"
#include "support/tempdir.h"

namespace {

using namespace nrktest;
using std::string;
using std::vector;

// A macro rather than a function, because GTEST_SKIP() returns from the function it stands in, and
// that has to be the test body itself. It can therefore be used only in a function returning void,
// ahead of any work that needs the tool.
#define REQUIRE_TOOL(tool) \
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed"

// ---------------------------------------------------------------- usage --

TEST(NrkTransferUsage, BadUsageEndsWithStatus2AndSaysWhy) {
    // Files and a directory that do exist, so that a case naming a.bin, b.bin or sub reaches the
    // complaint it is about and not one about a missing file.
    testsupport::TempDir t;
    t.write("a.bin", "a");
    t.write("b.bin", "b");
    std::filesystem::create_directory(t / "sub");
    struct Case {
        vector<string> args;
        string says;
    };
    // Each entry pairs the arguments with a piece of the message they must bring out. Where the
    // port is /dev/null the expected words are about another argument, so that mistake has to be
    // reported and not the port.
    const vector<Case> cases = {
        {{"send", "--protocol", "zmodem", "--port", "/dev/null"}, "no FILE to send"},
        {{"send", "--protocol", "zmodem", "a.bin"}, "which port?"},
        {{"send", "--port", "/dev/null", "a.bin"}, "which protocol?"},
        {{"send", "--protocol", "zmodem9", "--port", "/dev/null", "a.bin"}, "unknown protocol 'zmodem9'"},
        {{"send", "--protocol", "zmodem", "--port", "/dev/null", "a.bin", "missing.bin"}, "missing.bin: no such file"},
        {{"send", "--protocol", "kermit", "--port", "/dev/null", "sub"}, "sub: a directory, not a file"},
        {{"send", "--protocol", "xmodem", "--port", "/dev/null", "a.bin", "b.bin"}, "xmodem sends one file"},
        {{"send", "--protocol", "xmodem-1k", "--port", "/dev/null", "--block", "512", "a.bin"}, "--block takes 128 or 1024"},
        {{"send", "--protocol", "zmodem", "--port", "/dev/null", "--parity", "even", "a.bin"}, "needs an 8-bit line"},
        {{"send", "--protocol", "kermit", "--port", "/dev/null", "--colour", "a.bin"}, "unknown option --colour"},
        {{"recv", "--protocol", "xmodem-crc", "--port", "/dev/null"}, "receives into one FILE"},
        {{"recv", "--protocol", "ymodem", "--port", "/dev/null", "x.bin"}, "no FILE (use --dir DIR)"},
        {{"recv", "--protocol", "zmodem", "--port", "/dev/null", "--dir", "nowhere"}, "--dir nowhere: no such directory"},
        {{"recv", "--protocol", "kermit", "--port", "/dev/null", "--baud", "fast"}, "--baud takes a positive number"},
        {{"recv", "--protocol", "kermit", "--port"}, "--port needs a value"},
        {{"kermit-get", "--port", "/dev/null"}, "name one SPEC"},
        {{"kermit-finish", "--port", "/dev/null", "extra"}, "takes no FILE"},
        // Ports that cannot be opened.
        {{"recv", "--protocol", "zmodem", "--port", t / "no/such/tty"}, "no such device"},
        {{"recv", "--protocol", "zmodem", "--port", t / "a.bin"}, "a.bin: not a serial device or terminal"},
        {{"send", "--protocol", "kermit", "--port", "tcp:127.0.0.1:1", "a.bin"}, "no connection"},
        {{"send", "--protocol", "zmodem", "--port", "exec:", "a.bin"}, "no program to run"},
    };
    for (const Case& c : cases) {
        string line;
        for (const string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        // Run in the temporary directory, where the relative names a.bin and sub resolve. A run
        // that waits for a peer after all is killed after 10 seconds and gives -1, which fails the
        // check for 2.
        Ran r = run_nrk(c.args, t.path(), t / "log", 10000);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(c.says), string::npos) << r.out;
        // "File Transfer" begins the closing messages the other tests look for (Complete, Failed!,
        // Aborted!), so one search rules out all three.
        EXPECT_EQ(r.out.find("File Transfer"), string::npos) << "no transfer may start: " << r.out;
    }
}

TEST(NrkTransferUsage, HelpShowsTheTransferForms) {
    testsupport::TempDir t;
    Ran r = run_nrk({"--help"}, t.path(), t / "log");
    EXPECT_EQ(r.status, 0);
    for (const char* form : {"nrk send --protocol P --port PORT [--text] FILE...",
                             "nrk recv --protocol P --port PORT [--text] [--dir DIR] [FILE]",
                             "nrk kermit-get --port PORT", "nrk kermit-finish --port PORT",
                             "xmodem-1k", "ymodem-g", "zmodem", "kermit", "exec:COMMAND"})
        EXPECT_NE(r.out.find(form), string::npos) << form;
}

// ---------------------------------------------------------------- lrzsz --

// A file that crossed with XMODEM: the data, then padding to a whole block.
void expect_padded(const string& got, const string& sent) {
    // Has to hold before the rest: the sizes are unsigned, so with a shorter `got` the difference
    // below would wrap round to a huge number. A failed ASSERT leaves just this helper; the
    // calling test goes on.
    ASSERT_GE(got.size(), sent.size());
    EXPECT_EQ(got.substr(0, sent.size()), sent);
    EXPECT_EQ(got.size() % 128, 0u);
    // Less than one 1024-byte block of padding. For the 1025 bytes sent here, 128-byte blocks give
    // 9 * 128 = 1152, that is 127 of padding; 1024-byte blocks give 2048, that is 1023, the most
    // this check lets through.
    EXPECT_LT(got.size() - sent.size(), 1024u);
    const string pad = got.substr(sent.size());
    // Compared with its own first byte, so the check does not depend on which byte the sender pads
    // with.
    if (!pad.empty()) {
        EXPECT_EQ(pad, string(pad.size(), pad[0])) << "padding is one byte repeated";
    }
}

// Each protocol, each direction, against its lrzsz program.
TEST(NrkLrzsz, EveryProtocolBothDirections) {
    REQUIRE_TOOL("socat");
    REQUIRE_TOOL("sz");
    struct Case {
        string protocol;
        bool nrk_sends;
        string peer;  // the lrzsz command; FILES stands for the files it sends
        bool cwd_is_dir = false;  // nrk receives into its current directory (no --dir)
        bool via_exec = false;    // the port given as exec:COMMAND
    };
    // `nrk_sends` true means the peer is the receiver. An xmodem receiver is given the name OUT to
    // store under, while rb and rz take the names from the line.
    const vector<Case> cases = {
        {"xmodem", true, "rx OUT"},
        {"xmodem-crc", true, "rx -c OUT"},
        {"xmodem-1k", true, "rx -c OUT"},
        {"xmodem", false, "sx FILES"},
        {"xmodem-crc", false, "sx FILES"},
        {"xmodem-1k", false, "sx -k FILES"},
        {"ymodem", true, "rb"},
        {"ymodem", false, "sb FILES", true},
        {"ymodem-g", false, "sb -k FILES"},
        {"zmodem", true, "rz"},
        {"zmodem", false, "sz FILES"},
        {"zmodem", false, "sz FILES", false, true},
    };
    // Names that are already 8.3 arrive upper-cased; a long one is cut to 8.3.
    struct File {
        string name, arrives_as, data;
    };
    // The peers take their time (rx waits a second after the end, rb two
    // between files): every case runs at once, then each is checked.
    struct Running {
        // Points into `cases`, which is declared before `runs` and not changed, so it stays valid.
        // Members are destroyed in reverse order: nrk first, then its peer, and the directory both
        // work in last.
        const Case* c;
        std::unique_ptr<testsupport::TempDir> t;
        vector<File> files;
        std::unique_ptr<SocketPeer> peer;
        std::unique_ptr<Nrk> nrk;
    };
    vector<Running> runs;
    for (const Case& c : cases) {
        // rfind with position 0 is a test for a prefix: true for xmodem, xmodem-crc and xmodem-1k,
        // false for ymodem and zmodem.
        const bool xmodem = c.protocol.rfind("xmodem", 0) == 0;
        Running run{&c, std::make_unique<testsupport::TempDir>(), {}, nullptr, nullptr};
        const testsupport::TempDir& t = *run.t;
        std::filesystem::create_directories(t / "src");
        std::filesystem::create_directories(t / "dst");
        vector<File>& files = run.files;
        // 1025 is one byte more than eight 128-byte blocks or one 1024-byte block, so a last block
        // holding a single byte of data is always needed.
        files.push_back({"first.bin", "FIRST.BIN", noise(1025, 1)});
        if (!xmodem) {
            // The name is cut on both sides of the dot: "longername" to its first eight letters,
            // "data" to three. At 70000 bytes the file also takes many blocks.
            files.push_back({"longername.data", "LONGERNA.DAT", noise(70000, 2)});
            // The smallest file with any data, and a name without an extension, which must arrive
            // without a dot.
            files.push_back({"one", "ONE", noise(1, 3)});
            if (c.protocol == "zmodem") files.push_back({"empty.txt", "EMPTY.TXT", ""});
        }
        string list;
        vector<string> paths;
        for (const File& f : files) {
            spill(t / ("src/" + f.name), f.data);
            // Relative to dst, where the peer runs. Each name is added with a space before it, so
            // the first space is dropped when the list goes into the command.
            list += " ../src/" + f.name;
            paths.push_back(t / ("src/" + f.name));
        }
        string command = c.peer;
        // 5 is the length of "FILES": "sx -k FILES" becomes "sx -k ../src/first.bin". Commands for
        // a receiving peer do not contain the word and stay as they are.
        if (auto at = command.find("FILES"); at != string::npos) command.replace(at, 5, list.substr(1));
        const string peer_cwd = t / "dst";

        vector<string> args = {c.nrk_sends ? "send" : "recv", "--protocol", c.protocol, "--port"};
        // Here nrk starts the peer itself through the port, so run.peer stays null and the
        // checking loop has to test it before waiting.
        if (c.via_exec) {
            // The program behind socat on the pseudo-terminal that the port
            // opens; what either prints for a person must not reach the line.
            spill(t / "exec.sh", "cd " + quote(peer_cwd) + " && exec socat STDIO,raw,echo=0 SYSTEM:" +
                                     quote("timeout 60 " + command + " 2>/dev/null") + " 2>/dev/null\n");
            args.push_back("exec:sh " + (t / "exec.sh"));
        } else {
            // Made before nrk is started: the constructor waits up to 5 seconds for socat to
            // create the terminal's link, and nrk needs that name as its port.
            run.peer = std::make_unique<SocketPeer>(command, peer_cwd, t.path());
            ASSERT_TRUE(run.peer->ok());
            args.push_back(run.peer->tty());
        }
        string nrk_cwd = t.path();
        if (c.nrk_sends) {
            args.insert(args.end(), paths.begin(), paths.end());
        } else if (xmodem) {
            // XMODEM carries no file name, so the name to store under is given on the command
            // line.
            args.insert(args.end(), {"--dir", t / "dst", "got.bin"});
        } else if (c.cwd_is_dir) {
            // Without --dir the files must land in the current directory. That is dst again, so
            // the checks below look in the same place for each case.
            nrk_cwd = t / "dst";
        } else {
            args.insert(args.end(), {"--dir", t / "dst"});
        }
        run.nrk = std::make_unique<Nrk>(args, nrk_cwd, t / "nrk.log");
        // The move empties `run`, so `files` and run.peer must not be used after this. The
        // directory is held by pointer and does not move with it.
        runs.push_back(std::move(run));
    }

    for (Running& run : runs) {
        const Case& c = *run.c;
        const testsupport::TempDir& t = *run.t;
        const bool xmodem = c.protocol.rfind("xmodem", 0) == 0;
        SCOPED_TRACE(c.protocol + (c.nrk_sends ? " nrk -> " : " nrk <- ") + c.peer + (c.via_exec ? " over exec:" : ""));
        // The processes have been running since the first loop, so waiting for them in turn takes
        // about as long as the slowest, not the sum of all.
        const int status = run.nrk->wait();
        const string out = run.nrk->output();
        // A receiving peer may still be finishing its file when nrk has ended, so its end is
        // awaited before dst is read.
        if (run.peer) run.peer->wait(15000);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("File Transfer Complete"), string::npos) << out;

        for (const File& f : run.files) {
            SCOPED_TRACE(f.name);
            if (xmodem) {
                expect_padded(slurp(c.nrk_sends ? find_file(t / "dst", "OUT") : t / "dst/got.bin"), f.data);
                continue;
            }
            // lrzsz stores names as it likes; ours are the program's own.
            const string got = c.nrk_sends ? find_file(t / "dst", f.name) : t / ("dst/" + f.arrives_as);
            // find_file gives "" when nothing matches, and no file exists under an empty name, so
            // a missing file stops the test here in both directions.
            ASSERT_TRUE(std::filesystem::exists(got)) << out;
            // Compared inside EXPECT_TRUE, so a failure does not print up to 70000 bytes of binary
            // data.
            EXPECT_TRUE(slurp(got) == f.data) << "content differs";
            // The plain progress lines name each file and its size.
            if (!c.nrk_sends) {
                string line = "receiving " + f.arrives_as;
                // For example "receiving LONGERNA.DAT, 70000 bytes". For the empty file just the
                // part with the name is looked for.
                if (!f.data.empty()) line += ", " + std::to_string(f.data.size()) + " bytes";
                EXPECT_NE(out.find(line), string::npos) << out;
            }
        }
    }
}

// --------------------------------------------------------------- Kermit --

TEST(NrkKermit, CKermitBothDirectionsTextAndSevenBitLines) {
    REQUIRE_TOOL("socat");
    REQUIRE_TOOL("kermit");
    // Noise has bytes of every value, about half of them with the eighth bit set. The check on the
    // 7-bit cases below counts on that share.
    const string binary = noise(70000, 7);
    const string lf_text = "first line\nsecond line\n\nlast line\n";
    const string crlf_text = "first line\r\nsecond line\r\n\r\nlast line\r\n";
    struct Case {
        string what;
        bool nrk_sends;
        bool text;       // nrk --text
        bool seven_bit;  // --parity even, and C-Kermit's parity even
        string sent, arrives;
    };
    const vector<Case> cases = {
        {"binary to C-Kermit", true, false, false, binary, binary},
        {"binary from C-Kermit", false, false, false, binary, binary},
        {"text to C-Kermit: LF lines go as CR LF", true, true, false, lf_text, crlf_text},
        {"text from C-Kermit: CR LF lines are stored with LF", false, true, false, crlf_text, lf_text},
        {"7 bits, even parity, to C-Kermit", true, false, true, binary, binary},
        {"7 bits, even parity, from C-Kermit", false, false, true, binary, binary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir t;
        std::filesystem::create_directories(t / "src");
        std::filesystem::create_directories(t / "dst");
        spill(t / "src/data.bin", c.sent);
        // With attributes off and the file type binary, C-Kermit stores and
        // sends the bytes of the line as they are: what crossed is what
        // --text made of it.
        string commands = c.text ? "set attributes off, set file type binary, " : "";
        // Both ends must use the same parity, so C-Kermit is told here and nrk gets --parity even
        // below. The commands then read "set parity even, receive", for example.
        if (c.seven_bit) commands += "set parity even, ";
        commands += c.nrk_sends ? "receive" : "send data.bin";
        // The peer runs in the directory it stores into or sends from, so "send data.bin" needs no
        // path and nothing it receives lands beside the source.
        KermitPeer peer(commands, t / (c.nrk_sends ? "dst" : "src"), t.path());
        ASSERT_TRUE(peer.ok());
        vector<string> args = {c.nrk_sends ? "send" : "recv", "--protocol", "kermit", "--port", peer.tty()};
        if (c.text) args.push_back("--text");
        if (c.seven_bit) args.insert(args.end(), {"--parity", "even"});
        if (c.nrk_sends)
            args.push_back(t / "src/data.bin");
        else
            args.insert(args.end(), {"--dir", t / "dst"});
        Ran r = run_nrk(args, t.path(), t / "nrk.log");
        EXPECT_EQ(r.status, 0) << r.out;
        // Also makes sure C-Kermit has ended, and so has closed its file, before dst is read.
        EXPECT_EQ(peer.wait(15000), 0);
        // Looked up in any letter case, since the receiver is nrk in some cases and C-Kermit in
        // others, and the two need not store the name alike.
        const string got = find_file(t / "dst", "data.bin");
        ASSERT_FALSE(got.empty()) << r.out;
        EXPECT_TRUE(slurp(got) == c.arrives) << "content differs";
        if (c.seven_bit) {
            // Every byte nrk sent has an even number of one bits, and half the
            // data bytes (those with the eighth bit) travel behind an "&".
            const string ours = peer.to_peer();
            // Collects the positions of the bytes with an odd count of one bits, so that a failure
            // shows where on the line they were.
            string odd;
            for (std::size_t i = 0; i < ours.size(); ++i)
                if (std::popcount(static_cast<unsigned char>(ours[i])) % 2) odd += std::to_string(i) + " ";
            EXPECT_EQ(odd, "") << "bytes of odd parity, of " << ours.size();
            // The data packets go the way the file goes: towards the peer when nrk sends, from it
            // when nrk receives.
            const string data_wire = c.nrk_sends ? peer.to_peer() : peer.from_peer();
            // The top bit is the parity bit and is masked off. "&" is 0x26 with three one bits, so
            // under even parity it crosses as 0xA6 and a plain comparison would miss it.
            const auto prefixes = std::count_if(data_wire.begin(), data_wire.end(), [](char b) { return (b & 0x7F) == '&'; });
            // Of 70000 bytes about 35000 have the eighth bit set and need a prefix. The limit is
            // 17500, half of that, which leaves room for chance but still fails if the bytes went
            // without prefixes.
            EXPECT_GT(prefixes, static_cast<long>(c.sent.size() / 4));
        }
    }
}

TEST(NrkKermit, GetAndFinishAgainstACKermitServer) {
    REQUIRE_TOOL("socat");
    REQUIRE_TOOL("kermit");
    testsupport::TempDir t;
    std::filesystem::create_directories(t / "srv");
    std::filesystem::create_directories(t / "dst");
    spill(t / "srv/alpha.txt", "alpha\n");
    spill(t / "srv/beta.txt", noise(3000, 9));
    spill(t / "srv/gamma.bin", "not asked for");
    // One server answers the three runs of nrk below, in that order. It has to outlast the failed
    // get, since the finish must still find it serving.
    KermitPeer server("server", t / "srv", t.path());
    ASSERT_TRUE(server.ok());

    // The pattern is quoted on its way through the shell, so it reaches nrk as "*.txt" and the
    // server is the one to match it: alpha and beta are sent, gamma.bin is not.
    Ran got = run_nrk({"kermit-get", "--port", server.tty(), "--dir", t / "dst", "*.txt"}, t.path(), t / "get.log");
    EXPECT_EQ(got.status, 0) << got.out;
    EXPECT_EQ(slurp(t / "dst/ALPHA.TXT"), "alpha\n");
    EXPECT_TRUE(slurp(t / "dst/BETA.TXT") == noise(3000, 9));
    EXPECT_FALSE(std::filesystem::exists(t / "dst/GAMMA.BIN"));

    // A file the server does not have: the server says so, the get fails.
    Ran none = run_nrk({"kermit-get", "--port", server.tty(), "--dir", t / "dst", "nosuch.*"}, t.path(), t / "none.log");
    // 1 stands for a transfer that failed, apart from the 2 that bad usage and an interrupt give.
    EXPECT_EQ(none.status, 1) << none.out;
    EXPECT_NE(none.out.find("File Transfer Failed!"), string::npos) << none.out;

    Ran fin = run_nrk({"kermit-finish", "--port", server.tty()}, t.path(), t / "finish.log");
    EXPECT_EQ(fin.status, 0) << fin.out;
    // The server has left server mode and ends (its commands end in quit);
    // its status tells of its last transfer, the one that failed.
    EXPECT_GE(server.wait(10000), 0) << "C-Kermit still serving";
}

// ------------------------------------------------------------- Ctrl+C --

// SIGINT while the file is on its way: nrk ends with status 2 and the peer
// has been told (CAN for X/Y/ZMODEM, an error packet for Kermit).
TEST(NrkInterrupt, CtrlCEndsWithStatus2AndThePeerIsTold) {
    REQUIRE_TOOL("socat");
    REQUIRE_TOOL("sz");
    REQUIRE_TOOL("kermit");
    struct Case {
        string protocol;
        bool nrk_sends;
        string peer;          // an lrzsz command, or "kermit: COMMANDS"
        std::size_t size;
        string told;          // in what nrk sent after the interrupt
    };
    // Four CAN bytes (0x18) in a row, as the peer must have received them.
    const string cans = "\x18\x18\x18\x18";
    // The sizes keep a transfer going long enough to be interrupted; the zmodem cases get 24 MiB,
    // the others 4 MiB. In "EAborted by User" the E is the type letter of a Kermit error packet
    // and the rest is its text.
    const vector<Case> cases = {
        {"xmodem-1k", true, "rx -c OUT", 4 << 20, cans},
        {"xmodem-crc", false, "sx -k FILE", 4 << 20, cans},
        {"ymodem", true, "rb", 4 << 20, cans},
        {"ymodem", false, "sb -k FILE", 4 << 20, cans},
        {"zmodem", true, "rz", 24 << 20, cans},
        {"zmodem", false, "sz FILE", 24 << 20, cans},
        {"kermit", true, "kermit: receive", 4 << 20, "EAborted by User"},
        {"kermit", false, "kermit: send data.bin", 4 << 20, "EAborted by User"},
    };
    for (const Case& c : cases) {
        const bool kermit = c.peer.rfind("kermit:", 0) == 0;
        SCOPED_TRACE(c.protocol + (c.nrk_sends ? " nrk -> " : " nrk <- ") + c.peer);
        testsupport::TempDir t;
        std::filesystem::create_directories(t / "src");
        std::filesystem::create_directories(t / "dst");
        const string data = noise(c.size, 11);
        spill(t / "src/data.bin", data);
        // Whichever side receives, its file is in dst, so one directory serves for seeing that
        // data has arrived and for the size check at the end.
        const string receiver_dir = t / "dst";
        const string peer_dir = t / (c.nrk_sends ? "dst" : "src");

        // Just one of the two is set. Both are declared after the directory and before nrk, so on
        // an early return nrk goes first, then the peer, then the directory.
        std::unique_ptr<SocketPeer> lrzsz;
        std::unique_ptr<KermitPeer> ck;
        string tty;
        if (kermit) {
            // Drops the eight characters of "kermit: " and leaves the C-Kermit commands.
            ck = std::make_unique<KermitPeer>(c.peer.substr(8), peer_dir, t.path());
            ASSERT_TRUE(ck->ok());
            tty = ck->tty();
        } else {
            string command = c.peer;
            if (auto at = command.find("FILE"); at != string::npos) command.replace(at, 4, "data.bin");
            lrzsz = std::make_unique<SocketPeer>(command, peer_dir, t.path());
            ASSERT_TRUE(lrzsz->ok());
            tty = lrzsz->tty();
        }
        vector<string> args = {c.nrk_sends ? "send" : "recv", "--protocol", c.protocol, "--port", tty};
        if (c.nrk_sends)
            args.push_back(t / "src/data.bin");
        else if (c.protocol.rfind("xmodem", 0) == 0)
            args.insert(args.end(), {"--dir", receiver_dir, "got.bin"});
        else
            args.insert(args.end(), {"--dir", receiver_dir});
        Nrk nrk(args, t.path(), t / "nrk.log");
        // Interrupted once the receiving side has written some of the file.
        ASSERT_TRUE(wait_for([&] { return largest_file(receiver_dir) > 0; }, 20000)) << nrk.output();
        // The shell that starts nrk replaces itself with it by exec, so the signal goes to nrk and
        // not to a shell waiting for it.
        nrk.interrupt();
        // Bad usage gives 2 as well; the message checked next is what tells an interrupted
        // transfer from it.
        EXPECT_EQ(nrk.wait(20000), 2) << nrk.output();
        EXPECT_NE(nrk.output().find("File Transfer Aborted!"), string::npos) << nrk.output();
        // The bytes are read from socat's dump, so the peer is given time to end first and the
        // dump holds what nrk sent last.
        if (lrzsz) lrzsz->wait(15000);
        if (ck) ck->wait(15000);
        const string wire = kermit ? ck->to_peer() : lrzsz->to_peer();
        EXPECT_NE(wire.find(c.told), string::npos) << "the peer was not told";
        // Whatever the receiver kept is not the whole file.
        EXPECT_LT(largest_file(receiver_dir), data.size());
    }
}

// --------------------------------------------------------------- names --

// A name from the line never leaves the download directory.
TEST(NrkNames, ANameWithDirectoriesLandsInsideTheDirectory) {
    REQUIRE_TOOL("socat");
    REQUIRE_TOOL("sz");
    REQUIRE_TOOL("kermit");
    struct Case {
        string protocol;
        string peer;  // sends ../../etc/passwd from t/a/b
    };
    // With -f the lrzsz programs send the name with its directories. For C-Kermit the first name
    // is the file to read and the second the name to send, which "literal" keeps from being
    // converted.
    const vector<Case> cases = {
        {"zmodem", "sz -f ../../etc/passwd"},
        {"ymodem", "sb -f ../../etc/passwd"},
        {"kermit", "kermit: set file names literal, send ../../etc/passwd ../../etc/passwd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        const bool kermit = c.peer.rfind("kermit:", 0) == 0;
        testsupport::TempDir t;
        std::filesystem::create_directories(t / "a/b");
        std::filesystem::create_directories(t / "etc");
        // Deep enough that the name followed from here stays inside the temporary directory:
        // dst/../../etc/passwd would be down/etc/passwd, where the search below would find it.
        std::filesystem::create_directories(t / "down/load/dst");
        spill(t / "etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
        std::unique_ptr<SocketPeer> lrzsz;
        std::unique_ptr<KermitPeer> ck;
        string tty;
        if (kermit) {
            ck = std::make_unique<KermitPeer>(c.peer.substr(8), t / "a/b", t.path());
            tty = ck->tty();
        } else {
            lrzsz = std::make_unique<SocketPeer>(c.peer, t / "a/b", t.path());
            tty = lrzsz->tty();
        }
        // The current directory is dst as well, so a name taken relative to it, and not to --dir,
        // would also end up within the tree that is searched.
        Ran r = run_nrk({"recv", "--protocol", c.protocol, "--port", tty, "--dir", t / "down/load/dst"},
                        t / "down/load/dst", t / "nrk.log");
        EXPECT_EQ(r.status, 0) << r.out;
        const string from_peer = kermit ? ck->from_peer() : lrzsz->from_peer();
        // Without this the test would prove nothing: a peer that strips the directories itself
        // would pass the checks that follow.
        EXPECT_NE(from_peer.find("../../etc/passwd"), string::npos) << "the peer sent the name with its directories";
        EXPECT_EQ(slurp(t / "down/load/dst/PASSWD"), "root:x:0:0:root:/root:/bin/sh\n");
        // Nothing else anywhere: the only files named passwd are the source and the copy.
        int found = 0;
        for (auto& e : std::filesystem::recursive_directory_iterator(t.path()))
            if (e.path().filename() == "passwd" || e.path().filename() == "PASSWD") ++found;
        EXPECT_EQ(found, 2);
        // Counts entries of any name and kind, so a directory made from part of the name, or a
        // second file, fails here even if it is not called passwd.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t / "down/load/dst"), {}), 1);
    }
}

// A file of that name already there is kept; the new one takes a free name.
TEST(NrkNames, AnExistingFileIsKeptAndTheNewOneTakesAFreeName) {
    REQUIRE_TOOL("socat");
    REQUIRE_TOOL("sz");
    REQUIRE_TOOL("kermit");
    struct Case {
        string protocol;
        string peer;
        string asked;  // the question nrk answered No, if the protocol asks one
    };
    const vector<Case> cases = {
        {"zmodem", "sz data.bin", "OK to Overwrite Existing File? No"},
        {"ymodem", "sb data.bin", ""},
        {"kermit", "kermit: send data.bin", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        const bool kermit = c.peer.rfind("kermit:", 0) == 0;
        testsupport::TempDir t;
        std::filesystem::create_directories(t / "src");
        std::filesystem::create_directories(t / "dst");
        spill(t / "src/data.bin", noise(5000, 5));
        // The first two names to try are taken, so the new file must go on to DATA.B~2. The number
        // replaces the end of the extension, which keeps the name within 8.3.
        spill(t / "dst/DATA.BIN", "kept\n");
        spill(t / "dst/DATA.B~1", "kept too\n");
        std::unique_ptr<SocketPeer> lrzsz;
        std::unique_ptr<KermitPeer> ck;
        string tty;
        if (kermit) {
            ck = std::make_unique<KermitPeer>(c.peer.substr(8), t / "src", t.path());
            tty = ck->tty();
        } else {
            lrzsz = std::make_unique<SocketPeer>(c.peer, t / "src", t.path());
            tty = lrzsz->tty();
        }
        Ran r = run_nrk({"recv", "--protocol", c.protocol, "--port", tty, "--dir", t / "dst"}, t.path(), t / "nrk.log");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(slurp(t / "dst/DATA.BIN"), "kept\n");
        EXPECT_EQ(slurp(t / "dst/DATA.B~1"), "kept too\n");
        EXPECT_TRUE(slurp(t / "dst/DATA.B~2") == noise(5000, 5)) << r.out;
        // The ymodem and kermit cases expect no question, so for them the output is not searched.
        if (!c.asked.empty()) {
            EXPECT_NE(r.out.find(c.asked), string::npos) << r.out;
        }
    }
}

// ------------------------------------------------------------ progress --

// Standard error on a terminal: one line, redrawn in place, with the file,
// the bytes, the percentage and the rate, never wider than the terminal.
TEST(NrkProgress, OnATerminalOneLineIsRedrawnInPlace) {
    REQUIRE_TOOL("socat");
    REQUIRE_TOOL("sz");
    testsupport::TempDir t;
    std::filesystem::create_directories(t / "src");
    std::filesystem::create_directories(t / "dst");
    spill(t / "src/a_rather_long_file_name.bin", noise(300000, 4));
    SocketPeer peer("sz a_rather_long_file_name.bin", t / "src", t.path());
    ASSERT_TRUE(peer.ok());

    // A second terminal, for nrk's output alone; the transfer itself runs over peer.tty(). The Nrk
    // class cannot be used here because it sends the output to a log file.
    int master = -1, slave = -1;
    winsize ws{};
    // The size is set as the terminal is made, before the fork, so nrk finds 60 columns from its
    // first drawing on.
    ws.ws_col = 60;
    ws.ws_row = 24;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        // Standard input is not the terminal, so that only the two output streams are on it.
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::close(master);
        ::execl(nrk_path().c_str(), "nrk", "recv", "--protocol", "zmodem", "--port", peer.tty().c_str(), "--dir",
                (t / "dst").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    // The parent has closed its own copy of the slave by now. With that still open, the reads
    // below would not fail when nrk ends, and the loop would sit out the 30 seconds of poll.
    string screen;
    // Reads while nrk runs, since a terminal nobody reads fills up and would block nrk in the
    // middle of its transfer.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) break;
        char buf[4096];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once nrk has closed the terminal
        screen.append(buf, static_cast<std::size_t>(n));
    }
    ::close(master);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // A failed exec shows up here too, as status 127.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << screen;

    EXPECT_EQ(screen.find("receiving "), string::npos) << "no plain lines on a terminal";
    EXPECT_NE(screen.find("300000/300000 bytes 100%"), string::npos) << screen;
    EXPECT_NE(screen.find("/s"), string::npos) << "a rate";
    // The sequence that erases to the end of the line, without which a shorter drawing would leave
    // the tail of a longer one standing.
    EXPECT_NE(screen.find("\x1b[K"), string::npos);
    // Each drawing starts at the line's beginning and fits in 60 columns.
    int drawings = 0;
    std::size_t at = 0;
    while ((at = screen.find('\r', at)) != string::npos) {
        // A drawing is the text from one '\r' to the next '\r', escape or newline. The terminal
        // turns "\n" into "\r\n", so the '\r' of a line's end gives an empty drawing, which passes
        // the width check and is not counted.
        const std::size_t end = screen.find_first_of("\r\x1b\n", at + 1);
        const string drawn = screen.substr(at + 1, end == string::npos ? string::npos : end - at - 1);
        // Less than 60, not equal to it: a character in the last column can make a terminal wrap,
        // and the next '\r' would then return to the wrong line.
        EXPECT_LT(drawn.size(), 60u) << drawn;
        if (drawn.find("bytes") != string::npos) {
            ++drawings;
            EXPECT_NE(drawn.find("A_RATHER.BIN"), string::npos) << drawn;
        }
        // Steps past this '\r'; otherwise the search would find the same one again without end.
        ++at;
    }
    // At least two, since a single drawing would not show that the line is redrawn.
    EXPECT_GE(drawings, 2);
    EXPECT_NE(screen.find("File Transfer Complete"), string::npos);
    EXPECT_TRUE(slurp(t / "dst/A_RATHER.BIN") == noise(300000, 4));
}

}  // namespace
