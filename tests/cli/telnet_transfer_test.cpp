// ZMODEM through a telnet: port. A small telnet server of the test's own
// stands between nrk and lrzsz: it runs sz or rz on a socket pair, doubles
// every 0xFF that program sends, undoes the doubling in what nrk sends, and
// takes part in option negotiation as a plain binary-capable server would.
// Files full of 0xFF (and of byte pairs that look like telnet commands) must
// cross unchanged both ways.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/transfer_peers.h"
#include "support/tempdir.h"

// Starts one telnet relay and one nrk process for each of four transfers, lets them run side by
// side, then waits for each pair and compares the files and the bytes on the wire. A relay listens
// before its constructor returns, so nrk can be given the port at once; a thread then accepts the
// connection, starts the peer program and moves bytes through one queue for each direction. That
// thread alone touches the queues and the option tables. The test thread reads the wire copies
// under a mutex and the results as atomics, after wait() has joined the relay.
extern char** environ;

namespace {

using namespace nrktest;
using std::string;
using std::vector;

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in
// the test body.
#define REQUIRE_TOOL(tool) \
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed"

// WILL, WONT, DO and DONT are 251 to 254, so take() can pick out all four with one comparison once
// IAC, 255, has been dealt with.
constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, NOP = 241;
constexpr unsigned char OPT_BINARY = 0, OPT_SGA = 3;

// One connection on a local port: the program `command` runs in `cwd` on a
// socket pair, and everything between it and the connection goes through
// the telnet rules of a server that offers binary mode and suppress-go-ahead
// and refuses every other option.
class TelnetRelay {
public:
    // If the socket cannot be bound or listened on, this returns early with port_ still 0 and no
    // thread started; callers must look at ok().
    TelnetRelay(const string& command, const string& cwd, const string& scratch) : scratch_(scratch) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port is left at zero, so the kernel picks a free one and getsockname reads it back.
        // Relays in the same test cannot collide.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 1) != 0) return;
        socklen_t len = sizeof a;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The script must exist before the thread that runs it. The cd makes received files land
        // in cwd, and timeout ends a stuck program after 60 s, ahead of the relay's own 90 s.
        spill(scratch + "/peer.sh", "cd " + quote(cwd) + " && exec timeout 60 " + command + "\n");
        thread_ = std::thread([this] { run(); });
    }
    // The thread uses listen_fd_, so it is joined before the descriptor is closed. stop_ is looked
    // at in the relay loop only, not while the thread waits for a connection.
    ~TelnetRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listen_fd_ >= 0) ::close(listen_fd_);
    }
    bool ok() const { return port_ != 0; }
    string address() const { return "telnet:127.0.0.1:" + std::to_string(port_); }
    // Waits for the connection and the program to end.
    void wait() {
        // After this join the thread is no longer joinable, so the destructor does not join it
        // again.
        if (thread_.joinable()) thread_.join();
    }
    // The bytes as they crossed the connection, commands and doubling included.
    string from_nrk() const {
        // Returns a copy made under the lock, since run() may be appending at the same time.
        std::lock_guard<std::mutex> l(m_);
        return from_nrk_;
    }
    string to_nrk() const {
        std::lock_guard<std::mutex> l(m_);
        return to_nrk_;
    }
    // Both ends agreed to binary both ways before the program's first byte
    // went out.
    bool binary_before_data() const { return binary_before_data_; }
    // Stays at -2 until run() has waited for a program that it managed to start.
    int peer_status() const { return peer_status_; }

