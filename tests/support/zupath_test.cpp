// Folder and file-name values.
#include "support/zupath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/version.h"
#include "tests/common/tempprefix.h"

namespace fs = std::filesystem;

TEST(ZuPathTest, FoldersEndInOneBackslash) {
    // These are the folders of the test platform, each ending in exactly one backslash.
    EXPECT_EQ(SystemFolder(), "C:\\windows\\system32\\");
    EXPECT_EQ(WindowsFolder(), "C:\\windows\\");
}

TEST(ZuPathTest, EnsureTrailingBackslash) {
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        {"", ""},
        {"C:", "C:\\"},
        {"C:\\Apps", "C:\\Apps\\"},
        {"C:\\Apps\\", "C:\\Apps\\"},
        {"C:\\Apps/", "C:\\Apps/\\"},  // a forward slash does not count
        {"\\", "\\"},
    };
    for (const auto& k : cases) {
        ZuPath p(k.text);
        // EnsureTrailingBackslash changes Text in place and returns the new text; an empty text
        // stays empty, and only a backslash counts as an ending, so a trailing "/" gets one more.
        EXPECT_EQ(p.EnsureTrailingBackslash(), k.expect) << k.text;
        EXPECT_EQ(p.Text, k.expect) << k.text;
    }
}

TEST(ZuPathTest, JoinNameNormalisesTheFolderInPlace) {
    ZuPath empty("");
    // An empty folder gives the name alone and gets no backslash added.
    EXPECT_EQ(empty.JoinName("App.exe"), "App.exe");
    EXPECT_EQ(empty.Text, "");

    ZuPath apps("C:\\Apps");
    EXPECT_EQ(apps.JoinName(std::string("App.exe")), "C:\\Apps\\App.exe");
    // JoinName adds the backslash to the folder object itself, not only to the joined result.
    EXPECT_EQ(apps.Text, "C:\\Apps\\");
    EXPECT_EQ(apps.JoinName("..\\x/y"), "C:\\Apps\\..\\x/y");  // the name is not examined

    ZuPath nullName("C:\\Apps");
    // A null name joins as nothing, leaving the folder with its backslash; a null text constructs
    // an empty value.
    EXPECT_EQ(nullName.JoinName(static_cast<const char*>(nullptr)), "C:\\Apps\\");
    EXPECT_EQ(ZuPath(static_cast<const char*>(nullptr)).Text, "");
    EXPECT_EQ(ZuFilename(static_cast<const char*>(nullptr)).Text, "");
}

TEST(ZuPathTest, AppendPathAddsNoBackslashAfterThePart) {
    ZuPath backup("D:\\App\\Backup");
    // AppendPath first ensures the backslash on the receiver, then appends the part as it stands,
    // and returns the receiver so calls can be chained.
    ZuPath& r = backup.AppendPath(ZuPath("Version 2\\"));
    EXPECT_EQ(&r, &backup);
    EXPECT_EQ(backup.Text, "D:\\App\\Backup\\Version 2\\");

    ZuPath sub("D:\\App\\Backup");
    EXPECT_EQ(sub.AppendPath(ZuPath("Sub")).Text, "D:\\App\\Backup\\Sub");
    ZuPath none("");
    // An empty receiver takes the part alone, with no leading backslash.
    EXPECT_EQ(none.AppendPath(ZuPath("Sub")).Text, "Sub");
}

TEST(ZuPathTest, AssignTakesTextAsItStands) {
    ZuPath p("C:\\Old");
    EXPECT_EQ(&p.Assign(ZuPath("D:\\New")), &p);
    EXPECT_EQ(p.Text, "D:\\New");
    // Assign keeps "[system]" as text; only ExpandMacro resolves it.
    EXPECT_EQ(p.Assign(std::string("[system]")).Text, "[system]");
    EXPECT_EQ(p.Assign("E:").Text, "E:");

    // Values are independent copies.
    ZuPath copy = p;
    copy.EnsureTrailingBackslash();
    EXPECT_EQ(p.Text, "E:");
    EXPECT_EQ(copy.Text, "E:\\");
}

