// Names around a transfer: the 8.3 reduction, the free name beside an
// existing file, names from the line kept inside the download directory, the
// file-list temp file and wildcard expansion.
#include <gtest/gtest.h>

#include <fstream>

#include "support/tempdir.h"
#include "xfer/link.h"
#include "xfer/names.h"

namespace {

TEST(MakeDosName, ReducesToEightDotThree) {
    const std::pair<const char*, const char*> cases[] = {
        {"README", "README"},
        {"LONGFILENAME", "LONGFILE"},
        {"a.b.c.text", "a_b_c.tex"},       // two dots and a four-letter extension
        {"file.txt", "file.txt"},
        {"abcdefgh.html", "abcdefgh.htm"},
        {"abcdefghij.markdown", "abcdefgh.mar"},
        {"archive.tar.gz", "archive_.gz"},  // the last dot stands past the ninth character
        {"x.", "x."},
        {".profile", ".pro"},
    };
    for (auto [in, out] : cases) {
        std::string s = in;
        xfer::make_dos_name(s);
        EXPECT_EQ(s, out) << in;
    }
}

TEST(MakeUniqueName, TriesTildeNamesInOrder) {
    testsupport::TempDir dir;
    std::string p = dir.write("REPORT.TXT", "x");
    EXPECT_EQ(xfer::make_unique_name(p), 1);
    EXPECT_EQ(p, dir / "REPORT.T~1");
    dir.write("REPORT.T~1", "x");
    dir.write("REPORT.T~2", "x");
    p = dir / "REPORT.TXT";
    EXPECT_EQ(xfer::make_unique_name(p), 1);
    EXPECT_EQ(p, dir / "REPORT.T~3");

    std::string bare = dir.write("NOEXT", "x");
    EXPECT_EQ(xfer::make_unique_name(bare), 1);
    EXPECT_EQ(bare, dir / "NOEXT.~0");

    std::string free_name = dir / "FREE.DAT";
    EXPECT_EQ(xfer::make_unique_name(free_name), 1);
    EXPECT_EQ(free_name, dir / "FREE.DAT");
}

TEST(MakeUniqueName, GivesUpAfterTheLastCounterAndKeepsThePath) {
    testsupport::TempDir dir;
    dir.write("A.B", "x");
    for (char c = '1'; c <= '|'; ++c) dir.write(std::string("A.B~") + c, "x");
    std::string p = dir / "A.B";
    EXPECT_EQ(xfer::make_unique_name(p), 0);
    EXPECT_EQ(p, dir / "A.B");
}

TEST(DownloadPath, NamesFromTheLineNeverLeaveTheDirectory) {
    testsupport::TempDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {"../../etc/passwd", "PASSWD"},
        {"/etc/shadow", "SHADOW"},
        {"C:\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
        {"..", "NONAME"},
        {"sub/..", "NONAME"},
        {"evil\x1b[2Jname.txt", "EVIL[2JN.TXT"},
        {"my.long.file.name.tar", "my_long_.tar"},
    };
    for (auto [sent, expect] : cases) {
        std::string lower = xfer::download_path(dir.path(), sent, false);
        std::string want = dir / expect;
        for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string got = lower;
        for (char& c : got) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(got, want) << sent;
        EXPECT_EQ(lower.rfind(dir.path() + "/", 0), 0u) << sent;
    }
    dir.write("PASSWD", "old");
    EXPECT_EQ(xfer::download_path(dir.path(), "../../etc/passwd", true), dir / "PASSWD.~0");
}

class RecordingProgress : public xfer::Progress {
public:
    int box(std::string_view text, std::string_view caption, int) override {
        boxes.push_back(std::string(caption) + ": " + std::string(text));
        return 1;
    }
    std::vector<std::string> boxes;
};

TEST(FileList, ReadsOneUpperCasedPathALineAndReportsAMissingFile) {
    testsupport::TempDir dir;
    std::string list = dir.write("FL1234.TMP", "/tmp/one.txt\r\n/tmp/Two Words.bin\n\n/tmp/three\n");
    RecordingProgress progress;
    EXPECT_EQ(xfer::fl_getfirst(&progress, list), "/TMP/ONE.TXT");
    std::string line;
    ASSERT_EQ(xfer::fl_getnext(&progress, line), 1);
    EXPECT_EQ(line, "/TMP/TWO WORDS.BIN");  // blanks stay; controls end the line
    ASSERT_EQ(xfer::fl_getnext(&progress, line), 1);
    EXPECT_EQ(line, "");
    ASSERT_EQ(xfer::fl_getnext(&progress, line), 1);
    EXPECT_EQ(line, "/TMP/THREE");
    EXPECT_EQ(xfer::fl_getnext(&progress, line), 0);
    EXPECT_TRUE(progress.boxes.empty());

    EXPECT_EQ(xfer::fl_getfirst(&progress, dir / "gone.tmp"), "");
    ASSERT_EQ(progress.boxes.size(), 1u);
    EXPECT_EQ(progress.boxes[0], "fl_getfirst: Unable to open temp file!");
}

TEST(Wildcards, MatchPlainFilesOnlyWithTheSpecsDirectory) {
    testsupport::TempDir dir;
    dir.write("a.txt", "1");
    dir.write("b.TXT", "2");
    dir.write("c.bin", "3");
    dir.write(".hidden.txt", "4");
    dir.write("sub.txt/inner", "5");  // a directory whose name matches
    std::vector<std::string> got;
    std::string m = xfer::match_first(dir.path() + "/*.txt");
    while (!m.empty()) {
        got.push_back(m);
        if (!xfer::match_next(m)) break;
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{dir.path() + "/A.TXT", dir.path() + "/B.TXT"}));
    EXPECT_EQ(xfer::match_first(dir.path() + "/*.zip"), "");
}

}  // namespace
