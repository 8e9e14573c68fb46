// The file groups that the start-up reads from the description file, seen
// through where a whole update run ("/go /no-backup", the launch declined)
// puts each group's files.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"

namespace fs = std::filesystem;

namespace {

// Every test starts with Demo installed and registered under C:\Program Files\Demo, holding the
// old fixture.
class FileGroupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefix.WriteSystemReg(AppPathsRegistry("Demo.exe", "C:\\Program Files\\Demo"));
        installed = Dir("Program Files/Demo");
        fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_old.exe", installed + "/Demo.exe");
    }
    // Creates the folder on the host, under drive C, before the run and returns its host path.
    std::string Dir(const std::string& relative) {
        const std::string d = prefix.DriveC() + "/" + relative;
        fs::create_directories(d);
        return d;
    }
    // A source folder with the new executable, the description and one small
    // file for each name given.
    void MakeSource(const std::string& ini, const std::vector<std::string>& files) {
        // AppName=Demo always comes first; each listed file's content is "content of <name>".
        std::vector<std::pair<std::string, std::string>> content{{"Update.ini", "[Startup]\nAppName=Demo\n" + ini}};
        for (const auto& f : files) content.push_back({f, "content of " + f + "\n"});
        source = MakeSourceFolder(prefix.DriveC() + "/Source", content);
        fs::copy_file(UPD_APP_FIXTURES_DIR "/Demo_new.exe", source + "/Demo.exe");
    }
    ProgramResult Update(std::vector<std::string> args = {}, int code = 0) {
        // "/go" and "/no-backup" always lead the arguments. The script "no" declines the launch
        // question at the end; pass code 3 for a start-up failure.
        args.insert(args.begin(), {"/go", "/no-backup"});
        ProgramResult r = RunUpdater(source, args, {{"UPDATER_SCRIPT", "no"}});
        EXPECT_EQ(r.ExitCode, code) << r.Describe();
        return r;
    }
    bool Has(const std::string& hostFile) { return fs::exists(hostFile); }

    TempPrefix prefix;
    std::string installed, source;
};

// "Other Files0" takes slot 0. Because "Other Files1" is missing, the numbered groups end there,
// and the plain group takes slot 1.
TEST_F(FileGroupsTest, NumberedGroupsEndAtTheFirstGapAndThePlainGroupTakesThatSlot) {
    const std::string g0 = Dir("G0"), g2 = Dir("G2"), plain = Dir("Plain");
    MakeSource(IniListSection("Other Files0", {"g0.txt"}, "DestPath=C:\\G0") +
                   IniListSection("Other Files2", {"g2.txt"}, "DestPath=C:\\G2") +
                   IniListSection("Other Files", {"plain.txt"}, "DestPath=C:\\Plain"),
               {"g0.txt", "g2.txt", "plain.txt"});
    ProgramResult r = Update();
    EXPECT_TRUE(Has(g0 + "/g0.txt")) << r.Describe();
    EXPECT_TRUE(Has(plain + "/plain.txt")) << r.Describe();
    EXPECT_FALSE(Has(g2 + "/g2.txt"));   // "Other Files2" is never read
    // The executable is still in its installed folder after the run.
    EXPECT_TRUE(Has(installed + "/Demo.exe"));
}

TEST_F(FileGroupsTest, AnEmptyNumberedSectionGivesItsSlotAndDestinationToThePlainGroup) {
    const std::string empty = Dir("Empty");
    // Qty=0 leaves the numbered section empty. The plain group takes its slot but not its DestPath
    // of C:\Empty.
    MakeSource("[Other Files0]\nDestPath=C:\\Empty\nQty=0\n" + IniListSection("Other Files", {"plain.txt"}),
               {"plain.txt"});
    ProgramResult r = Update();
    // The plain group has no DestPath: the installed application folder.
    EXPECT_TRUE(Has(installed + "/plain.txt")) << r.Describe();
    EXPECT_FALSE(Has(empty + "/plain.txt"));
}