TEST(ZuPathTest, ExpandMacroResolvesOnlyTheWholeText) {
    struct Case {
        const char* text;
        std::string expect;
    } cases[] = {
        {"[system]", "C:\\windows\\system32\\"},
        {"[SYSTEM]", "C:\\windows\\system32\\"},
        {"[System]", "C:\\windows\\system32\\"},
        {"[windows]", "C:\\windows\\"},
        {"[WINDOWS]", "C:\\windows\\"},
        {"C:\\Tools", "C:\\Tools"},
        {"c:\\MiXed Case", "c:\\MiXed Case"},
        {"", ""},
        {" [system]", " [system]"},
        {"[system] ", "[system] "},
        {"[system]\\Drivers", "[system]\\Drivers"},
        {"[program files]", "[program files]"},
    };
    for (const auto& k : cases) {
        // Each case starts from "previous" to show that ExpandMacro replaces Text in every case;
        // it resolves a macro only when the whole argument is one, in any letter case, and
        // otherwise takes the argument as it stands.
        ZuPath p("previous");
        p.ExpandMacro(k.text);
        EXPECT_EQ(p.Text, k.expect) << k.text;
    }
    ZuPath s, w;
    s.SetSystemFolder();
    w.SetWindowsFolder();
    // SetSystemFolder and SetWindowsFolder give the same text as the free functions, trailing
    // backslash included.
    EXPECT_EQ(s.Text, SystemFolder());
    EXPECT_EQ(w.Text, WindowsFolder());
}

TEST(ZuPathTest, ContainsFolderIsAnExactSubstringWithTheBackslash) {
    struct Case {
        const char* text;
        bool system, windows;
    } cases[] = {
        {"C:\\windows\\system32\\", true, true},
        {"C:\\windows\\system32\\drivers\\", true, true},
        {"X:\\copy of C:\\windows\\system32\\", true, true},  // anywhere in the text
        {"C:\\WINDOWS\\SYSTEM32\\", false, false},            // letter case matters
        {"C:\\windows\\system32", false, true},               // no trailing backslash
        {"C:\\windows\\Fonts\\", false, true},
        {"C:\\windows", false, false},
        {"C:\\Program Files\\App\\", false, false},
        {"", false, false},
    };
    for (const auto& k : cases) {
        ZuPath p(k.text);
        // Both checks look for the folder text with its trailing backslash anywhere in Text, with
        // letter case counting; "C:\windows\system32" without its final backslash still contains
        // the Windows folder.
        EXPECT_EQ(p.ContainsSystemFolder(), k.system) << k.text;
        EXPECT_EQ(p.ContainsWindowsFolder(), k.windows) << k.text;
    }
}

TEST(ZuFilenameTest, Parts) {
    struct Case {
        const char* text;
        const char* folder;
        const char* name;
    } cases[] = {
        {"C:\\A\\x.txt", "C:\\A\\", "x.txt"},
        {"C:", "C:", ""},
        {"C:x.txt", "C:", "x.txt"},
        {"x.txt", "", "x.txt"},
        {"C:\\A\\", "C:\\A\\", ""},
        {"C:/A/x.txt", "C:", "/A/x.txt"},  // a forward slash is no separator
        {"", "", ""},
    };
    for (const auto& k : cases) {
        ZuFilename f(k.text);
        // The folder part runs up to and includes the last backslash, or else up to a drive colon;
        // a forward slash is part of the name.
        EXPECT_EQ(f.FolderPart(), k.folder) << k.text;
        EXPECT_EQ(f.NamePart(), k.name) << k.text;
    }
}

TEST(ZuFilenameTest, ChangeExtension) {
    struct Case {
        const char* text;
        const char* ext;
        const char* expect;
    } cases[] = {
        {"C:\\A\\App", "exe", "C:\\A\\App.exe"},
        {"C:\\A\\App.tmp", "exe", "C:\\A\\App.exe"},
        {"C:\\A\\App.tmp", ".exe", "C:\\A\\App.exe"},
        {"C:\\A\\App", "", "C:\\A\\App."},
        {"C:\\A\\x.txt", "tar.gz", "C:\\A\\xtar.gz"},  // an argument with a dot gets none
        {"C:\\a.b\\file", "exe", "C:\\a.b\\file.exe"},  // the folder's dot is no extension
        {"C:\\A\\name.", "exe", "C:\\A\\name.exe"},
        {"C:\\A\\x.tar.gz", ".zip", "C:\\A\\x.tar.zip"},
        {"C:.ini", "exe", "C:.exe"},
        {"", "exe", ".exe"},
    };
    for (const auto& k : cases) {
        ZuFilename f(k.text);
        // The old extension is the text from the last dot after the last backslash or colon; a
        // leading dot of the argument is dropped, an argument that has a dot of its own gets no
        // dot added, and an empty text gives ".exe".
        f.ChangeExtension(k.ext);
        EXPECT_EQ(f.Text, k.expect) << k.text << " + " << k.ext;
    }
}

