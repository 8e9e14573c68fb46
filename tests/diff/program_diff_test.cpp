// The whole program on both builds: each case starts from the same state in
// one real Wine prefix (its own folder C:\Cases\<name>, files in the system and
// Windows folders, the registry's App Paths), runs the Linux build, puts the
// starting state back, runs the Windows build under wine with the same
// arguments, script and environment, and compares the two runs: the
// transcripts byte for byte, the exit codes, every file of the case's folder
// (installed copy, backups, group folder, source folder) and every file that
// changed under C:\windows, with content and last-write time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/common/tempprefix.h"
#include "tests/diff/winebox.h"

namespace fs = std::filesystem;

namespace {

const std::string kOld = UPD_APP_FIXTURES_DIR "/Demo_old.exe";              // 1.0.0.0, "old build"
const std::string kNew = UPD_APP_FIXTURES_DIR "/Demo_new.exe";              // 2.0.0.0, "new build"
const std::string kNoVersion = UPD_APP_FIXTURES_DIR "/Demo_noversion.exe";  // no resources

// Last-write times of the starting state (UTC; the runs use TZ=UTC).
constexpr int64_t kOldTime = 1577836800;  // 2020-01-01 00:00:00: midnight, a build date without time
constexpr int64_t kNewTime = 1623752431;  // 2021-06-15 10:20:31.7: an odd second with a fraction
constexpr int32_t kNewNsec = 700000000;
constexpr int64_t kDataTime = 1700000001;  // 2023-11-14 22:13:21

// The installed applications the registry knows: executable name -> Path.
const std::vector<std::pair<std::string, std::string>> kAppPaths = {
    {"Both.exe", "C:\\Cases\\both\\Program Files\\Demo"},
    {"OldMissing.exe", "C:\\Cases\\oldmissing\\Program Files\\Demo\\"},
    {"NoVersion.exe", "C:\\Cases\\noversion\\Program Files\\Demo"},
    {"Full.exe", "C:\\Cases\\full\\Program Files\\Demo"},
    {"PathSw.exe", "C:\\Cases\\pathsw\\Program Files\\Demo"},
    {"Help.exe", "C:\\Cases\\help\\Program Files\\Demo"},
    {"NoBackup.exe", "C:\\Cases\\nobackup\\Program Files\\Demo"},
    {"Restart.exe", "C:\\Cases\\restart\\Program Files\\Demo"},
    {"Silent.exe", "C:\\Cases\\silent\\Program Files\\Demo"},
    {"DryRun.exe", "C:\\Cases\\dryrun\\Program Files\\Demo"},
    {"Declined.exe", "C:\\Cases\\declined\\Program Files\\Demo"},
    {"RollbackNone.exe", "C:\\Cases\\rollbacknone\\Program Files\\Demo"},
    {"Rollback.exe", "C:\\Cases\\rollback\\Program Files\\Demo"},
    {"Seasons.exe", "C:\\Cases\\seasons\\Program Files\\Demo"},
    {"Changes.exe", "C:\\Cases\\changes\\Program Files\\Demo"},
    {"Kinds.exe", "C:\\Cases\\kinds\\Program Files\\Demo"},
    {"DstTime.exe", "C:\\Cases\\dsttime\\Program Files\\Demo"},
    {"ReadOnly.exe", "C:\\Cases\\readonly\\Program Files\\Demo"},
    {"Ansi.exe", "C:\\Cases\\ansi\\Program Files\\Demo"},
    {"Slash.exe", "C:\\Cases\\slash\\Program Files\\Demo"},
    {"Spelling.exe", "C:\\Cases\\spelling\\Program Files\\Demo"},
    {"FarDates.exe", "C:\\Cases\\fardates\\Program Files\\Demo"},
    {"InUse.exe", "C:\\Cases\\inuse\\Program Files\\Demo"},
    {"Current.exe", "C:\\Cases\\current\\Program Files\\Demo"},
    {"SignedOk.exe", "C:\\Cases\\signedok\\Program Files\\Demo"},
    {"SignedSsl.exe", "C:\\Cases\\signedssl\\Program Files\\Demo"},
    {"SignedByB.exe", "C:\\Cases\\signedbyb\\Program Files\\Demo"},
    {"SignedByte.exe", "C:\\Cases\\signedbyte\\Program Files\\Demo"},
    {"SignedSig.exe", "C:\\Cases\\signedsig\\Program Files\\Demo"},
    {"SignedOlder.exe", "C:\\Cases\\signedolder\\Program Files\\Demo"},
};

std::string RegEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// The file of one case: Windows names, host files written with fixed times.
class CaseFiles {
public:
    CaseFiles(const WineBox& box, std::string name) : FBox(box), FName(std::move(name)) {}
    std::string Dir() const { return "C:\\Cases\\" + FName; }
    std::string Source() const { return Dir() + "\\Source"; }
    std::string Installed() const { return Dir() + "\\Program Files\\Demo"; }
    void Put(const std::string& win, const std::string& content, int64_t sec = kDataTime, int32_t nsec = 0) const {
        WriteFileAt(FBox.HostC(win), content, sec, nsec);
    }
    void PutFile(const std::string& win, const std::string& hostFile, int64_t sec, int32_t nsec = 0) const {
        Put(win, ReadWholeFile(hostFile), sec, nsec);
    }
    void MakeDir(const std::string& win) const { fs::create_directories(FBox.HostC(win)); }
    // The file read-only (for wine: the read-only attribute), as every file copied from a CD is.
    void ReadOnly(const std::string& win) const {
        fs::permissions(FBox.HostC(win), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

private:
    const WineBox& FBox;
    std::string FName;
};

struct Case {
    std::string Name;  // its folder C:\Cases\<Name>
    std::vector<std::string> Args;
    std::string Script;
    std::function<void(const CaseFiles&)> Setup;
    // Lines (or parts of lines) the transcript must hold: the case does what it is meant to.
    std::vector<std::string> Expect;
    // Files the run must leave: Windows name, and the content or the fixture whose content it is.
    struct Want {
        std::string Win, Content, SameAs = {};
        int64_t MTime = -1;  // its last-write time in whole seconds since 1970 (UTC); -1: not checked
    };
    std::vector<Want> ExpectFiles = {};
    // The transcript holds a system message text, which wine words in its own way:
    // the text before ". Error #: N" is masked in both transcripts.
    bool MaskSystemText = false;
    // The exit code both builds must end with.
    int Code = 0;
    // Environment of both runs beyond the box's own (TZ=UTC unless set here).
    EnvChanges Env = {};
};

struct Outcome {
    ProgramResult Run;
    std::map<std::string, FileState> CaseTree;       // C:\Cases\<name>, the programs themselves left out
    std::map<std::string, FileState> WindowsChanges;  // files new or changed under C:\windows
};

std::string MaskSystemText(const std::string& transcript) {
    static const std::regex text("\"[^\"\n]*\\. Error #: ([0-9]+)\"");
    return std::regex_replace(transcript, text, "\"<system text>. Error #: $1\"");
}

// Per-file differences, briefly (contents are binaries).
std::string TreeDifferences(const std::map<std::string, FileState>& a, const std::map<std::string, FileState>& b) {
    std::ostringstream out;
    for (const auto& [name, fa] : a) {
        auto it = b.find(name);
        if (it == b.end()) {
            out << "  only after the Linux build: " << name << "\n";
            continue;
        }
        if (fa.Content != it->second.Content)
            out << "  content differs: " << name << " (" << fa.Content.size() << " / " << it->second.Content.size()
                << " bytes)\n";
        // The rollback manifest is a new file of each run: its content is compared, its time is the run's.
        const bool runTime = name.size() >= 16 && name.compare(name.size() - 16, 16, "~newest.manifest") == 0;
        if (fa.MTimeNs != it->second.MTimeNs && !runTime)
            out << "  last-write time differs: " << name << " (" << fa.MTimeNs << " / " << it->second.MTimeNs
                << " ns)\n";
    }
    for (const auto& [name, fb] : b)
        if (!a.count(name)) out << "  only after the Windows build: " << name << "\n";
    return out.str();
}

class ProgramDiffTest : public ::testing::TestWithParam<Case> {
protected:
    WineBox& Box = WineBox::Get();
    const std::string Windows = Box.HostC("C:\\windows");

    Outcome RunOnce(const Case& c, bool windowsBuild) {
        const CaseFiles files(Box, c.Name);
        const std::string caseHost = Box.HostC(files.Dir());
        const TreeSnapshot clean = TreeSnapshot::Take(Windows);
        fs::remove_all(caseHost);
        files.MakeDir(files.Source());
        c.Setup(files);
        const std::string source = Box.HostC(files.Source());
        const TreeSnapshot before = TreeSnapshot::Take(Windows);

        Outcome o;
        EnvChanges env = c.Env;
        env["UPDATER_SCRIPT"] = c.Script;
        if (windowsBuild) {
            fs::copy_file(WindowsUpdater(), source + "/Updater.exe");
            o.Run = Box.RunWine(files.Source() + "\\Updater.exe", c.Args, env, source);
        } else {
            fs::copy_file(BuiltUpdater(), source + "/updater");
            fs::permissions(source + "/updater", fs::perms::owner_all, fs::perm_options::add);
            o.Run = Box.RunHost(source + "/updater", c.Args, env, source);
        }
        o.CaseTree = ReadTree(caseHost, {"Source/updater", "Source/Updater.exe"});
        // A run report: its times are the run's; the rest must be the same in both builds.
        if (auto it = o.CaseTree.find("report.json"); it != o.CaseTree.end()) {
            static const std::regex times("\"(started|ended)\": \"[^\"]*\"");
            it->second.Content = std::regex_replace(it->second.Content, times, "\"$1\": \"<time>\"");
            it->second.MTimeNs = 0;
        }
        o.WindowsChanges = TreeChanges(Windows, before);
        for (const Case::Want& w : c.ExpectFiles) {
            std::error_code ec;
            const std::string host = Box.HostC(w.Win);
            EXPECT_EQ(fs::exists(host, ec) ? ReadWholeFile(host) : "<missing>",
                      w.SameAs.empty() ? w.Content : ReadWholeFile(w.SameAs))
                << w.Win << " after the " << (windowsBuild ? "Windows" : "Linux") << " build";
            struct stat st{};
            if (w.MTime >= 0 && stat(host.c_str(), &st) == 0) {
                EXPECT_EQ(st.st_mtim.tv_sec, w.MTime) << w.Win << " after the " << (windowsBuild ? "Windows" : "Linux") << " build";
                EXPECT_EQ(st.st_mtim.tv_nsec, 0) << w.Win;
            }
        }
        // Back to the state before the case: what the run or the setup added under C:\windows goes.
        RemoveNewEntries(Windows, clean);
        fs::remove_all(caseHost);
        return o;
    }
};

TEST_P(ProgramDiffTest, BothBuildsAlike) {
    const Case& c = GetParam();
    const Outcome linux = RunOnce(c, false);
    const Outcome windows = RunOnce(c, true);

    EXPECT_EQ(linux.Run.ExitCode, c.Code) << linux.Run.Describe();
    EXPECT_FALSE(linux.Run.TimedOut);
    EXPECT_FALSE(windows.Run.TimedOut);
    for (const std::string& want : c.Expect)
        EXPECT_NE(linux.Run.Out.find(want), std::string::npos) << "missing: " << want << "\n" << linux.Run.Describe();

    // The comparison sees the files: what the case expects is among what was read.
    const std::string caseDir = "C:\\Cases\\" + c.Name + "\\";
    for (const Case::Want& w : c.ExpectFiles) {
        if (w.Content == "<missing>") continue;
        std::string rel;
        const std::map<std::string, FileState>* tree = nullptr;
        if (w.Win.rfind(caseDir, 0) == 0) {
            rel = w.Win.substr(caseDir.size());
            tree = &linux.CaseTree;
        } else if (w.Win.rfind("C:\\windows\\", 0) == 0) {
            rel = w.Win.substr(11);
            tree = &linux.WindowsChanges;
        }
        std::replace(rel.begin(), rel.end(), '\\', '/');
        if (tree) {
            EXPECT_EQ(tree->count(rel), 1u) << w.Win << " not among the files compared";
        }
    }

    EXPECT_EQ(windows.Run.ExitCode, linux.Run.ExitCode) << windows.Run.Describe();
    const std::string lin = c.MaskSystemText ? MaskSystemText(linux.Run.Out) : linux.Run.Out;
    const std::string win = c.MaskSystemText ? MaskSystemText(windows.Run.Out) : windows.Run.Out;
    EXPECT_EQ(lin, win) << "Linux build:\n" << linux.Run.Describe() << "\nWindows build:\n" << windows.Run.Describe();
    EXPECT_EQ(TreeDifferences(linux.CaseTree, windows.CaseTree), "") << "under C:\\Cases\\" << c.Name;
    EXPECT_EQ(TreeDifferences(linux.WindowsChanges, windows.WindowsChanges), "") << "under C:\\windows";
}

// ---- the cases ---------------------------------------------------------------

const std::string kLaunchNo = "msgbox \"Launch New Version\" \"Do you want to launch the new Version?\" [Yes|No] -> No";
const std::string kHelpBox = "msgbox \"Help\" \"/go/path=/restart/[no-]backup/[H]elp<TAB><TAB>-'this box'\" [OK] -> OK";

// Installed old copy and new copy in the source folder, under `exe`.
void Versions(const CaseFiles& f, const std::string& exe, const std::string& oldFile, const std::string& newFile,
              const std::string& ini = "Update.ini") {
    if (!oldFile.empty()) f.PutFile(f.Installed() + "\\" + exe + ".exe", oldFile, kOldTime);
    else f.MakeDir(f.Installed());
    if (!newFile.empty()) f.PutFile(f.Source() + "\\" + exe + ".exe", newFile, kNewTime, kNewNsec);
    f.Put(f.Source() + "\\" + ini, "[Startup]\nAppName=" + exe + "\n");
}

std::string List(const std::string& section, const std::vector<std::string>& entries, const std::string& extra = {}) {
    std::string s = "[" + section + "]\n" + extra + "Qty=" + std::to_string(entries.size()) + "\n";
    for (size_t i = 0; i < entries.size(); ++i) s += std::to_string(i) + "=" + entries[i] + "\n";
    return s;
}

// A whole update: program files (one in a sub-folder, one new), a system file,
// a group in the Windows folder ([windows]) and one elsewhere.
void FullUpdate(const CaseFiles& f, const std::string& exe) {
    std::string name = exe;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    Versions(f, exe, kOld, kNew);
    f.Put(f.Source() + "\\Update.ini",
          "[Startup]\r\nAppName=" + exe + "\r\n" + List("Program Files", {"Help\\Demo.hlp", "added.txt"}) +
              List("System Files", {name + "w3.dll"}) +
              List("Other Files0", {name + "w3.ini"}, "DestPath=[windows]\n") +
              List("Other Files1", {"shared.dat"}, "DestPath=" + f.Dir() + "\\Shared\n"));
    f.Put(f.Installed() + "\\Help\\Demo.hlp", "old help", kOldTime + 7);
    f.Put("C:\\windows\\system32\\" + name + "w3.dll", "old dll", kOldTime + 3601);
    f.Put("C:\\windows\\" + name + "w3.ini", "[old]\r\n", kOldTime + 86399);
    f.Put(f.Dir() + "\\Shared\\shared.dat", "old shared", kOldTime + 2);
    f.Put(f.Source() + "\\Help\\Demo.hlp", "new help", kDataTime, 999999999);
    f.Put(f.Source() + "\\added.txt", "added", kDataTime + 1);
    f.Put(f.Source() + "\\" + name + "w3.dll", "new dll", kNewTime, kNewNsec);
    f.Put(f.Source() + "\\" + name + "w3.ini", "[new]\r\n", kDataTime - 1);
    f.Put(f.Source() + "\\shared.dat", "new shared", kDataTime + 3);
}

// An installation that an update with a backup has left: the new files, the
// backups of the old ones and the manifest that names them.
void UpdatedWithBackup(const CaseFiles& f, const std::string& exe) {
    std::string name = exe;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string b = f.Installed() + "\\Backup\\Version 1.0.0.0\\";
    const std::string dll = "C:\\windows\\system32\\" + name + "w3.dll";
    Versions(f, exe, kNew, kNew);
    f.Put(f.Installed() + "\\added.txt", "added", kDataTime);
    f.Put(dll, "new dll", kNewTime);
    f.PutFile(b + exe + ".exe", kOld, kOldTime);
    f.Put(b + "System\\" + name + "w3.dll", "old dll", kOldTime + 3600);
    f.Put(f.Installed() + "\\Backup\\~newest.manifest",
          "backup manifest 1\r\nversion\tVersion 1.0.0.0\r\n"
          "replaced\t" + f.Installed() + "\\" + exe + ".exe\t" + b + exe + ".exe\r\n"
          "replaced\t" + dll + "\t" + b + "System\\" + name + "w3.dll\r\n"
          "added\t" + f.Installed() + "\\added.txt\r\n");
}

// ---- signed update folders ------------------------------------------------------

// Key pairs A and B (updater-sign keygen), made once for the test process.
const std::string& SigningKeys() {
    // Removed with the test process.
    struct Folder {
        std::string Dir = fs::temp_directory_path().string() + "/upd-diff-keys-" + std::to_string(getpid());
        Folder() {
            fs::create_directories(Dir);
            for (const char* k : {"a", "b"})
                EXPECT_EQ(RunProcess(UPDATER_SIGN_EXE, {"keygen", Dir + "/" + k + ".key", Dir + "/" + k + ".pub"}, {}).ExitCode,
                          0);
        }
        ~Folder() {
            std::error_code ec;
            fs::remove_all(Dir, ec);
        }
    };
    static const Folder keys;
    return keys.Dir;
}

// The source folder of `f` signed with `key`, by updater-sign or with the
// README's openssl lines. A case is set up once for each build: the signature
// (ECDSA, a new one each time) is made once per case and put back the second
// time, so that both builds see the same bytes and times.
void SignFolder(const CaseFiles& f, const std::string& key, bool openssl = false) {
    static std::map<std::string, std::pair<std::string, std::string>> made;
    auto it = made.find(f.Dir());
    if (it == made.end()) {
        const std::string src = WineBox::Get().HostC(f.Source());
        const std::string k = SigningKeys() + "/" + key + ".key";
        if (openssl) {
            std::vector<std::string> names = {"Update.ini"};
            for (const auto& e : fs::recursive_directory_iterator(src))
                if (e.is_regular_file() && e.path().filename() != "Update.ini")
                    names.push_back(fs::relative(e.path(), src).string());
            const ProgramResult sum = RunProcess("/usr/bin/sha256sum", names, {}, src);
            EXPECT_EQ(sum.ExitCode, 0) << sum.Describe();
            TempPrefix::WriteHostFile(src + "/Update.sha256", sum.Out);
            EXPECT_EQ(RunProcess("/usr/bin/openssl", {"dgst", "-sha256", "-sign", k, "-out", src + "/Update.sha256.sig",
                                                      src + "/Update.sha256"}, {}).ExitCode, 0);
        } else {
            const ProgramResult r = RunProcess(UPDATER_SIGN_EXE, {"sign", src, k}, {});
            EXPECT_EQ(r.ExitCode, 0) << r.Describe();
        }
        it = made.emplace(f.Dir(), std::make_pair(ReadWholeFile(src + "/Update.sha256"),
                                                  ReadWholeFile(src + "/Update.sha256.sig"))).first;
    }
    f.Put(f.Source() + "\\Update.sha256", it->second.first);
    f.Put(f.Source() + "\\Update.sha256.sig", it->second.second);
}

// The installed key: A's.
void InstallKey(const CaseFiles& f) { f.Put(f.Installed() + "\\Update.pub", ReadWholeFile(SigningKeys() + "/a.pub")); }

void SignedCases(std::vector<Case>& cases) {
    // Accepted: signed by updater-sign, and with the openssl lines.
    cases.push_back({"signedok", {"/go", "/no-backup"}, "no",
                     [](const CaseFiles& f) {
                         FullUpdate(f, "SignedOk");
                         InstallKey(f);
                         SignFolder(f, "a");
                     },
                     {kLaunchNo},
                     {{"C:\\Cases\\signedok\\Program Files\\Demo\\SignedOk.exe", "", kNew},
                      {"C:\\Cases\\signedok\\Program Files\\Demo\\Help\\Demo.hlp", "new help"}}});
    cases.push_back({"signedssl", {"/go", "/no-backup"}, "no",
                     [](const CaseFiles& f) {
                         FullUpdate(f, "SignedSsl");
                         InstallKey(f);
                         SignFolder(f, "a", true);
                     },
                     {kLaunchNo},
                     {{"C:\\Cases\\signedssl\\Program Files\\Demo\\SignedSsl.exe", "", kNew}}});
    // Refused, each with its box and exit code 9, the installation unchanged.
    Case byB{"signedbyb", {"/go", "/no-backup"}, "ok",
             [](const CaseFiles& f) {
                 FullUpdate(f, "SignedByB");
                 InstallKey(f);
                 SignFolder(f, "b");
             },
             {"msgbox \"Update Error\" \"The update is not signed by the publisher of the installed application"},
             {{"C:\\Cases\\signedbyb\\Program Files\\Demo\\SignedByB.exe", "", kOld}}};
    Case byte{"signedbyte", {"/go", "/backup"}, "yes; yes; yes; yes; yes; ok",
              [](const CaseFiles& f) {
                  FullUpdate(f, "SignedByte");
                  InstallKey(f);
                  SignFolder(f, "a");
                  f.Put(f.Source() + "\\Help\\Demo.hlp", "new hElp", kDataTime, 999999999);
              },
              {"msgbox \"Update Error\" \"The content of \"\"C:\\Cases\\signedbyte\\Source\\Help\\Demo.hlp\"\" differs"},
              {{"C:\\Cases\\signedbyte\\Program Files\\Demo\\Help\\Demo.hlp", "old help"},
               {"C:\\Cases\\signedbyte\\Program Files\\Demo\\SignedByte.exe", "", kOld}}};
    Case sig{"signedsig", {"/go", "/no-backup"}, "ok",
             [](const CaseFiles& f) {
                 FullUpdate(f, "SignedSig");
                 InstallKey(f);
                 SignFolder(f, "a");
                 f.Put(f.Source() + "\\Update.sha256.sig", "garbage");
             },
             {"is damaged: it is not an ECDSA signature."},
             {{"C:\\Cases\\signedsig\\Program Files\\Demo\\SignedSig.exe", "", kOld}}};
    Case older{"signedolder", {"/silent", "/no-backup"}, "",
               [](const CaseFiles& f) {
                   FullUpdate(f, "SignedOlder");
                   f.PutFile(f.Installed() + "\\SignedOlder.exe", kNew, kOldTime);
                   f.PutFile(f.Source() + "\\SignedOlder.exe", kOld, kNewTime);
                   InstallKey(f);
                   SignFolder(f, "a");
               },
               {},
               {{"C:\\Cases\\signedolder\\Program Files\\Demo\\SignedOlder.exe", "", kNew}}};
    for (Case* c : {&byB, &byte, &sig, &older}) {
        c->Code = 9;
        cases.push_back(*c);
    }
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // Start-up failures.
    cases.push_back({"nodesc", {}, "ok",
                     [](const CaseFiles& f) { f.Put(f.Source() + "\\Readme.txt", "not a description"); },
                     {"msgbox \"Startup Error\" \"Setup.ini is not available!\" [OK] -> OK"}});
    cases.push_back({"noappname", {}, "",
                     [](const CaseFiles& f) { f.Put(f.Source() + "\\Update.ini", "[Startup]\nName=Demo\n"); },
                     {"\"Application is not available!\""}});
    cases.push_back({"notinstalled", {}, "",
                     [](const CaseFiles& f) { f.Put(f.Source() + "\\Update.ini", "[Startup]\nAppName=NotThere\n"); },
                     {"\"Application (NotThere.exe) not installed.\" [OK]"}});
    cases.push_back({"notinstalledsetup", {}, "no",
                     [](const CaseFiles& f) { f.Put(f.Source() + "\\Setup.ini", "[Startup]\nAppName=NotThere\n"); },
                     {"Do you want to run the Setup program.\" [Yes|No] -> No"}});
    // Yes to the setup question without a Setup.exe: the failed start's report
    // carries the system's text for code 2 (masked).
    Case noSetup{"nosetupexe", {}, "yes",
                 [](const CaseFiles& f) { f.Put(f.Source() + "\\Setup.ini", "[Startup]\nAppName=NotThere\n"); },
                 {"exception \"Updater\" \"", ". Error #: 2\""}};
    noSetup.MaskSystemText = true;
    cases.push_back(noSetup);
    for (Case& c : cases) c.Code = 3;   // each a start-up failure

    // The version display.
    cases.push_back({"both", {}, "", [](const CaseFiles& f) { Versions(f, "Both", kOld, kNew); },
                     {"lblOldFileVersion=\"Version: 1.0.0.0\"", "lblNewFileVersion=\"Version: 2.0.0.0\"",
                      "lblOldBuildInfo=\"Build Info: 2020-01-01 old build\"",
                      "lblNewBuildInfo=\"Build Info: 2021-06-15 10:20:30 new build\""}});
    cases.push_back({"oldmissing", {}, "", [](const CaseFiles& f) { Versions(f, "OldMissing", "", kNew); },
                     {"lblOldFileVersion=\"C:\\Cases\\oldmissing\\Program Files\\Demo\\OldMissing.exe\"",
                      "lblOldBuildInfo=\" is not available.\"", "iOldFile=empty"}});
    cases.push_back({"noversion", {}, "", [](const CaseFiles& f) { Versions(f, "NoVersion", kNoVersion, kNew, "Setup.ini"); },
                     {"lblOldBuildInfo=\" has no version information.\"", "lblNewFileVersion=\"Version: 2.0.0.0\""}});

    // A full update with backups, answered through the window.
    const std::string b = "C:\\Cases\\full\\Program Files\\Demo\\Backup\\Version 1.0.0.0\\";
    cases.push_back({"full", {}, "click btnGo; yes; yes; yes; yes; yes; no",
                     [](const CaseFiles& f) { FullUpdate(f, "Full"); },
                     {"progress \" Backing up \"", "progress \" Updating \"", kLaunchNo,
                      "close frmMain \"Update\": Label1=\"Old Application information\"; iOldFile=icon; "
                      "lblOldFileVersion=\"Version: 2.0.0.0\""},
                     {{b + "Full.exe", "", kOld},
                      {b + "Help\\Demo.hlp", "old help"},
                      {b + "System\\fullw3.dll", "old dll"},
                      {b + "Windows\\fullw3.ini", "[old]\r\n"},
                      {"C:\\Cases\\full\\Shared\\Backup\\Version 1.0.0.0\\shared.dat", "old shared"},
                      {"C:\\Cases\\full\\Program Files\\Demo\\Full.exe", "", kNew},
                      {"C:\\Cases\\full\\Program Files\\Demo\\added.txt", "added"},
                      {"C:\\windows\\system32\\fullw3.dll", "new dll"},
                      {"C:\\windows\\fullw3.ini", "[new]\r\n"},
                      {"C:\\Cases\\full\\Shared\\shared.dat", "new shared"}}});

    // The switches.
    cases.push_back({"nobackup", {"/go", "/no-backup"}, "no",
                     [](const CaseFiles& f) { FullUpdate(f, "NoBackup"); },
                     {kLaunchNo, "cbBackup=unchecked"},
                     {{"C:\\Cases\\nobackup\\Program Files\\Demo\\NoBackup.exe", "", kNew},
                      {"C:\\windows\\nobackupw3.ini", "[new]\r\n"},
                      {"C:\\Cases\\nobackup\\Program Files\\Demo\\Backup", "<missing>"}}});
    cases.push_back({"pathswitch", {"/path=C:\\Cases\\PathSwitch\\Other Place"}, "",
                     [](const CaseFiles& f) {
                         Versions(f, "PathSw", kOld, kNew);
                         f.PutFile(f.Dir() + "\\Other Place\\PathSw.exe", kNew, kDataTime);
                     },
                     {"edAppPath=\"c:\\cases\\pathswitch\\other place\"", "lblOldFileVersion=\"Version: 2.0.0.0\""}});
    cases.push_back({"pathquoted", {"/path=\"C:\\Cases\\PathQuoted\\Other Place\"", "/no-backup"}, "",
                     [](const CaseFiles& f) {
                         Versions(f, "PathSw", kOld, kNew);
                         f.PutFile(f.Dir() + "\\Other Place\\PathSw.exe", kNew, kDataTime);
                     },
                     {"cbBackup=unchecked"}});
    cases.push_back({"help", {"/h"}, "", [](const CaseFiles& f) { Versions(f, "Help", kOld, kNew); }, {kHelpBox}});
    // The new version is a real Windows program that ends at once: started
    // through wine by the Linux build, by CreateProcess by the Windows build.
    cases.push_back({"restart", {"/go", "/restart", "/no-backup"}, "",
                     [](const CaseFiles& f) { FullUpdate(f, "Restart"); },
                     {"note run \"C:\\Cases\\restart\\Program Files\\Demo\\Restart.exe\""},
                     {{"C:\\Cases\\restart\\Program Files\\Demo\\Restart.exe", "", kNew}}});

    // Unattended and administrator use.
    const std::string sb = "C:\\Cases\\silent\\Program Files\\Demo\\Backup\\Version 1.0.0.0\\";
    cases.push_back({"silent", {"/silent", "/backup", "/go", "/report=C:\\Cases\\silent\\report.json"}, "",
                     [](const CaseFiles& f) {
                         FullUpdate(f, "Silent");
                         f.Put(f.Source() + "\\Reason For Update.txt", "why");
                     },
                     {},
                     {{sb + "Silent.exe", "", kOld},
                      {"C:\\Cases\\silent\\Program Files\\Demo\\Silent.exe", "", kNew},
                      {"C:\\Cases\\silent\\Program Files\\Demo\\added.txt", "added"},
                      {"C:\\windows\\silentw3.ini", "[new]\r\n"}}});
    cases.push_back({"dryrun", {"/dry-run", "/backup", "/report=C:\\Cases\\dryrun\\report.json"}, "",
                     [](const CaseFiles& f) { FullUpdate(f, "DryRun"); },
                     {"note dry run: copy C:\\Cases\\dryrun\\Source\\DryRun.exe -> C:\\Cases\\dryrun\\Program Files\\Demo\\DryRun.exe (21504 bytes, replaced, version Version: 2.0.0.0)",
                      "note dry run: back up C:\\windows\\dryrunw3.ini -> ",
                      "note dry run: The update would go through."},
                     {{"C:\\Cases\\dryrun\\Program Files\\Demo\\DryRun.exe", "", kOld},
                      {"C:\\Cases\\dryrun\\Program Files\\Demo\\Backup", "<missing>"}}});
    // Every file already in place (the same bytes, the copy's time): nothing is written.
    cases.push_back({"current", {"/silent", "/backup", "/report=C:\\Cases\\current\\report.json"}, "",
                     [](const CaseFiles& f) {
                         f.PutFile(f.Installed() + "\\Current.exe", kNew, kNewTime);
                         f.PutFile(f.Source() + "\\Current.exe", kNew, kNewTime);
                         f.Put(f.Source() + "\\Update.ini",
                               "[Startup]\r\nAppName=Current\r\n" + List("Program Files", {"same.txt"}));
                         f.Put(f.Source() + "\\same.txt", "same", kDataTime);
                         f.Put(f.Installed() + "\\same.txt", "same", kDataTime);
                     },
                     {},
                     {{"C:\\Cases\\current\\Program Files\\Demo\\Backup", "<missing>"},
                      {"C:\\Cases\\current\\Program Files\\Demo\\same.txt", "same"}}});
    Case noBackup{"rollbacknone", {"/rollback", "/report=C:\\Cases\\rollbacknone\\report.json"}, "ok",
                  [](const CaseFiles& f) { FullUpdate(f, "RollbackNone"); },
                  {"msgbox \"Rollback\" \"There is no backup of C:\\Cases\\rollbacknone\\Program Files\\Demo\\ to put back"}};
    noBackup.Code = 1;
    cases.push_back(noBackup);
    // The state an update with a backup leaves, its manifest included: the
    // rollback puts the old files back with their times and removes the added one.
    cases.push_back({"rollback", {"/rollback", "/silent", "/report=C:\\Cases\\rollback\\report.json"}, "",
                     [](const CaseFiles& f) { UpdatedWithBackup(f, "Rollback"); },
                     {},
                     {{"C:\\Cases\\rollback\\Program Files\\Demo\\Rollback.exe", "", kOld},
                      {"C:\\windows\\system32\\rollbackw3.dll", "old dll"},
                      {"C:\\Cases\\rollback\\Program Files\\Demo\\added.txt", "<missing>"}}});
    // Declined: the question names the version that would come back.
    Case declined{"declined", {"/rollback", "/report=C:\\Cases\\declined\\report.json"}, "no",
                  [](const CaseFiles& f) { UpdatedWithBackup(f, "Declined"); },
                  {"msgbox \"Rollback\" \"Do you want to put back Version 1.0.0.0 from the backup of "
                   "C:\\Cases\\declined\\Program Files\\Demo\\?"},
                  {{"C:\\Cases\\declined\\Program Files\\Demo\\Declined.exe", "", kNew},
                   {"C:\\Cases\\declined\\Program Files\\Demo\\added.txt", "added"}}};
    declined.Code = 4;
    cases.push_back(declined);
    // "Build Info" in a zone with summer time: the local time in force on the
    // file's date, whatever the season of the run. Summer and winter; then the
    // repeated autumn hour (the second 02:30, in winter time) and the morning
    // of the spring change (01:30 UTC is 03:30 summer time, 02:30 never was).
    const auto seasons = [](const CaseFiles& f, const std::string& exe, int64_t oldTime, int64_t newTime) {
        Versions(f, exe, kOld, kNew);
        f.PutFile(f.Installed() + "\\" + exe + ".exe", kOld, oldTime);
        f.PutFile(f.Source() + "\\" + exe + ".exe", kNew, newTime);
    };
    Case summerWinter{"seasons", {}, "",
                      [seasons](const CaseFiles& f) { seasons(f, "Seasons", 1721038831, 1705314031); },
                      {"lblOldBuildInfo=\"Build Info: 2024-07-15 12:20:30 old build\"",
                       "lblNewBuildInfo=\"Build Info: 2024-01-15 11:20:30 new build\""}};
    summerWinter.Env = {{"TZ", "Europe/Berlin"}};
    cases.push_back(summerWinter);
    Case changes{"changes", {}, "",
                 [seasons](const CaseFiles& f) { seasons(f, "Changes", 1729992633, 1711848633); },
                 {"lblOldBuildInfo=\"Build Info: 2024-10-27 02:30:32 old build\"",
                  "lblNewBuildInfo=\"Build Info: 2024-03-31 03:30:32 new build\""}};
    changes.Env = {{"TZ", "Europe/Berlin"}};
    cases.push_back(changes);

    // An installed executable that is a folder is not there for the display.
    cases.push_back({"kinds", {}, "",
                     [](const CaseFiles& f) {
                         f.MakeDir(f.Installed() + "\\Kinds.exe\\inside");
                         f.Put(f.Source() + "\\Update.ini", "[Startup]\nAppName=Kinds\n");
                     },
                     {"lblOldBuildInfo=\" is not available.\"", "iOldFile=empty"}});
    // Last-write times under a time zone with summer time: the instant rounded
    // down to two seconds, also in the hour that the change back repeats.
    Case dst{"dsttime", {"/go", "/no-backup"}, "no",
             [](const CaseFiles& f) {
                 // Executables without version information: the version display shows
                 // a build time in local time, which is not what this case compares.
                 Versions(f, "DstTime", kNoVersion, kNoVersion);
                 f.Put(f.Source() + "\\Update.ini",
                       "[Startup]\r\nAppName=DstTime\r\n" +
                           List("Program Files", {"summer.txt", "winter.txt", "first.txt", "second.txt"}));
                 f.Put(f.Source() + "\\summer.txt", "s", 1719835201, 500000000);  // 2024-07-01 12:00:01.5 UTC
                 f.Put(f.Source() + "\\winter.txt", "w", 1705307433);             // 2024-01-15 08:30:33 UTC
                 f.Put(f.Source() + "\\first.txt", "1", 1729989033);              // 02:30:33 CEST, 2024-10-27
                 f.Put(f.Source() + "\\second.txt", "2", 1729992633);             // 02:30:33 CET, an hour later
             },
             {kLaunchNo},
             {{"C:\\Cases\\dsttime\\Program Files\\Demo\\summer.txt", "s", {}, 1719835200},
              {"C:\\Cases\\dsttime\\Program Files\\Demo\\winter.txt", "w", {}, 1705307432},
              {"C:\\Cases\\dsttime\\Program Files\\Demo\\first.txt", "1", {}, 1729989032},
              {"C:\\Cases\\dsttime\\Program Files\\Demo\\second.txt", "2", {}, 1729992632}}};
    dst.Env = {{"TZ", "Europe/Berlin"}};
    cases.push_back(dst);

    // Installed files with the read-only attribute, replaced: no old copy stays.
    cases.push_back({"readonly", {"/go", "/no-backup"}, "no",
                     [](const CaseFiles& f) {
                         FullUpdate(f, "ReadOnly");
                         f.ReadOnly(f.Installed() + "\\ReadOnly.exe");
                         f.ReadOnly(f.Installed() + "\\Help\\Demo.hlp");
                     },
                     {kLaunchNo},
                     {{"C:\\Cases\\readonly\\Program Files\\Demo\\ReadOnly.exe", "", kNew},
                      {"C:\\Cases\\readonly\\Program Files\\Demo\\Help\\Demo.hlp", "new help"}}});
    // A description saved in the Windows code page (cp1252) naming "Gr\xF6\xDFe.txt".
    cases.push_back({"ansi", {"/go", "/no-backup"}, "no",
                     [](const CaseFiles& f) {
                         Versions(f, "Ansi", kOld, kNew);
                         f.Put(f.Source() + "\\Update.ini",
                               "[Startup]\r\nAppName=Ansi\r\n[Program Files]\r\nQty=1\r\n0=Gr\xF6\xDF" "e.txt\r\n");
                         f.Put(f.Installed() + "\\Gr\xC3\xB6\xC3\x9F" "e.txt", "old size", kOldTime);
                         f.Put(f.Source() + "\\Gr\xC3\xB6\xC3\x9F" "e.txt", "new size", kDataTime);
                     },
                     {kLaunchNo},
                     {{"C:\\Cases\\ansi\\Program Files\\Demo\\Gr\xC3\xB6\xC3\x9F" "e.txt", "new size"}}});
    // Entries written with forward slashes: into the folder that is there, and
    // a missing one asked for.
    cases.push_back({"slash", {"/go", "/no-backup"}, "yes; no",
                     [](const CaseFiles& f) {
                         Versions(f, "Slash", kOld, kNew);
                         f.Put(f.Source() + "\\Update.ini", "[Startup]\r\nAppName=Slash\r\n" +
                                                                List("Program Files", {"Help/Demo.hlp", "Docs/Guide.txt"}));
                         f.Put(f.Installed() + "\\Help\\Demo.hlp", "old help", kOldTime);
                         f.Put(f.Source() + "\\Help\\Demo.hlp", "new help", kDataTime);
                         f.Put(f.Source() + "\\Docs\\Guide.txt", "guide", kDataTime);
                     },
                     {"Destination Directory C:\\Cases\\slash\\Program Files\\Demo\\Docs\\ doesn't exists", kLaunchNo},
                     {{"C:\\Cases\\slash\\Program Files\\Demo\\Help\\Demo.hlp", "new help"},
                      {"C:\\Cases\\slash\\Program Files\\Demo\\Docs\\Guide.txt", "guide"}}});
    // An installed README.TXT replaced by the listed Readme.txt: one spelling in both builds.
    cases.push_back({"spelling", {"/go", "/no-backup"}, "no",
                     [](const CaseFiles& f) {
                         Versions(f, "Spelling", kOld, kNew);
                         f.Put(f.Source() + "\\Update.ini",
                               "[Startup]\r\nAppName=Spelling\r\n" + List("Program Files", {"Readme.txt"}));
                         f.Put(f.Installed() + "\\README.TXT", "old readme", kOldTime);
                         f.Put(f.Source() + "\\Readme.txt", "new readme", kDataTime);
                     },
                     {kLaunchNo},
                     {{"C:\\Cases\\spelling\\Program Files\\Demo\\README.TXT", "new readme"}}});
    // "Build Info" of files dated far from now: 2150 and 1975.
    cases.push_back({"fardates", {}, "",
                     [](const CaseFiles& f) {
                         Versions(f, "FarDates", kOld, kNew);
                         f.PutFile(f.Installed() + "\\FarDates.exe", kOld, 5680281600);  // 2150-01-01
                         f.PutFile(f.Source() + "\\FarDates.exe", kNew, 173448001);      // 1975-07-01 12:00:01
                     },
                     {"lblOldBuildInfo=\"Build Info: 2150-01-01 old build\"",
                      "lblNewBuildInfo=\"Build Info: 1975-07-01 12:00:00 new build\""}});
    SignedCases(cases);
    return cases;
}

// The application running as a real Windows program under wine (a copy of
// wine's command interpreter, kept waiting for input on a pipe): both builds
// find it in use before anything is replaced, name it, and leave the
// installation as it was on Cancel.
TEST(InUseDiffTest, ARunningProgramIsFoundAndNamedByBothBuilds) {
    WineBox& box = WineBox::Get();
    const CaseFiles f(box, "inuse");
    const std::string caseHost = box.HostC(f.Dir());
    fs::remove_all(caseHost);
    f.MakeDir(f.Source());
    const std::string installed = box.HostC(f.Installed() + "\\InUse.exe");
    f.PutFile(f.Installed() + "\\InUse.exe", box.HostC("C:\\windows\\system32\\cmd.exe"), kOldTime);
    f.PutFile(f.Source() + "\\InUse.exe", kNew, kNewTime);
    f.Put(f.Source() + "\\Update.ini", "[Startup]\r\nAppName=InUse\r\n");
    const std::string before = ReadWholeFile(installed);

    int input[2];
    ASSERT_EQ(pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = ChildEnvironment(box.Environment());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {"wine", installed, "/q", "/k"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t holder = -1;
    ASSERT_EQ(posix_spawnp(&holder, "wine", &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    // Up once the Linux build sees the program mapped.
    const std::string source = box.HostC(f.Source());
    fs::copy_file(BuiltUpdater(), source + "/updater");
    fs::permissions(source + "/updater", fs::perms::owner_all, fs::perm_options::add);
    fs::copy_file(WindowsUpdater(), source + "/Updater.exe");

    const std::string head = "msgbox \"Warning\" \"Cannot replace C:\\Cases\\inuse\\Program Files\\Demo\\InUse.exe<CR><CR>"
                             "The file is in use by another program (InUse.exe, process ";
    std::string outputs[2];
    for (int build = 0; build < 2; ++build) {
        ProgramResult r;
        for (int attempt = 0; attempt < 50; ++attempt) {
            r = build == 0 ? box.RunHost(source + "/updater", {"/go", "/no-backup"}, {{"UPDATER_SCRIPT", "cancel; ok"}}, source)
                           : box.RunWine(f.Source() + "\\Updater.exe", {"/go", "/no-backup"}, {{"UPDATER_SCRIPT", "cancel; ok"}}, source);
            if (r.Out.find("in use") != std::string::npos || build == 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        const char* which = build == 0 ? "Linux build" : "Windows build";
        EXPECT_EQ(r.ExitCode, 6) << which << r.Describe();
        EXPECT_NE(r.Out.find(head), std::string::npos) << which << r.Describe();
        EXPECT_NE(r.Out.find("[Retry|Cancel] -> Cancel"), std::string::npos) << which << r.Describe();
        EXPECT_EQ(ReadWholeFile(installed), before) << which;
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(caseHost))
            if (e.path().filename().string().find(".upd-") != std::string::npos) left.push_back(e.path().string());
        EXPECT_TRUE(left.empty()) << which << ": " << left[0];
        // The process numbers differ between the builds (the host's, wine's).
        outputs[build] = std::regex_replace(r.Out, std::regex("process [0-9]+\\)"), "process N)");
    }
    EXPECT_EQ(outputs[0], outputs[1]);

    close(input[1]);  // the end of its input ends it
    for (int i = 0; i < 100 && waitpid(holder, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(holder, nullptr, WNOHANG) == 0) {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    fs::remove_all(caseHost);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramDiffTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.Name; });

}  // namespace

std::string DiffRegistryValues() {
    std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (const auto& [exe, path] : kAppPaths)
        reg += "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exe + "]\r\n\"Path\"=\"" +
               RegEscape(path) + "\"\r\n\r\n";
    // Wine's user formats set to the ones the Linux build uses without a locale.
    reg += "[HKEY_CURRENT_USER\\Control Panel\\International]\r\n\"sShortDate\"=\"yyyy-MM-dd\"\r\n"
           "\"sTimeFormat\"=\"HH:mm:ss\"\r\n\r\n";
    return reg;
}