TEST_F(FileGroupsTest, DestinationMacrosResolveInAnyCase) {
    // [SYSTEM] and [Windows] are expected to map to these host folders of the prefix. [Program
    // Files] maps to the installed application folder.
    const std::string sys = prefix.DriveC() + "/windows/system32", win = prefix.DriveC() + "/windows";
    // A bracketed word inside a longer path is taken literally, not as a macro.
    const std::string literal = Dir("Literal [system]");
    MakeSource(IniListSection("Other Files0", {"a.txt"}, "DestPath=[Program FILES]") +
                   IniListSection("Other Files1", {"b.txt"}, "DestPath=[SYSTEM]") +
                   IniListSection("Other Files2", {"c.txt"}, "DestPath=[Windows]") +
                   IniListSection("Other Files3", {"d.txt"}, "DestPath=C:\\Literal [system]") +
                   IniListSection("Other Files", {"e.txt"}, "DestPath=[program files]"),
               {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
    ProgramResult r = Update();
    EXPECT_TRUE(Has(installed + "/a.txt")) << r.Describe();
    EXPECT_TRUE(Has(sys + "/b.txt")) << r.Describe();
    EXPECT_TRUE(Has(win + "/c.txt")) << r.Describe();
    EXPECT_TRUE(Has(literal + "/d.txt")) << r.Describe();
    EXPECT_TRUE(Has(installed + "/e.txt")) << r.Describe();
}

TEST_F(FileGroupsTest, GroupsKeepTheStartUpFolderWhenPathMovesTheProgramFiles) {
    const std::string elsewhere = Dir("Elsewhere");
    MakeSource(IniListSection("Program Files", {"prog.txt"}) + IniListSection("Other Files", {"group.txt"}),
               {"prog.txt", "group.txt"});
    // "/path" moves Demo.exe and the Program Files list to C:\Elsewhere. The plain group without
    // DestPath still goes to the folder found at start-up.
    ProgramResult r = Update({"/path=C:\\Elsewhere"});
    EXPECT_TRUE(Has(elsewhere + "/Demo.exe")) << r.Describe();
    EXPECT_TRUE(Has(elsewhere + "/prog.txt"));
    EXPECT_TRUE(Has(installed + "/group.txt"));
    EXPECT_FALSE(Has(elsewhere + "/group.txt"));
}

TEST_F(FileGroupsTest, TenNumberedGroupsFitOnlyWithAnEmptyPlainGroup) {
    std::string groups;
    std::vector<std::string> files;
    // Ten groups, "Other Files0" to "Other Files9", each with its own file and destination folder,
    // fill every numbered slot.
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        Dir("G" + n);
        groups += IniListSection("Other Files" + n, {"g" + n + ".txt"}, "DestPath=C:\\G" + n);
        files.push_back("g" + n + ".txt");
    }
    files.push_back("plain.txt");

    // A non-empty plain group has no slot left: the start-up refuses, nothing is copied.
    MakeSource(groups + IniListSection("Other Files", {"plain.txt"}), files);
    // A start-up failure ends with 3 and, as checked below, copies none of the ten files.
    ProgramResult refused = Update({}, 3);   // a start-up failure
    const auto boxes = refused.LinesStartingWith("msgbox ");
    ASSERT_EQ(boxes.size(), 1u) << refused.Describe();
    EXPECT_EQ(boxes[0], "msgbox \"Startup Error\" " +
                            TranscriptQuote("Too many file groups: \"Other Files0\" to \"Other Files9\" all list "
                                            "files, so the files of \"Other Files\" have no group left. Move them "
                                            "into one of the numbered groups.") +
                            " [OK] -> OK (script ended)");
    EXPECT_TRUE(refused.LinesStartingWith("show ").empty());
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(Has(prefix.DriveC() + "/G" + std::to_string(i) + "/g" + std::to_string(i) + ".txt"));

    // Without it (empty, or no section at all) all ten groups are copied.
    for (const std::string& plain : {std::string("[Other Files]\nQty=0\n"), std::string()}) {
        // The source folder is removed first, so the new description is the only one there.
        fs::remove_all(source);
        MakeSource(groups + plain, files);
        ProgramResult r = Update();
        EXPECT_TRUE(r.LinesStartingWith("msgbox \"Startup Error\"").empty()) << r.Describe();
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(Has(prefix.DriveC() + "/G" + std::to_string(i) + "/g" + std::to_string(i) + ".txt")) << i;
        EXPECT_FALSE(Has(installed + "/plain.txt"));
        // The copied files are removed, so the next pass proves its own copies.
        for (int i = 0; i < 10; ++i) fs::remove(prefix.DriveC() + "/G" + std::to_string(i) + "/g" + std::to_string(i) + ".txt");
    }
}

}  // namespace
