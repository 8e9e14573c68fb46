// Signed update folders through the whole program: an installation with
// Update.pub takes a folder that its publisher signed (updater-sign, or the
// README's openssl lines), and refuses every tampered one before anything is
// written, with the reason in its box and exit code 9. A downgrade is refused
// when nobody is there, asked about (No the default) when somebody is; a new
// key carried by a signed update checks the next one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"
#include "tests/e2e/update_helpers.h"

namespace fs = std::filesystem;

namespace {

const std::string kOld = UPD_APP_FIXTURES_DIR "/Demo_old.exe";  // FileVersion 1.0.0.0
const std::string kNew = UPD_APP_FIXTURES_DIR "/Demo_new.exe";  // FileVersion 2.0.0.0
const std::string kSign = UPDATER_SIGN_EXE;
const char kInstall[] = "C:\\Program Files\\Demo\\";
constexpr int kRefused = 9;

std::string Read(const std::string& host) { return TempPrefix::ReadHostFile(host).value_or("<missing>"); }

ProgramResult Exec(const std::string& program, const std::vector<std::string>& args, const std::string& dir = {}) {
    return RunProcess(program, args, {}, dir);
}

// Every file and folder under a host folder with its content: what a refused run must leave as it was.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        // A file by its size and a hash of its content (the failure message stays short).
        const std::string content = e.is_regular_file() ? Read(e.path().string()) : std::string();
        all[name] = e.is_regular_file() ? std::to_string(content.size()) + " bytes, hash " +
                                              std::to_string(std::hash<std::string>{}(content))
                                        : std::string("<folder>");
    }
    return all;
}

class SignedUpdateTest : public ::testing::Test {
public:
    static inline std::string Keys;  // a.key/a.pub, b.key/b.pub for the whole suite

    static void SetUpTestSuite() {
        char dir[] = "/tmp/upd-keys-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        Keys = dir;
        for (const char* k : {"a", "b"}) {
            const ProgramResult r = Exec(kSign, {"keygen", Keys + "/" + k + ".key", Keys + "/" + k + ".pub"});
            ASSERT_EQ(r.ExitCode, 0) << r.Describe();
        }
    }
    static void TearDownTestSuite() { fs::remove_all(Keys); }

    // Public: the table of tamperings works on the fixture.
    TempPrefix P;
    std::string Source = P.DriveC() + "/Source";
    std::string Installed = P.Host(kInstall);
    std::string LogFile = P.Root() + "/run.log";

    void SetUp() override {
        updtest::InstallOldDemo(P, kOld);
        MakeSourceFolder(Source, {{"Update.ini", Description({"Help\\Demo.hlp", "Readme.txt"})},
                                  {"Help/Demo.hlp", "new help"},
                                  {"Readme.txt", "read me"},
                                  {"demo.dll", "new dll"},
                                  {"Reason For Update.txt", "Fixes the report."}});
        fs::copy_file(kNew, Source + "/Demo.exe");
        InstallUpdater(Source);
        fs::copy_file(Keys + "/a.pub", Installed + "/Update.pub");
    }
    static std::string Description(const std::vector<std::string>& programFiles) {
        return "[Startup]\r\nAppName=Demo\r\n" + IniListSection("Program Files", programFiles) +
               IniListSection("System Files", {"demo.dll"});
    }
    void SignWith(const std::string& key, const std::string& folder = {}) {
        const ProgramResult r = Exec(kSign, {"sign", folder.empty() ? Source : folder, Keys + "/" + key + ".key"});
        ASSERT_EQ(r.ExitCode, 0) << r.Describe();
    }
    // The signature alone made anew with openssl, over the manifest as it stands.
    void OpensslSign(const std::string& key) {
        const ProgramResult r = Exec("/usr/bin/openssl", {"dgst", "-sha256", "-sign", Keys + "/" + key + ".key", "-out",
                                                          Source + "/Update.sha256.sig", Source + "/Update.sha256"});
        ASSERT_EQ(r.ExitCode, 0) << r.Describe();
    }
    ProgramResult Silent(std::vector<std::string> args = {"/no-backup"}) {
        args.insert(args.begin(), "/silent");
        args.push_back("/log=" + LogFile);
        return RunUpdater(Source, args, {{"UPDATER_UI", std::nullopt}});
    }
    std::string Log() { return Read(LogFile); }
    bool AllNew() {
        return Read(Installed + "/Demo.exe") == Read(kNew) && Read(Installed + "/Help/Demo.hlp") == "new help" &&
               Read(Installed + "/Readme.txt") == "read me" && Read(P.Host("C:\\windows\\system32\\demo.dll")) == "new dll";
    }
};