TEST(ZuFilenameTest, MoveRenameAndRebase) {
    struct Case {
        const char* op;
        const char* text;
        const char* arg;
        const char* expect;
    } cases[] = {
        {"move", "C:\\A\\x.txt", "", "x.txt"},
        {"move", "C:\\A\\x.txt", "D:\\B", "D:\\B\\x.txt"},
        {"move", "x.txt", "D:\\B\\", "D:\\B\\x.txt"},
        {"move", "C:x.txt", "D:", "D:\\x.txt"},
        {"name", "C:\\A\\x.txt", "D:\\Other\\y.exe", "C:\\A\\y.exe"},
        {"name", "C:\\A\\x.txt", "y.exe", "C:\\A\\y.exe"},
        {"name", "x.txt", "D:y.exe", "y.exe"},
        {"base", "C:\\Src\\Update.ini", "Setup", "C:\\Src\\Setup.ini"},
        {"base", "C:\\A\\Update", "Setup", "C:\\A\\Setup"},
        {"base", "C:\\a.b\\file", "x", "C:\\a.b\\x"},
        {"base", "Update.ini", "Setup", "Setup.ini"},
    };
    for (const auto& k : cases) {
        ZuFilename f(k.text);
        const std::string op = k.op;
        if (op == "move")
            f.MoveToFolder(k.arg);
        else if (op == "name")
            f.ReplaceName(k.arg);
        else
            f.ReplaceBaseName(k.arg);
        // MoveToFolder with an empty folder leaves the bare name and puts a backslash after "D:";
        // ReplaceName keeps this value's folder and takes only the argument's name;
        // ReplaceBaseName keeps the extension.
        EXPECT_EQ(f.Text, k.expect) << k.op << " " << k.text << " " << k.arg;
    }
}

TEST(ZuFilenameTest, ExistsOnlyForFiles) {
    TempPrefix p;
    // TempPrefix places this Windows path in a host folder, so Exists is checked against a real
    // file.
    p.WriteFile("C:\\Apps\\App.exe", "MZ");
    struct Case {
        const char* name;
        bool exists;
    } cases[] = {
        {"C:\\Apps\\App.exe", true},
        {"c:\\apps\\APP.EXE", true},
        {"C:\\Apps", false},
        {"C:\\Apps\\Other.exe", false},
        {"Q:\\App.exe", false},
        {"", false},
    };
    // Exists ignores letter case, and it is false for a folder, an unknown drive or an empty name.
    for (const auto& k : cases) EXPECT_EQ(ZuFilename(k.name).Exists(), k.exists) << k.name;
}

TEST(ZuFilenameTest, GetIconPassesThePlatformIconOn) {
    TempPrefix p;
    const std::string fixture = std::string(UPD_FIXTURES_DIR) + "/version_en64.exe";
    // The test is skipped when the PE fixture has not been built.
    if (!fs::exists(fixture)) GTEST_SKIP() << "PE fixtures not built";
    fs::copy_file(fixture, p.Host("C:\\App.exe"));
    p.WriteFile("C:\\plain.txt", "no icons here");

    ZuFilename app("C:\\App.exe");
    plat::HICON icon = app.GetIcon(0);
    plat::HICON direct = plat::ExtractIcon("C:\\App.exe", 0);
    ASSERT_TRUE(direct);
    ASSERT_TRUE(icon);
    // GetIcon gives the same icon handle contents as ExtractIcon itself; an index past the file's
    // icons, a file with no icons and a missing file each give a null icon.
    EXPECT_EQ(icon->Ico, direct->Ico);
    EXPECT_FALSE(app.GetIcon(99));
    EXPECT_FALSE(ZuFilename("C:\\plain.txt").GetIcon(0));
    EXPECT_FALSE(ZuFilename("C:\\missing.exe").GetIcon(0));
}
