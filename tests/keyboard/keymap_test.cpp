// Key-map files (read leniently, written exactly) and the dialogs that edit
// the key map.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "keyboard/key_fixture.h"
#include "platform/dosfile.h"
#include "support/tempdir.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class KeymapTest : public KeyTest {
protected:
    void SetUp() override {
        KeyTest::SetUp();
        old_dir = dosfile::current_dir();
        ASSERT_TRUE(dosfile::change_dir(dir.path()));
        ui::test::clear_drivers();
    }
    void TearDown() override {
        ui::test::clear_drivers();
        dosfile::change_dir(old_dir);
        KeyTest::TearDown();
    }
    // Loads `text` as the key-map file "MAP.KM".
    int load(const std::string& text) {
        dir.write("map.km", text);
        session.keymap_file = "MAP.KM";
        return load_keymap();
    }
    std::string def(int vk) const { return keyboard.key_defs[vk]; }

    testsupport::TempDir dir;
    std::string old_dir;
};

TEST_F(KeymapTest, ReadingIsLenient) {
    ASSERT_EQ(load("70=^[OP\n"
                   "  41 = hello\n"
                   "; 42=comment\n"
                   "/43=comment too\n"
                   "1ff=x\n"
                   "no equals sign here\n"
                   "44=a\tb\rc\x01" "d\n"
                   "4 5=split key\n"
                   "zz=not hex\n"
                   "=no key\n"
                   "d=1234567890123456789012345\n"
                   "BE=upper case key\n"
                   "47=dos line\r\n"
                   "46=no newline at end"),
              1);
    EXPECT_EQ(def(0x70), "^[OP");
    EXPECT_EQ(def(0x41), "hello") << "spaces before the key and after '=' do not count";
    EXPECT_EQ(def(0x42), "");
    EXPECT_EQ(def(0x43), "");
    EXPECT_EQ(def(0x1F), "x") << "only two key characters count";
    EXPECT_EQ(def(0x44), "abcd") << "control characters are ignored";
    EXPECT_EQ(def(0x45), "split key");
    EXPECT_EQ(def(0x0D), "12345678901234567890") << "cut to 20 characters";
    EXPECT_EQ(def(0xBE), "upper case key");
    EXPECT_EQ(def(0x47), "dos line");
    EXPECT_EQ(def(0x46), "no newline at end");
    int defined = 0;
    for (const auto& d : keyboard.key_defs) defined += d[0] != 0;
    EXPECT_EQ(defined, 9);
}

TEST_F(KeymapTest, LoadingEmptiesTheMapFirstAndAMissingFileChangesNothing) {
    std::strcpy(keyboard.key_defs[0x50], "old");
    ASSERT_EQ(load("41=new\n"), 1);
    EXPECT_EQ(def(0x50), "");
    EXPECT_EQ(def(0x41), "new");
    session.keymap_file = "NONE.KM";
    EXPECT_EQ(load_keymap(), 0);
    EXPECT_EQ(def(0x41), "new");
    session.keymap_file.clear();
    EXPECT_EQ(load_keymap(), 0);
}

TEST_F(KeymapTest, WritingIsExact) {
    std::strcpy(keyboard.key_defs[0x70], "^[OP");
    std::strcpy(keyboard.key_defs[13], "enter|ENTER|^M");
    std::strcpy(keyboard.key_defs[0xDE], "quote");
    std::strcpy(keyboard.key_defs[KEY_DEF_KEYPAD_ENTER], "kp");
    std::strcpy(keyboard.key_defs[0x41], "1234567890123456789012345");
    session.keymap_file = "OUT.KM";
    ASSERT_EQ(save_keymap(), 1);
    EXPECT_EQ(slurp(dir / "OUT.KM"),
              "d=enter|ENTER|^M\n41=1234567890123456789012345\n70=^[OP\nd0=kp\nde=quote\n");
    // What was written reads back, the long definition cut.
    clear_key_defs();
    ASSERT_EQ(load_keymap(), 1);
    EXPECT_EQ(def(13), "enter|ENTER|^M");
    EXPECT_EQ(def(0x41), "12345678901234567890");
    EXPECT_EQ(def(KEY_DEF_KEYPAD_ENTER), "kp");
}

