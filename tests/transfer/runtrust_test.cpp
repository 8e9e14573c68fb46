// The publisher's check on a real run (TUpdateRun with a recording front end)
// over the signed folder of tests/fixtures/signed (signed with key A): the
// bytes installed are the bytes checked, a source changed after the verdict
// is caught on its staged copy, a rollback stages no signed file.
#include "transfer/runtrust.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/updatetrust.h"
#include "tests/common/tempprefix.h"
#include "tests/transfer/recorder.h"

namespace fs = std::filesystem;

namespace {

const std::string kFixtures = std::string(UPDATER_SOURCE_DIR) + "/tests/fixtures/signed/";

class RunTrustTest : public ::testing::Test {
protected:
    TempPrefix P;
    RecordingApp A;
    RecordingDriver D;
    TUpdateRun Run{D};

    void SetUp() override {
        fs::copy(kFixtures + "src", P.Host("C:\\Src"), fs::copy_options::recursive);
        P.WriteFile("C:\\App\\Demo.exe", "MZ the demo program, version 1\n");
        P.WriteFile("C:\\App\\Readme.txt", "old read me\n");
        fs::copy_file(kFixtures + "a.pub", P.Host("C:\\App\\Update.pub"));
        TUpdatePlan plan;
        plan.SourceFolder = "C:\\Src\\";
        plan.AddList("Program Files", TStringList{"Demo.exe", "Readme.txt", "Help\\Demo.hlp"},
                     TUpdatePlan::FollowsTarget);
        Run.SetPlan(plan);
        CheckPublisher(Run, "C:\\Src\\Update.ini", FileDigest("C:\\Src\\Update.ini"));
    }
    std::string Read(const std::string& win) { return TempPrefix::ReadHostFile(P.Host(win)).value_or("<missing>"); }
    bool Logged(const std::string& start) {
        for (const std::string& l : D.Lines)
            if (l.rfind(start, 0) == 0) return true;
        return false;
    }
    std::vector<std::string> AppFiles() {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(P.Host("C:\\App")))
            names.push_back(fs::relative(e.path(), P.Host("C:\\App")).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(RunTrustTest, ASignedFolderIsInstalledAndTheLogNamesTheKey) {
    A.R->Answers = {IDYES};  // the folder Help is made
    EXPECT_EQ(Run.Update("C:\\App\\", false), TUpdateResult::Applied);
    EXPECT_EQ(Read("C:\\App\\Readme.txt"), "read me\n");
    EXPECT_EQ(Read("C:\\App\\Help\\Demo.hlp"), "help\n");
    const std::string fingerprint = TempPrefix::ReadHostFile(kFixtures + "a.fingerprint").value_or("").substr(0, 64);
    EXPECT_TRUE(Logged("signature: checked, signed with the installed key " + fingerprint)) << D.Lines.front();
    EXPECT_EQ(Run.ExitCode(), ecSuccess);
}

// The source changes between the verdict and its copy: the staged bytes are
// what is compared, so the update stops before the commit, with the backups
// it made taken away again.
TEST_F(RunTrustTest, ASourceChangedAfterTheVerdictIsCaughtOnItsStagedCopy) {
    auto verify = Run.Hooks.VerifyBeforeWriting;
    Run.Hooks.VerifyBeforeWriting = [&](const std::vector<TPlanBatch>& batches, std::string& refusal) {
        const bool ok = verify(batches, refusal);
        P.WriteFile("C:\\Src\\Readme.txt", "read me!\n");
        return ok;
    };
    A.R->Answers = {IDYES};  // the backup folder is made
    EXPECT_EQ(Run.Update("C:\\App\\", true), TUpdateResult::NotApplied);
    EXPECT_EQ(Read("C:\\App\\Readme.txt"), "old read me\n");
    EXPECT_EQ(Read("C:\\App\\Demo.exe"), "MZ the demo program, version 1\n");
    // No file or folder of this update is left (the backup folder it made goes too).
    EXPECT_EQ(AppFiles(), (std::vector<std::string>{"Demo.exe", "Readme.txt", "Update.pub"}));
    ASSERT_FALSE(A.R->Log.empty());
    EXPECT_EQ(A.R->Log.back(),
              "msgbox \"Update Error\" \"The content of \"C:\\Src\\Readme.txt\" differs from the content signed for it "
              "in \"C:\\Src\\Update.sha256\": the file was changed or damaged after the update was signed.\n"
              "The update has not been applied.\" -> OK");
    EXPECT_EQ(Run.ExitCode(), ecRefused);
}

// Without the check's staging hook the same change goes in: the test above
// fails for the right reason.
TEST_F(RunTrustTest, WithoutTheStagingCheckTheChangedSourceWouldBeInstalled) {
    auto verify = Run.Hooks.VerifyBeforeWriting;
    Run.Hooks.VerifyBeforeWriting = [&](const std::vector<TPlanBatch>& batches, std::string& refusal) {
        const bool ok = verify(batches, refusal);
        P.WriteFile("C:\\Src\\Readme.txt", "read me!\n");
        return ok;
    };
    Run.Hooks.Staged = nullptr;
    EXPECT_EQ(Run.Update("C:\\App\\", false), TUpdateResult::Applied);
    EXPECT_EQ(Read("C:\\App\\Readme.txt"), "read me!\n");
}

// A description file that is not the one signed, or whose bytes changed while
// the start-up read it (no digest), is refused before anything is written.
TEST_F(RunTrustTest, ADescriptionWhoseReadBytesAreNotKnownIsRefused) {
    CheckPublisher(Run, "C:\\Src\\Update.ini", std::nullopt);
    EXPECT_EQ(Run.Update("C:\\App\\", true), TUpdateResult::NotApplied);
    EXPECT_EQ(AppFiles(), (std::vector<std::string>{"Demo.exe", "Readme.txt", "Update.pub"}));
    EXPECT_TRUE(Logged("refused: The content of \"C:\\Src\\Update.ini\" differs")) << ::testing::PrintToString(D.Lines);
    EXPECT_EQ(Run.ExitCode(), ecRefused);
}

// The dry run reads every source against its line and touches nothing.
TEST_F(RunTrustTest, TheDryRunListsEachFileThatDiffers) {
    P.WriteFile("C:\\Src\\Readme.txt", "read me!\n");
    P.WriteFile("C:\\Src\\Help\\Demo.hlp", "help!\n");
    EXPECT_FALSE(Run.DryRun("C:\\App", false));
    std::vector<std::string> problems;
    for (const std::string& l : D.DryRun)
        if (l.rfind("problem: ", 0) == 0) problems.push_back(l);
    EXPECT_EQ(problems,
              (std::vector<std::string>{
                  "problem: The content of \"C:\\Src\\Readme.txt\" differs from the content signed for it in "
                  "\"C:\\Src\\Update.sha256\": the file was changed or damaged after the update was signed.",
                  "problem: The content of \"C:\\Src\\Help\\Demo.hlp\" differs from the content signed for it in "
                  "\"C:\\Src\\Update.sha256\": the file was changed or damaged after the update was signed."}));
    EXPECT_EQ(D.DryRun.back(), "The update would not go through: 2 problems.");
    EXPECT_EQ(Run.ExitCode(), ecRefused);
    EXPECT_EQ(AppFiles(), (std::vector<std::string>{"Demo.exe", "Readme.txt", "Update.pub"}));
}

}  // namespace