TEST_F(SignedUpdateTest, AFolderSignedByTheInstalledKeyIsInstalled) {
    SignWith("a");
    const ProgramResult r = Silent();
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_TRUE(AllNew()) << r.Describe();
    EXPECT_NE(Log().find("signature: checked, signed with the installed key "), std::string::npos) << Log();
}

// The README's openssl command lines give a folder the updater takes.
TEST_F(SignedUpdateTest, AFolderSignedWithTheOpensslLinesIsInstalled) {
    const ProgramResult sum = Exec("/usr/bin/sha256sum",
                                   {"Update.ini", "Reason For Update.txt", "Demo.exe", "Readme.txt", "Help/Demo.hlp",
                                    "demo.dll"},
                                   Source);
    ASSERT_EQ(sum.ExitCode, 0) << sum.Describe();
    TempPrefix::WriteHostFile(Source + "/Update.sha256", sum.Out);
    OpensslSign("a");
    const ProgramResult r = Silent();
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_TRUE(AllNew());
}

// Without Update.pub the update runs as before; the log says what the folder was.
TEST_F(SignedUpdateTest, WithoutAnInstalledKeyTheLogSaysUnsignedOrNotChecked) {
    fs::remove(Installed + "/Update.pub");
    ProgramResult r = Silent();
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_NE(Log().find("signature: the update folder is unsigned (the installation has no Update.pub, nothing is "
                         "checked)"),
              std::string::npos)
        << Log();
    // A missing source is passed over, as it always was.
    SignWith("a");
    fs::remove(Source + "/Readme.txt");
    fs::remove(LogFile);
    r = Silent();
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_NE(Log().find("signature: the update folder is signed, but not checked (the installation has no "
                         "Update.pub)"),
              std::string::npos)
        << Log();
}

struct Tampering {
    const char* Name;
    std::function<void(SignedUpdateTest&)> Apply;
    const char* Reason;  // a part of the refusal's box
    std::vector<std::string> Args = {"/no-backup"};
};

// A case by its name in the test's output.
void PrintTo(const Tampering& t, std::ostream* os) { *os << t.Name; }

class TamperedFolderTest : public SignedUpdateTest, public ::testing::WithParamInterface<Tampering> {
public:
    static std::vector<Tampering> Cases();
};