TEST_F(KeymapTest, AFileThatCannotBeCreatedIsPassedOver) {
    std::strcpy(keyboard.key_defs[0x41], "a");
    session.keymap_file = "no/such/dir/X.KM";
    EXPECT_EQ(save_keymap(), 0);
    EXPECT_TRUE(ui::test::boxes().empty());
}

// Saving writes over a file only when it reads as a key map: a session file
// from elsewhere may name any file of the user's.
struct Existing {
    const char* what;
    std::string text;
    bool written_over;
};

void PrintTo(const Existing& e, std::ostream* os) { *os << e.what; }

class SaveOver : public KeymapTest, public ::testing::WithParamInterface<Existing> {};

TEST_P(SaveOver, OnlyAKeyMapIsWrittenOver) {
    dir.write("target", GetParam().text);
    session.keymap_file = "target";
    std::strcpy(keyboard.key_defs[0x41], "new");
    if (GetParam().written_over) {
        EXPECT_EQ(save_keymap(), 1);
        EXPECT_EQ(slurp(dir / "target"), "41=new\n");
        EXPECT_TRUE(ui::test::boxes().empty());
    } else {
        EXPECT_EQ(save_keymap(), 0);
        EXPECT_EQ(slurp(dir / "target"), GetParam().text);
        ASSERT_EQ(ui::test::boxes().size(), 1u);
        EXPECT_EQ(ui::test::boxes()[0].text, "Key map not saved: target is not a key map file.");
        EXPECT_EQ(ui::test::boxes()[0].flags, ui::MB_ICONEXCLAMATION);
    }
}

const Existing kExisting[] = {
    {"a key map as written", "41=old\n70=^[OP\n", true},
    {"an empty key map", "", true},
    {"comments, blank lines, spaces and DOS line ends", "; mine\n\n  41 = a\r\n/ old\n1ff=x", true},
    {"a letter", "Dear Sir,\nthank you for the keys.\nYours\n", false},
    {"a session file", "name=Work\nport=1\nkeymap=target\n", false},
    {"a key map with a line of prose", "41=a\nremember to back this up\n", false},
    {"a shell profile", "export PATH=/bin\n", false},
    {"binary data", std::string("41=a\n\0\x01\x02", 8), false},
};
INSTANTIATE_TEST_SUITE_P(Keymap, SaveOver, ::testing::ValuesIn(kExisting));

TEST_F(KeymapTest, ADeviceOrPipeIsNeverWrittenTo) {
    // A pipe with no reader: opening it to write would wait for ever.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    session.keymap_file = dir / "pipe";
    std::strcpy(keyboard.key_defs[0x41], "new");
    EXPECT_EQ(save_keymap(), 0);
    ASSERT_EQ(ui::test::boxes().size(), 1u);
    EXPECT_NE(ui::test::boxes()[0].text.find("is not a key map file"), std::string::npos);
}