private:
    // The whole life of one connection: accept, start the program, offer the options, relay until
    // both sides have ended, then close and collect the exit status.
    void run() {
        pollfd lp{listen_fd_, POLLIN, 0};
        // With no connection in 20 s the thread ends and the program is never started.
        if (::poll(&lp, 1, 20000) <= 0) return;
        // Close-on-exec keeps this socket out of programs that other relays start at the same
        // time; a copy held there would keep the connection open after it is closed here.
        tcp_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (tcp_ < 0) return;
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // One end of the pair serves as both standard input and output. The copies made by dup2 do
        // not carry close-on-exec, so they stay open in the program.
        posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
        posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
        const string log = scratch_ + "/peer.log", script = scratch_ + "/peer.sh";
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const char* argv[] = {"sh", script.c_str(), nullptr};
        pid_t pid = -1;
        // On failure pid is put back to -1, so no exit status is collected, and the read from the
        // pair meets end of file.
        if (posix_spawnp(&pid, "sh", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(sv[1]);
        // The program's end was closed in this process just above; otherwise a read here would
        // never report that the program has gone.
        prog_ = sv[0];
        fcntl(prog_, F_SETFL, O_NONBLOCK);

        // A server speaks first.
        offer(WILL, OPT_BINARY);
        offer(DO, OPT_BINARY);
        offer(WILL, OPT_SGA);
        offer(DO, OPT_SGA);

        // Each side has a flag for more to read and a flag for its sending half being shut. A
        // sending half is shut once, when the other side has ended and its queue has drained.
        bool tcp_in_open = true, prog_in_open = true, tcp_out_shut = false, prog_out_shut = false;
        std::size_t since_nop = 0;
        // Unsigned 32-bit subtraction gives the right elapsed time even if the clock value wraps.
        const std::uint32_t start = peer::now_ms();
        std::uint32_t tcp_closing_since = 0;
        while (!stop_ && peer::now_ms() - start < 90000) {
            // The program has ended and all it said has gone out: the
            // connection is closed from this side, shortly.
            if (!prog_in_open && to_tcp_.empty() && !tcp_out_shut) {
                ::shutdown(tcp_, SHUT_WR);
                tcp_out_shut = true;
                // From here nrk has 3 s to close its side before the loop ends without it.
                tcp_closing_since = peer::now_ms();
            }
            if (!tcp_in_open && to_prog_.empty() && !prog_out_shut) {
                ::shutdown(prog_, SHUT_WR);
                // The program now sees end of input, but it may still write, and that output is
                // still relayed.
                prog_out_shut = true;
            }
            if (!tcp_in_open && !prog_in_open) break;
            if (tcp_out_shut && peer::now_ms() - tcp_closing_since > 3000) break;

            pollfd p[2] = {{tcp_, 0, 0}, {prog_, 0, 0}};
            // Reading stops while 64 KiB or more wait for the other side, so a slow reader holds
            // back the sender and the queue stays bounded.
            if (tcp_in_open && to_prog_.size() < 65536) p[0].events |= POLLIN;
            if (!to_tcp_.empty()) p[0].events |= POLLOUT;
            // Like a telnet daemon, the program is heard once the options are
            // settled (or have had their time).
            const bool settled = (mine_[OPT_BINARY] && his_[OPT_BINARY]) || peer::now_ms() - start > 3000;
            if (prog_in_open && settled && to_tcp_.size() < 65536) p[1].events |= POLLIN;
            if (!to_prog_.empty()) p[1].events |= POLLOUT;
            // The 100 ms limit lets the loop look at stop_ and its deadlines even when no byte
            // moves.
            if (::poll(p, 2, 100) <= 0) continue;

            unsigned char buf[4096];
            // Hang-ups and errors lead to a read as well, since its result is what marks the side
            // as ended.
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t r = ::recv(tcp_, buf, sizeof buf, 0);
                if (r > 0) {
                    {
                        std::lock_guard<std::mutex> l(m_);
                        from_nrk_.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(r));
                    }
                    // Bytes go in one at a time and the parser keeps its state between calls, so a
                    // command split over two reads is still understood.
                    for (ssize_t i = 0; i < r; ++i) take(buf[i]);
                } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                    tcp_in_open = false;
                }
            }
            // poll reports a hang-up even when no events were asked for, so settled is tested
            // again to keep the program's output back until then.
            if (settled && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t r = ::read(prog_, buf, sizeof buf);
                if (r > 0) {
                    if (!data_seen_) {
                        data_seen_ = true;
                        // Taken once, at the program's first bytes. It is false when the 3 s ran
                        // out before both directions were agreed.
                        binary_before_data_ = mine_[OPT_BINARY] && his_[OPT_BINARY];
                    }
                    for (ssize_t i = 0; i < r; ++i) {
                        to_tcp_.push_back(static_cast<char>(buf[i]));
                        if (buf[i] == IAC) to_tcp_.push_back(static_cast<char>(IAC));
                        else if (buf[i] == '\r' && !mine_[OPT_BINARY]) to_tcp_.push_back('\0');
                        // Commands may come between any two data bytes.
                        if (++since_nop == 3001) {
                            // The NOP goes in after a complete data byte with its doubling or NUL,
                            // after every 3001 program bytes, and so cannot split an IAC pair.
                            since_nop = 0;
                            to_tcp_.push_back(static_cast<char>(IAC));
                            to_tcp_.push_back(static_cast<char>(NOP));
                        }
                    }
                } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                    prog_in_open = false;
                }
            }
            if ((p[0].revents & POLLOUT) && !to_tcp_.empty()) {
                // MSG_NOSIGNAL turns a closed peer into an EPIPE error; a SIGPIPE would end the
                // whole test program.
                ssize_t w = ::send(tcp_, to_tcp_.data(), to_tcp_.size(), MSG_NOSIGNAL);
                if (w > 0) {
                    std::lock_guard<std::mutex> l(m_);
                    // send may take only part of the queue, so just the w bytes that went out are
                    // recorded and removed.
                    to_nrk_.append(to_tcp_, 0, static_cast<std::size_t>(w));
                    to_tcp_.erase(0, static_cast<std::size_t>(w));
                } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    // On a lasting error the queue is dropped and the side marked as ended, so the
                    // loop can pass end of input to the program and finish.
                    to_tcp_.clear();
                    tcp_in_open = false;
                }
            }
            if ((p[1].revents & POLLOUT) && !to_prog_.empty()) {
                ssize_t w = ::send(prog_, to_prog_.data(), to_prog_.size(), MSG_NOSIGNAL);
                if (w > 0) to_prog_.erase(0, static_cast<std::size_t>(w));
                else if (w < 0 && errno != EAGAIN && errno != EINTR) to_prog_.clear();
            }
        }
        ::close(tcp_);
        ::close(prog_);
        // Both sockets are closed first, so a program still reading meets end of file and can exit
        // within the 5 s.
        if (pid > 0) peer_status_ = peer::wait_exit(pid, 5000);
    }

    // One byte from nrk.
    void take(unsigned char b) {
        switch (state_) {
        // Outside binary mode a carriage return travels as CR NUL, and the NUL is dropped here. In
        // binary mode it is data and is kept.
        case Data:
            if (b == IAC) state_ = Iac;
            else if (cr_ && b == 0 && !his_[OPT_BINARY]) cr_ = false;
            else {
                cr_ = b == '\r';
                to_prog_.push_back(static_cast<char>(b));
            }
            return;
        case Iac:
            // Back to data unless a branch below says otherwise, so a two-byte command such as NOP
            // disappears without trace.
            state_ = Data;
            // This test has to come before the range test, because 255 is also at or above WILL.
            if (b == IAC) {
                cr_ = false;
                to_prog_.push_back(static_cast<char>(IAC));
            } else if (b >= WILL) {
                cmd_ = b;
                state_ = Opt;
            } else if (b == SB) {
                state_ = Sub;
            }
            return;
        case Opt:
            state_ = Data;
            negotiate(cmd_, b);
            return;
        case Sub:
            // The contents of a subnegotiation are thrown away up to IAC SE.
            if (b == IAC) state_ = SubIac;
            return;
        case SubIac:
            // A doubled IAC inside the subnegotiation leads back to Sub, and 0xF0 without an IAC
            // before it does not end it.
            state_ = b == SE ? Data : Sub;
            return;
        }
    }

    static bool accepted(unsigned char opt) { return opt == OPT_BINARY || opt == OPT_SGA; }

    // Commands join the same queue as the data but are not doubled, so they reach nrk in order and
    // as commands.
    void send3(unsigned char cmd, unsigned char opt) {
        to_tcp_.push_back(static_cast<char>(IAC));
        to_tcp_.push_back(static_cast<char>(cmd));
        to_tcp_.push_back(static_cast<char>(opt));
    }
    // Marks the option as asked for, so that negotiate() takes the reply as an answer and not as a
    // new request.
    void offer(unsigned char cmd, unsigned char opt) {
        send3(cmd, opt);
        (cmd == WILL ? asked_mine_ : asked_his_)[opt] = true;
    }
    // Answers only what changes a state, so no two ends can loop.
    void negotiate(unsigned char cmd, unsigned char opt) {
        // After offer(WILL, 0) a DO 0 turns the option on and sends nothing, as it is the answer.
        // Without that offer it gets WILL 0 back, and a second DO 0 then gets nothing.
        switch (cmd) {
        case DO:
            if (!accepted(opt)) {
                // A refusal leaves the tables alone and is sent for each request: DO 24 gets WONT
                // 24.
                send3(WONT, opt);
            } else if (!mine_[opt]) {
                mine_[opt] = true;
                if (!asked_mine_[opt]) send3(WILL, opt);
            }
            asked_mine_[opt] = false;
            break;
        case DONT:
            // When an offer is turned down the option was never on, so only the asked mark is
            // cleared.
            if (mine_[opt]) {
                mine_[opt] = false;
                if (!asked_mine_[opt]) send3(WONT, opt);
            }
            asked_mine_[opt] = false;
            break;
        case WILL:
            if (!accepted(opt)) {
                send3(DONT, opt);
            } else if (!his_[opt]) {
                // The mirror of DO: his_ holds what nrk performs, mine_ what the relay performs.
                his_[opt] = true;
                if (!asked_his_[opt]) send3(DO, opt);
            }
            asked_his_[opt] = false;
            break;
        case WONT:
            if (his_[opt]) {
                his_[opt] = false;
                if (!asked_his_[opt]) send3(DONT, opt);
            }
            asked_his_[opt] = false;
            break;
        }
    }

    enum State { Data, Iac, Opt, Sub, SubIac };
    State state_ = Data;
    unsigned char cmd_ = 0;
    bool cr_ = false;
    // Indexed by the option byte, so 256 entries cover any value that nrk can send.
    bool mine_[256] = {}, his_[256] = {}, asked_mine_[256] = {}, asked_his_[256] = {};
    bool data_seen_ = false;
    std::atomic<bool> binary_before_data_{false};
    std::atomic<int> peer_status_{-2};

    string scratch_;
    int listen_fd_ = -1, tcp_ = -1, prog_ = -1;
    int port_ = 0;
    string to_tcp_, to_prog_;
    // Guards the two wire copies only; the queues and the parser state belong to the relay thread.
    mutable std::mutex m_;
    string from_nrk_, to_nrk_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Counts without overlap, moving on by the needle's length: five 0xFF sent doubled are ten bytes