std::vector<Tampering> TamperedFolderTest::Cases() {
    const auto write = [](const std::string& host, const std::string& text) { TempPrefix::WriteHostFile(host, text); };
    return {
        {"OneByteChanged", [&](SignedUpdateTest& t) { write(t.Source + "/Readme.txt", "read mE"); },
         "The content of \"C:\\Source\\Readme.txt\" differs from the content signed for it"},
        {"OneByteChangedWithBackup", [&](SignedUpdateTest& t) { write(t.Source + "/Help/Demo.hlp", "new hElp"); },
         "The content of \"C:\\Source\\Help\\Demo.hlp\" differs", {"/backup"}},
        {"TwoFilesSwapped",
         [&](SignedUpdateTest& t) {
             write(t.Source + "/Readme.txt", "new help");
             write(t.Source + "/Help/Demo.hlp", "read me");
         },
         "differs from the content signed for it"},
        {"AddedToTheDescriptionNotToTheManifest",
         [&](SignedUpdateTest& t) {
             // The publisher's manifest leaves out a file that the description names.
             write(t.Source + "/Update.ini", Description({"Help\\Demo.hlp", "Readme.txt", "extra.txt"}));
             write(t.Source + "/extra.txt", "extra");
             t.SignWith("a");
             std::string manifest = Read(t.Source + "/Update.sha256");
             const size_t at = manifest.find("  extra.txt\n");
             manifest.erase(at - 64, 64 + 12);
             write(t.Source + "/Update.sha256", manifest);
             t.OpensslSign("a");
         },
         "The file \"extra.txt\" of the update is not among the signed files of \"C:\\Source\\Update.sha256\"."},
        {"DescriptionEditedAfterSigning",
         [&](SignedUpdateTest& t) {
             write(t.Source + "/Update.ini", Description({"Help\\Demo.hlp", "Readme.txt"}) + "; edited\r\n");
         },
         "The content of \"C:\\Source\\Update.ini\" differs"},
        {"ManifestEdited",
         [&](SignedUpdateTest& t) {
             std::string manifest = Read(t.Source + "/Update.sha256");
             manifest[0] = manifest[0] == '0' ? '1' : '0';
             write(t.Source + "/Update.sha256", manifest);
         },
         "The update is not signed by the publisher of the installed application"},
        {"SignedByAnotherKey", [&](SignedUpdateTest& t) { t.OpensslSign("b"); },
         "The update is not signed by the publisher of the installed application"},
        {"SignatureTruncated",
         [&](SignedUpdateTest& t) {
             const std::string sig = Read(t.Source + "/Update.sha256.sig");
             write(t.Source + "/Update.sha256.sig", sig.substr(0, sig.size() / 2));
         },
         "is damaged: it is not an ECDSA signature."},
        {"SignatureEmpty", [&](SignedUpdateTest& t) { write(t.Source + "/Update.sha256.sig", ""); },
         "is damaged: it is not an ECDSA signature."},
        {"SignatureGarbage",
         [&](SignedUpdateTest& t) { write(t.Source + "/Update.sha256.sig", "this is not a signature\n"); },
         "is damaged: it is not an ECDSA signature."},
        {"SignatureMissing", [&](SignedUpdateTest& t) { fs::remove(t.Source + "/Update.sha256.sig"); },
         "The update is not signed: the installed application takes only updates signed by its publisher, and the "
         "source folder has no \"C:\\Source\\Update.sha256.sig\"."},
        {"InstalledKeyGarbage",
         [&](SignedUpdateTest& t) {
             write(t.Installed + "/Update.pub", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
         },
         "holds no public key that can be read, so no update can be checked."},
        {"SignedFileMissingFromTheFolder", [&](SignedUpdateTest& t) { fs::remove(t.Source + "/Readme.txt"); },
         "The signed file \"C:\\Source\\Readme.txt\" is not in the source folder."},
        {"OlderSignedVersionUnderSilent",
         [&](SignedUpdateTest& t) {
             fs::copy_file(kNew, t.Installed + "/Demo.exe", fs::copy_options::overwrite_existing);
             fs::copy_file(kOld, t.Source + "/Demo.exe", fs::copy_options::overwrite_existing);
             t.SignWith("a");
         },
         "The update would replace version 2.0.0.0 of Demo.exe with the older version 1.0.0.0, signed by the "
         "publisher."},
    };
}

// Each refused with its reason, nothing written anywhere on C: (no journal,
// no backup, no staged file), exit code 9.
TEST_P(TamperedFolderTest, IsRefusedAndNothingIsWritten) {
    SignWith("a");
    GetParam().Apply(*this);
    const auto before = Snapshot(P.DriveC());
    const ProgramResult r = Silent(GetParam().Args);
    EXPECT_EQ(r.ExitCode, kRefused) << r.Describe();
    EXPECT_NE(r.Err.find(std::string("Update Error: ") ), std::string::npos) << r.Describe();
    EXPECT_NE(r.Err.find(GetParam().Reason), std::string::npos) << r.Describe();
    auto after = Snapshot(P.DriveC());
    // A staged copy that differs is found after the backup folder was made: the
    // backups go, and so do the folders this run made for them.
    EXPECT_EQ(after, before) << r.Describe();
    EXPECT_NE(Log().find("refused: "), std::string::npos) << Log();
    EXPECT_NE(Log().find("exit code 9"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Signed, TamperedFolderTest, ::testing::ValuesIn(TamperedFolderTest::Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// In a window (headless here) a signed downgrade is asked about; the
// question's default is No, and No declines (exit code 4); Yes installs it.
TEST_F(SignedUpdateTest, ADowngradeIsAskedAboutWithNoTheDefault) {
    fs::copy_file(kNew, Installed + "/Demo.exe", fs::copy_options::overwrite_existing);
    fs::copy_file(kOld, Source + "/Demo.exe", fs::copy_options::overwrite_existing);
    SignWith("a");
    const auto before = Snapshot(P.DriveC());
    const std::string question =
        "msgbox \"Update\" " +
        TranscriptQuote("The update would replace version 2.0.0.0 of Demo.exe with the older version 1.0.0.0, signed "
                        "by the publisher.\r\rDo you want to install the older version?") +
        " [Yes|No] -> ";
    const EnvChanges env = {{"UPDATER_OPENER", "/bin/true"}};
    auto with = [&](const std::string& script) {
        EnvChanges e = env;
        e["UPDATER_SCRIPT"] = script;
        return RunUpdater(Source, {"/go", "/no-backup"}, e);
    };
    ProgramResult r = with("yes; close");  // the reason's question, then the downgrade's closed
    EXPECT_EQ(r.ExitCode, 4) << r.Describe();
    EXPECT_NE(r.Out.find(question + "No"), std::string::npos) << r.Out;
    EXPECT_EQ(Snapshot(P.DriveC()), before);
    r = with("yes; yes; no");
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_NE(r.Out.find(question + "Yes"), std::string::npos) << r.Out;
    EXPECT_EQ(Read(Installed + "/Demo.exe"), Read(kOld));
}

// A signed update that carries a new Update.pub changes the key for the next update.
TEST_F(SignedUpdateTest, AKeyCarriedByASignedUpdateChecksTheNextOne) {
    TempPrefix::WriteHostFile(Source + "/Update.ini", Description({"Help\\Demo.hlp", "Readme.txt", "Update.pub"}));
    fs::copy_file(Keys + "/b.pub", Source + "/Update.pub");
    SignWith("a");
    ProgramResult r = Silent();
    ASSERT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_EQ(Read(Installed + "/Update.pub"), Read(Keys + "/b.pub"));
    // The next update, still signed with the old key, is refused; signed with the new one it goes in.
    TempPrefix::WriteHostFile(Source + "/Readme.txt", "read me, again");
    TempPrefix::WriteHostFile(Source + "/Update.ini", Description({"Help\\Demo.hlp", "Readme.txt"}));
    SignWith("a");
    r = Silent();
    EXPECT_EQ(r.ExitCode, kRefused) << r.Describe();
    EXPECT_EQ(Read(Installed + "/Readme.txt"), "read me");
    SignWith("b");
    r = Silent();
    EXPECT_EQ(r.ExitCode, 0) << r.Describe();
    EXPECT_EQ(Read(Installed + "/Readme.txt"), "read me, again");
}

// The dry run checks the signature and every file, lists each problem and touches nothing.
TEST_F(SignedUpdateTest, TheDryRunListsEveryProblemAndTouchesNothing) {
    SignWith("a");
    TempPrefix::WriteHostFile(Source + "/Readme.txt", "read mE");
    TempPrefix::WriteHostFile(Source + "/demo.dll", "new dlL");
    const auto before = Snapshot(P.DriveC());
    const ProgramResult r = Silent({"/dry-run"});
    EXPECT_EQ(r.ExitCode, kRefused) << r.Describe();
    EXPECT_NE(r.Out.find("signature: checked, signed with the installed key "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("problem: The content of \"C:\\Source\\Readme.txt\" differs"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("problem: The content of \"C:\\Source\\demo.dll\" differs"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("The update would not go through: 2 problems."), std::string::npos) << r.Out;
    EXPECT_EQ(Snapshot(P.DriveC()), before);
}

}  // namespace