TEST_F(KeymapTest, AnExistingFileIsFoundInAnyLetterCase) {
    dir.write("host.km", "41=found\n");
    session.keymap_file = "HOST.KM";
    ASSERT_EQ(load_keymap(), 1);
    EXPECT_EQ(def(0x41), "found");
    std::strcpy(keyboard.key_defs[0x42], "b");
    ASSERT_EQ(save_keymap(), 1);
    EXPECT_EQ(slurp(dir / "host.km"), "41=found\n42=b\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "HOST.KM"));
}

// ---------------------------------------------------------------- dialogs --

// Defines `vk` as `text` through the key's button and dialog 530.
void define(ui::Dialog& d, int vk, const std::string& text, std::string* label = nullptr) {
    ui::test::drive_dialog(DLG_KEY_DEFINITION, [text, label](ui::Dialog& k) {
        if (label) *label = k.text(IDC_KEYDEF_LABEL);
        k.user_type(IDC_KEYDEF_EDIT, text);
        k.user_click(ui::IDOK);
    });
    d.user_click(vk);
}

TEST_F(KeymapTest, DefiningAKeyAndOkWritesTheFileNamedAfterTheSession) {
    session.session_file = "HOST.VT";
    std::string label, focus_name;
    int focus = -1;
    ui::test::drive_dialog(DLG_KEYBOARD_MAP, [&](ui::Dialog& d) {
        focus = d.focus();
        define(d, 116, "^[[17~", &label);
        d.user_click(ui::IDOK);
    });
    EXPECT_EQ(REMAPMAINKB(nullptr), 1);
    EXPECT_EQ(focus, 27) << "the focus starts on Esc";
    EXPECT_EQ(label, "Definition for 'F5' key:");
    EXPECT_EQ(def(116), "^[[17~");
    EXPECT_EQ(session.keymap_file, "HOST.KM");
    EXPECT_EQ(slurp(dir / "HOST.KM"), "74=^[[17~\n");
}

TEST_F(KeymapTest, TheFileNameComesFromTheSessionFile) {
    struct Case {
        const char* session_file;
        const char* keymap;
    } cases[] = {
        {"host.vt", "HOST.KM"},
        {"my.host.vt", "MY.KM"},
        {"noext", "NOEXT.KM"},
        {"", "DEFAULT.KM"},
    };
    for (const Case& c : cases) {
        session.session_file = c.session_file;
        session.keymap_file.clear();
        ui::test::drive_dialog(DLG_KEYPAD_MAP, [](ui::Dialog& d) {
            define(d, 101, "five");
            d.user_click(ui::IDOK);
        });
        EXPECT_EQ(REMAPKEYPADS(nullptr), 1);
        EXPECT_EQ(session.keymap_file, c.keymap) << c.session_file;
        EXPECT_EQ(slurp(dir / c.keymap), "65=five\n") << c.session_file;
    }
    // A session file in another folder: the key map goes beside it, the
    // folder's name unchanged.
    std::filesystem::create_directories(dir / "Sessions.d");
    session.session_file = dir / "Sessions.d/work.vt";
    session.keymap_file.clear();
    ui::test::drive_dialog(DLG_KEYPAD_MAP, [](ui::Dialog& d) {
        define(d, 101, "five");
        d.user_click(ui::IDOK);
    });
    REMAPKEYPADS(nullptr);
    EXPECT_EQ(session.keymap_file, dir / "Sessions.d/WORK.KM");
    EXPECT_TRUE(std::filesystem::exists(dir / "Sessions.d/WORK.KM"));
}

TEST_F(KeymapTest, OkWithoutAChangeWritesNothing) {
    session.session_file = "HOST.VT";
    ui::test::drive_dialog(DLG_KEYBOARD_MAP, [](ui::Dialog& d) {
        ui::test::drive_dialog(DLG_KEY_DEFINITION, [](ui::Dialog& k) {
            k.user_type(IDC_KEYDEF_EDIT, "ignored");
            k.user_click(ui::IDCANCEL);
        });
        d.user_click(65);
        d.user_click(ui::IDOK);
    });
    EXPECT_EQ(REMAPMAINKB(nullptr), 1);
    EXPECT_EQ(def(65), "");
    EXPECT_EQ(session.keymap_file, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "HOST.KM"));
}

TEST_F(KeymapTest, CancelRestoresTheFilesDefinitions) {
    ASSERT_EQ(load("74=from file\n"), 1);
    ui::test::drive_dialog(DLG_KEYBOARD_MAP, [](ui::Dialog& d) {
        define(d, 116, "edited");
        define(d, 65, "new key");
        d.user_click(ui::IDCANCEL);
    });
    EXPECT_EQ(REMAPMAINKB(nullptr), 0);
    EXPECT_EQ(def(116), "from file");
    EXPECT_EQ(def(65), "");
    EXPECT_EQ(slurp(dir / "map.km"), "74=from file\n");
}

TEST_F(KeymapTest, CancelWithoutAFileKeepsTheEditsInMemory) {
    ui::test::drive_dialog(DLG_KEYPAD_MAP, [](ui::Dialog& d) {
        define(d, 208, "kpe");
        d.user_escape();
    });
    EXPECT_EQ(REMAPKEYPADS(nullptr), 0);
    EXPECT_EQ(def(208), "kpe");
    EXPECT_EQ(session.keymap_file, "");
}