// and count as five pairs. The needle must not be empty, or the search would not move on.
std::size_t count_of(const string& hay, const string& needle) {
    std::size_t n = 0;
    for (auto at = hay.find(needle); at != string::npos; at = hay.find(needle, at + needle.size())) ++n;
    return n;
}

// arrives_as is the name to look for when nrk receives the file; in the other direction the search
// uses name.
struct File {
    string name, arrives_as, data;
};

// Files made to trip a telnet layer: 0xFF alone and in runs, byte pairs that
// read as commands when the doubling is lost (IAC WILL BINARY, a whole
// subnegotiation, NOP, IAC IAC itself), CR NUL, and every byte value.
vector<File> awkward_files() {
    // Pieces with a NUL are given an explicit length, as a plain literal would stop at it.
    string mixed = string("\xff\xfb\x00", 3) + "\xff\xfa\x18\x01\xff\xf0" + "\xff\xf1" + "\xff\xff" + string("\r\0", 2) +
                   "\r\n\xff\r";
    for (int c = 0; c < 256; ++c) mixed.push_back(static_cast<char>(c));
    // Puts 0xFF before every byte value, so each possible command byte follows an IAC once the
    // doubling is lost. That makes 787 bytes, and 238 more 0xFF fill the file up to 1025, one past
    // 1024.
    for (int c = 0; c < 256; ++c) mixed += string("\xff", 1) + static_cast<char>(c);
    while (mixed.size() < 1025) mixed.push_back('\xff');
    mixed.resize(1025);

    string big;
    // Runs of 1 to 300 0xFF bytes alternate with 1 to 400 bytes from noise(). The first round has
    // 38 of the one and 54 of the other.
    for (unsigned i = 1; big.size() < 65536; ++i) {
        big += string(1 + i * 37 % 300, '\xff');
        big += noise(1 + i * 53 % 400, i);
    }
    big.resize(65536);
    return {{"empty.bin", "EMPTY.BIN", ""},
            {"one.bin", "ONE.BIN", "\xff"},
            {"mixed.bin", "MIXED.BIN", mixed},
            {"big.bin", "BIG.BIN", big}};
}

