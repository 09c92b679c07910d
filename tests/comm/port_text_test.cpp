// Caret notation and the session-file port probe.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/dosfile.h"

#include "comm/port_fixture.h"

namespace {

std::string decode(const std::string& text) {
    std::vector<std::uint8_t> out(text.size() + 8, 0xEE);
    int n = caret_decode(out.data(), text.c_str());
    EXPECT_LE(static_cast<std::size_t>(n), text.size()) << "output longer than its input";
    // Nothing is written past the count: no terminator.
    EXPECT_EQ(out[static_cast<std::size_t>(n)], 0xEE);
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<std::size_t>(n));
}

TEST(CaretDecode, Table) {
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"AT^M", "AT\r"},
        {"^^", "^"},
        {"^1", ""},                        // not a control letter: nothing
        {"\\101\\\\", "A\\"},
        {"\\9", "\\9"},                    // not octal: the backslash stays
        {"^m", "\r"},                      // lower case is made upper
        {"^@", std::string(1, '\0')},      // a NUL byte, counted
        {"^[", "\x1b"},
        {"^_", "\x1f"},
        {"^`", ""},                        // 0x60 is past the range
        {"a^", "a"},                       // a caret at the end is dropped
        {"a\\", "a\\"},                    // a backslash at the end stays
        {"\\12x", "\\12x"},                // only two octal digits
        {"\\777", "\xff"},                 // only the low 8 bits count
        {"\\000", std::string(1, '\0')},
        {"\\\\101", "\\101"},              // an escaped backslash, then text
        {"^^M", "^M"},
        {"x^ y", "xy"},                    // caret and blank both consumed
        {"ATDT555^M", "ATDT555\r"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(decode(c.in), c.out);
    }
}

TEST(CaretDecode, NeverLongerThanItsInput) {
    // Every pair of printable characters, and each followed by octal digits.
    std::string chars;
    for (int c = 0x20; c < 0x7F; ++c) chars.push_back(static_cast<char>(c));
    for (char a : chars)
        for (char b : chars) {
            decode(std::string{a, b});
            decode(std::string{a, b, '7', '7', '7'});
        }
}

class Probe : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        one = serial::mem::create("probe1");
        two = serial::mem::create("probe2");
        settings.com[1] = "mem:probe1";
        settings.com[2] = "mem:probe2";
        settings.com[3] = "mem:probe-missing";
    }
    void TearDown() override {
        PortTest::TearDown();
        serial::mem::remove("probe1");
        serial::mem::remove("probe2");
    }
    // Runs the probe over a session file's text; the file must be back at its start.
    int probe(const std::string& text) {
        std::FILE* f = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
        int r = probe_session_port(f);
        EXPECT_EQ(std::ftell(f), 0L);
        std::fclose(f);
        return r;
    }
    std::shared_ptr<serial::mem::Line> one, two;
};

TEST_F(Probe, Cases) {
    struct Case {
        const char* name;
        std::string text;
        int result;
    } cases[] = {
        {"no port line", "name=x\nbaud=9600\n", 1},
        {"an openable port", "name=x\nport=2\n", 1},
        {"a port that maps to nothing", "port=3\n", 0},
        {"a number past COM4", "port=7\n", 0},
        {"the key in capitals, blanks around", "  PORT =  2\n", 1},
        {"only the first port line counts", "port=2\nport=3\n", 1},
        {"only the first port line counts", "port=3\nport=2\n", 0},
        {"a comment is skipped", ";port=3\nport=2\n", 1},
        {"a slash comment is skipped", "/port=3\n", 1},
        {"a line without = is skipped", "port 3\n", 1},
        {"the last line without a line feed", "name=x\r\nport=3", 0},
        {"carriage returns are dropped", "port=2\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.text), c.result);
        // The probe opens and closes again at once.
        EXPECT_FALSE(two->opened());
    }
    EXPECT_TRUE(box_texts().empty());  // the caller shows the warning
}

TEST_F(Probe, TheOpenPortIsNotOpenedAgain) {
    ASSERT_EQ(open_port(nullptr), 1);
    // A second open of the same line would be refused as busy: 1 shows the
    // probe did not try.
    EXPECT_EQ(probe("port=1\n"), 1);
    EXPECT_TRUE(one->opened());
    EXPECT_EQ(port_open, 1);
    // Another port is tried while this one stays open.
    EXPECT_EQ(probe("port=2\n"), 1);
    EXPECT_EQ(probe("port=3\n"), 0);
    EXPECT_TRUE(one->opened());
}

}  // namespace

namespace {

TEST(ComBases, ReadFromSystemIniOrDefaults) {
    std::string old = dosfile::current_dir();
    char tmpl[] = "/tmp/nrk-bases-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    ASSERT_TRUE(dosfile::change_dir(tmpl));
    port.reset();
    read_com_bases();
    EXPECT_EQ(port.msr_port[1], 0x3F8 + 6);
    EXPECT_EQ(port.msr_port[2], 0x2F8 + 6);
    EXPECT_EQ(port.msr_port[3], 0x2E8 + 6);
    EXPECT_EQ(port.msr_port[4], 0x2E0 + 6);
    {
        std::FILE* f = std::fopen("system.ini", "w");
        std::fputs("[386Enh]\nCOM1Base=3E8h\ncom2base=2F80\n", f);
        std::fclose(f);
    }
    read_com_bases();
    EXPECT_EQ(port.msr_port[1], 0x3E8 + 6);  // only three characters count
    EXPECT_EQ(port.msr_port[2], 0x2F8 + 6);
    EXPECT_EQ(port.msr_port[3], 0x2E8 + 6);
    std::remove("system.ini");
    dosfile::change_dir(old);
    rmdir(tmpl);
}

}  // namespace