TEST_F(KeymapTest, TheDefinitionDialogShowsAndReplacesTheCurrentDefinition) {
    std::strcpy(keyboard.key_defs[38], "^[OA");
    std::string shown;
    ui::test::drive_dialog(DLG_KEY_DEFINITION, [&](ui::Dialog& k) {
        shown = k.text(IDC_KEYDEF_EDIT);
        k.user_type(IDC_KEYDEF_EDIT, "");
        k.user_click(ui::IDOK);
    });
    EXPECT_EQ(KEYREDEF(nullptr, 38, "Up"), 1);
    EXPECT_EQ(shown, "^[OA");
    EXPECT_EQ(def(38), "") << "an empty text removes the definition";

    // The field takes 31 characters; 30 are kept.
    const std::string typed(40, 'x');
    std::string in_field;
    ui::test::drive_dialog(DLG_KEY_DEFINITION, [&](ui::Dialog& k) {
        k.user_type(IDC_KEYDEF_EDIT, typed);
        in_field = k.text(IDC_KEYDEF_EDIT);
        k.user_click(ui::IDOK);
    });
    EXPECT_EQ(KEYREDEF(nullptr, 38, "Up"), 1);
    EXPECT_EQ(in_field.size(), 31u);
    EXPECT_EQ(def(38), std::string(30, 'x'));
}

// Every key of the two pictures is a button whose id is its virtual-key code.
TEST_F(KeymapTest, TheButtonsAreTheKeysVirtualKeyCodes) {
    auto ids = [](int id) {
        std::vector<int> v;
        for (const auto& c : keymap_dialog_template(id).controls)
            if (c.kind == ui::ControlKind::PushButton && c.id != ui::IDOK && c.id != ui::IDCANCEL) v.push_back(c.id);
        std::sort(v.begin(), v.end());
        return v;
    };
    std::vector<int> main_keys = {27, 8, 9, 13, 192, 189, 187, 219, 221, 220, 186, 222, 188, 190, 191};
    for (int vk = 112; vk <= 123; ++vk) main_keys.push_back(vk);
    for (int vk = '0'; vk <= '9'; ++vk) main_keys.push_back(vk);
    for (int vk = 'A'; vk <= 'Z'; ++vk) main_keys.push_back(vk);
    std::sort(main_keys.begin(), main_keys.end());
    EXPECT_EQ(ids(DLG_KEYBOARD_MAP), main_keys);
    std::vector<int> pad_keys = {45, 36, 33, 46, 35, 34, 38, 37, 40, 39, 144, 111, 106, 109, 107, 110, 208};
    for (int vk = 96; vk <= 105; ++vk) pad_keys.push_back(vk);
    std::sort(pad_keys.begin(), pad_keys.end());
    EXPECT_EQ(ids(DLG_KEYPAD_MAP), pad_keys);
    EXPECT_EQ(keymap_dialog_template(DLG_KEYBOARD_MAP).caption, "Keyboard Map");
    EXPECT_EQ(keymap_dialog_template(DLG_KEYPAD_MAP).caption, "Keypad Map");

    int focus = -1;
    ui::test::drive_dialog(DLG_KEYPAD_MAP, [&](ui::Dialog& d) {
        focus = d.focus();
        d.user_click(ui::IDCANCEL);
    });
    REMAPKEYPADS(nullptr);
    EXPECT_EQ(focus, 45) << "the focus starts on Ins";
}

// A definition made in the dialog is what the key sends.
TEST_F(KeymapTest, ADefinedKeySendsItsDefinition) {
    ui::test::drive_dialog(DLG_KEYBOARD_MAP, [](ui::Dialog& d) {
        define(d, 'K', "ok^M");
        d.user_click(ui::IDOK);
    });
    REMAPMAINKB(nullptr);
    EXPECT_EQ(send_key_string(nullptr, keyboard.key_defs['K'], 0, 0), 1);
    EXPECT_EQ(line->take(), "ok\r");
}

}  // namespace

// Every key of both pictures shows its whole name, the keypad's Enter too.
TEST_F(KeymapTest, NoKeyNameIsCutOff) {
    std::vector<int> cut_main{-2}, cut_keypad{-2};
    ui::test::drive_dialog(DLG_KEYBOARD_MAP, [&](ui::Dialog& d) {
        cut_main = d.cut_labels();
        d.user_click(ui::IDCANCEL);
    });
    ui::test::drive_dialog(DLG_KEYPAD_MAP, [&](ui::Dialog& d) {
        cut_keypad = d.cut_labels();
        d.user_click(ui::IDCANCEL);
    });
    REMAPMAINKB(nullptr);
    REMAPKEYPADS(nullptr);
    EXPECT_EQ(cut_main, std::vector<int>{});
    EXPECT_EQ(cut_keypad, std::vector<int>{});
}