TEST(NrkTelnet, ZmodemBothWaysWithLrzszThroughATelnetServer) {
    REQUIRE_TOOL("sz");
    REQUIRE_TOOL("rz");
    REQUIRE_TOOL("timeout");
    struct Case {
        bool nrk_sends;
        string peer;  // FILES stands for the files it sends
    };
    const vector<Case> cases = {
        {false, "sz FILES"},
        {false, "sz -e FILES"},
        {true, "rz"},
        {true, "rz -e"},
    };
    // Members are destroyed in reverse order: first nrk, then the relay, and last the directory
    // that both write to. c points into cases, which outlives the runs.
    struct Running {
        const Case* c;
        std::unique_ptr<testsupport::TempDir> t;
        std::unique_ptr<TelnetRelay> relay;
        std::unique_ptr<Nrk> nrk;
    };
    const vector<File> files = awkward_files();
    vector<Running> runs;
    // All pairs are started here and waited for in a second loop, so the four transfers overlap in
    // time.
    for (const Case& c : cases) {
        Running run{&c, std::make_unique<testsupport::TempDir>(), nullptr, nullptr};
        const testsupport::TempDir& t = *run.t;
        std::filesystem::create_directories(t / "src");
        std::filesystem::create_directories(t / "dst");
        string list;
        vector<string> paths;
        for (const File& f : files) {
            spill(t / ("src/" + f.name), f.data);
            // The paths are relative to dst, where the peer script changes to before it runs sz.
            list += " ../src/" + f.name;
            paths.push_back(t / ("src/" + f.name));
        }
        string command = c.peer;
        // Only the sz commands contain the word; substr(1) drops the leading blank of the list.
        if (auto at = command.find("FILES"); at != string::npos) command.replace(at, 5, list.substr(1));
        run.relay = std::make_unique<TelnetRelay>(command, t / "dst", t.path());
        ASSERT_TRUE(run.relay->ok());
        // nrk takes the opposite part to the peer: it sends when the peer is rz and receives when
        // it is sz.
        vector<string> args = {c.nrk_sends ? "send" : "recv", "--protocol", "zmodem", "--port", run.relay->address()};
        if (c.nrk_sends) args.insert(args.end(), paths.begin(), paths.end());
        else args.insert(args.end(), {"--dir", t / "dst"});
        run.nrk = std::make_unique<Nrk>(args, t.path(), t / "nrk.log");
        runs.push_back(std::move(run));
    }

    for (Running& run : runs) {
        const Case& c = *run.c;
        const testsupport::TempDir& t = *run.t;
        SCOPED_TRACE((c.nrk_sends ? "nrk -> " : "nrk <- ") + c.peer);
        const int status = run.nrk->wait(90000);
        // Joining the relay after nrk has ended makes the wire copies final and lets the peer
        // finish writing its files before they are compared.
        run.relay->wait();
        const string out = run.nrk->output();
        EXPECT_EQ(status, 0) << out << slurp(t / "peer.log");
        EXPECT_NE(out.find("File Transfer Complete"), string::npos) << out;
        EXPECT_TRUE(run.relay->binary_before_data()) << "binary mode both ways was not agreed";

        for (const File& f : files) {
            SCOPED_TRACE(f.name);
            const string got = c.nrk_sends ? find_file(t / "dst", f.name) : t / ("dst/" + f.arrives_as);
            if (got.empty() || !std::filesystem::exists(got)) {
                ADD_FAILURE() << "not received: " << out;
                continue;
            }
            const string data = slurp(got);
            EXPECT_EQ(data.size(), f.data.size());
            // The comparison is reduced to a bool, so a failure does not print 64 KiB of binary
            // data.
            EXPECT_TRUE(data == f.data) << "content differs";
        }

        // The file data crossed as IAC IAC in the direction it went; the
        // other direction carries at most what frame headers hold.
        const string doubled = "\xff\xff";
        // Both calls return a new string, and the const reference keeps it alive to the end of the
        // loop body.
        const string& wire = c.nrk_sends ? run.relay->from_nrk() : run.relay->to_nrk();
        std::size_t ffs = 0;
        for (const File& f : files) ffs += count_of(f.data, "\xff");
        // Each 0xFF in the files must appear as one pair; mixed.bin alone brings 503. The check is
        // for at least that many, as the protocol's own bytes may add more.
        EXPECT_GE(count_of(wire, doubled), ffs) << "the data's 0xFF bytes did not cross doubled";
    }
}

}  // namespace
