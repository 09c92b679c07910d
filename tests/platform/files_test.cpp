// DOS-style file services and the profile reader.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/dosfile.h"
#include "platform/profile.h"
#include "support/tempdir.h"

namespace {

using testsupport::TempDir;

TEST(DosFile, ExistingFilesAreFoundWithoutRegardToCase) {
    TempDir dir;
    dir.write("Sessions/host.vt", "baud=9600\n");
    std::string asked = dir / "SESSIONS/HOST.VT";
    auto found = dosfile::resolve(asked);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dir / "Sessions/host.vt");
    std::FILE* f = dosfile::open(asked, "rb");
    ASSERT_NE(f, nullptr);
    char buf[32] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, f), 10u);
    std::fclose(f);
    EXPECT_STREQ(buf, "baud=9600\n");

    // Writing under another case replaces the same file, not a second one.
    f = dosfile::open(asked, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("baud=2400\n", f);
    std::fclose(f);
    EXPECT_EQ(dosfile::file_size(dir / "sessions/host.VT"), 10);
    EXPECT_FALSE(std::filesystem::exists(dir / "Sessions/HOST.VT"));
    // A new file keeps the name as given, in the existing folder.
    EXPECT_EQ(dosfile::resolve_or_same(dir / "SESSIONS/NEW.VT"), dir / "Sessions/NEW.VT");
    EXPECT_FALSE(dosfile::exists(dir / "missing.vt"));
    EXPECT_TRUE(dosfile::is_directory(dir / "sessions"));
}

TEST(DosFile, WildcardsMatchAsDosDoes) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.VT", "host.vt", true},   {"*.VT", "host.vtx", false}, {"*.*", "README", true},
        {"A?C.*", "abc.txt", true},  {"A?C.*", "ac.txt", false},  {"A?C.*", "ABC", true},
        {"*", ".hidden", true},      {"H*T.VT", "host.vt", true}, {"host.vt", "HOST.VT", true},
    };
    for (const auto& c : cases) EXPECT_EQ(dosfile::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(DosFile, FindFirstNextListsMatchesWithTheAttributeFilter) {
    TempDir dir;
    dir.write("b.vt", "12345");
    dir.write("A.VT", "");
    dir.write("c.txt", "");
    dir.write(".secret.vt", "");
    std::filesystem::create_directory(dir / "sub.vt");

    auto list = [&](const std::string& pattern, unsigned attr) {
        std::vector<std::string> names;
        dosfile::Finder f;
        dosfile::FindData d;
        for (bool ok = f.first(pattern, attr, d); ok; ok = f.next(d)) names.push_back(d.name);
        return names;
    };
    EXPECT_EQ(list(dir / "*.vt", dosfile::ATTR_NORMAL), (std::vector<std::string>{"A.VT", "b.vt"}));
    EXPECT_EQ(list(dir / "*.VT", dosfile::ATTR_DIRECTORY), (std::vector<std::string>{"A.VT", "b.vt", "sub.vt"}));
    EXPECT_EQ(list(dir / "*.*", dosfile::ATTR_DIRECTORY),
              (std::vector<std::string>{"..", "A.VT", "b.vt", "c.txt", "sub.vt"}));
    EXPECT_EQ(list(dir / "*.vt", dosfile::ATTR_HIDDEN), (std::vector<std::string>{".secret.vt", "A.VT", "b.vt"}));
    EXPECT_TRUE(list(dir / "*.zip", dosfile::ATTR_NORMAL).empty());
    EXPECT_TRUE(list(dir / "nodir/*.*", dosfile::ATTR_NORMAL).empty());

    dosfile::Finder f;
    dosfile::FindData d;
    ASSERT_TRUE(f.first(dir / "B.VT", 0, d));
    EXPECT_EQ(d.size, 5);
    EXPECT_EQ(d.attr & dosfile::ATTR_DIRECTORY, 0u);
}

TEST(DosFile, TempNamesAndFileTimes) {
    TempDir dir;
    testsupport::ScopedEnv tmp("TMPDIR", dir.path());
    std::string a = dosfile::temp_file_name("FL"), b = dosfile::temp_file_name("FL");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(dir / "FL", 0), 0u) << a;
    EXPECT_TRUE(dosfile::exists(a));  // reserved
    EXPECT_EQ(dosfile::file_size(a), 0);

    std::string p = dir.write("t.bin", "x");
    ASSERT_TRUE(dosfile::set_file_time(dir / "T.BIN", 1000000000));
    EXPECT_EQ(dosfile::file_time(p), 1000000000);
    EXPECT_FALSE(dosfile::file_time(dir / "none"));
    EXPECT_TRUE(dosfile::remove(dir / "T.bin"));
    EXPECT_FALSE(dosfile::exists(p));
}

TEST(Profile, FollowsTheWindowsRules) {
    TempDir dir;
    std::string ini = dir.write("test.ini",
                                "; comment\r\n"
                                "[Other]\r\nkey=other\r\n"
                                "[ norlek ]\r\n"
                                "  Key  =  spaced value  \r\n"
                                "quoted=\"  kept  \"\r\n"
                                "empty=\r\n"
                                "long=0123456789\r\n"
                                "Key=second\r\n");
    const struct {
        const char* section;
        const char* key;
        const char* def;
        int size;
        const char* expected;
    } cases[] = {
        {"NORLEK", "KEY", "d", 81, "spaced value"},
        {"Norlek", "quoted", "d", 81, "  kept  "},
        {"Norlek", "empty", "d", 81, ""},          // present but empty: not the default
        {"Norlek", "missing", "dflt", 81, "dflt"},
        {"Missing", "key", "dflt", 81, "dflt"},
        {"Norlek", "long", "", 5, "0123"},           // cut to the buffer
        {"Other", "key", "", 81, "other"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profile::get_string(ini, c.section, c.key, c.def, c.size), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(profile::get_string(dir / "none.ini", "Norlek", "key", "dflt", 81), "dflt");
    EXPECT_EQ(profile::get_string(dir / "TEST.INI", "norlek", "key", "", 81), "spaced value");
}

}  // namespace
