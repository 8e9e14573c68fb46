// TCopyFile on real files in a throw-away prefix, with a recording renderer
// standing in for the user; faults the real disk cannot produce on demand come
// from FaultyFiles.
#include "transfer/copyfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "tests/common/tempprefix.h"
#include "tests/transfer/faultyfiles.h"
#include "tests/transfer/recorder.h"
#include "toolkit/exception.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(size_t n, char seed = 'a') {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 8192) % 23);
    return s;
}

std::vector<std::string> FolderNames(const std::string& hostDir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(hostDir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void SetMTime(const std::string& host, int64_t sec, long nsec) {
    timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), t, 0), 0);
}

timespec MTime(const std::string& host) {
    struct stat st{};
    stat(host.c_str(), &st);
    return st.st_mtim;
}

class CopyFileTest : public ::testing::Test {
protected:
    TempPrefix P;
    RecordingApp A;
    TCopyFile* C = new TCopyFile(Application);

    // A source C:\Src\<name> with `content`, the copier set to copy it to `to`.
    std::string Source(const std::string& name, const std::string& content, const std::string& to) {
        const std::string host = P.WriteFile("C:\\Src\\" + name, content);
        C->CopyFrom = "C:\\Src\\" + name;
        C->CopyTo = to;
        return host;
    }
    std::vector<std::string>& Log() { return A.R->Log; }
};

TEST_F(CopyFileTest, PropertiesStartAsDocumented) {
    EXPECT_EQ(C->CopyFrom, "");
    EXPECT_EQ(C->CopyTo, "");
    EXPECT_TRUE(C->Progress);
    EXPECT_EQ(C->OnNotExists, "");
    EXPECT_FALSE(C->ShowFileNames);
    EXPECT_EQ(C->Caption, "");
    EXPECT_FALSE(C->Movefile);
    EXPECT_EQ(C->Processed(), 0);
    EXPECT_TRUE(C->TransferTimeDate);
}

TEST_F(CopyFileTest, CopiesIntoAnExistingFolderWithOneProgressWindow) {
    P.MakeDir("C:\\App");
    const std::string content = Bytes(20000);
    Source("App.exe", content, "C:\\App\\App.exe");
    C->Caption = " Updating ";
    C->Copynow();
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\App.exe")), content);
    EXPECT_EQ(Log(), (std::vector<std::string>{"progress \" Updating \" \"\" 100"}));
    EXPECT_EQ(C->Processed(), 100);
    EXPECT_EQ(A.R->ProgressShown, 1);
    EXPECT_TRUE(A.R->LiveProgressForms.empty());
    EXPECT_EQ(FolderNames(P.Host("C:\\App")), (std::vector<std::string>{"App.exe"}));
}

TEST_F(CopyFileTest, ProgressWindowDesign) {
    Tprogform form(Application);
    EXPECT_EQ(form.ClientWidth(), 275);
    EXPECT_EQ(form.ClientHeight(), 73);
    EXPECT_EQ(form.Caption(), "progform");
    EXPECT_EQ(form.BorderStyle(), bsSingle);
    EXPECT_EQ(form.BorderIcons(), 0u);
    EXPECT_EQ(form.Position(), poScreenCenter);
    EXPECT_TRUE(form.ProgressWindow);
    EXPECT_EQ(form.LFilename->Caption(), "LFilename");
    EXPECT_EQ(form.LFilename->Left(), 8);
    EXPECT_EQ(form.LFilename->Top(), 16);
    EXPECT_EQ(form.ProgressBar1->Left(), 8);
    EXPECT_EQ(form.ProgressBar1->Top(), 32);
    EXPECT_EQ(form.ProgressBar1->Width(), 257);
    EXPECT_EQ(form.ProgressBar1->Height(), 13);
    EXPECT_EQ(form.ProgressBar1->Max(), 100);
    EXPECT_EQ(form.ProgressBar1->Position(), 0);
}

TEST(PercentRounded, HalvesGoToTheEvenNeighbour) {
    struct Case { int64_t done, total; int want; };
    const int64_t GiB = int64_t{1} << 30;
    for (const Case& c : {Case{1, 8, 12},   Case{27, 200, 14}, Case{8192, 8193, 100}, Case{1, 3, 33},
                          Case{2, 3, 67},   Case{0, 5, 0},     Case{5, 5, 100},       Case{1, 200, 0},
                          Case{3, 200, 2},  Case{5, 200, 2},   Case{8192, 16385, 50}, Case{16384, 16385, 100},
                          Case{3 * GiB / 2, 3 * GiB, 50}, Case{3 * GiB - 1, 3 * GiB, 100},
                          Case{GiB / 40, 3 * GiB, 1}}) {
        EXPECT_EQ(PercentRounded(c.done, c.total), c.want) << c.done << " of " << c.total;
    }
}

// Block sizes: the bar moves after each block whose percentage differs from
// the one before, and the window is repainted exactly then.
TEST_F(CopyFileTest, BlocksAndRepaints) {
    struct Case { size_t size; std::vector<int> repaints; };
    P.MakeDir("C:\\App");
    for (const Case& c : {Case{1, {100}}, Case{8192, {100}}, Case{8193, {100}}, Case{16385, {50, 100}},
                          Case{3 * 8192, {33, 67, 100}}, Case{100 * 8192 + 1, {}}}) {
        A.R->Repaints.clear();
        Log().clear();
        const std::string content = Bytes(c.size);
        Source("f.bin", content, "C:\\App\\f.bin");
        C->Copynow();
        EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\f.bin")), content) << c.size;
        EXPECT_EQ(C->Processed(), 100) << c.size;
        if (c.size == 100 * 8192 + 1) {
            // 101 blocks: every percentage from 1 to 100 once, in order.
            ASSERT_EQ(A.R->Repaints.size(), 100u);
            for (int i = 0; i < 100; ++i) EXPECT_EQ(A.R->Repaints[i], i + 1);
        } else {
            EXPECT_EQ(A.R->Repaints, c.repaints) << c.size;
        }
        EXPECT_EQ(Log(), (std::vector<std::string>{"progress \"\" \"\" 100"})) << c.size;
    }
}

TEST_F(CopyFileTest, EmptyFileIsCreatedAndKeepsTheLastProcessedValue) {
    P.MakeDir("C:\\App");
    Source("half.bin", Bytes(3 * 8192), "C:\\App\\half.bin");
    C->Copynow();
    ASSERT_EQ(C->Processed(), 100);
    const std::string src = Source("empty.bin", "", "C:\\App\\empty.bin");
    SetMTime(src, 1600000000, 0);
    A.R->Repaints.clear();
    Log().clear();
    C->Copynow();
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\empty.bin")), "");
    EXPECT_EQ(MTime(P.Host("C:\\App\\empty.bin")).tv_sec, 1600000000);
    EXPECT_EQ(C->Processed(), 100);
    EXPECT_TRUE(A.R->Repaints.empty());
    EXPECT_EQ(Log(), (std::vector<std::string>{"progress \"\" \"\" 0"}));
}

TEST_F(CopyFileTest, FileNamesLineAndNoWindow) {
    P.MakeDir("C:\\App");
    Source("a.txt", "abc", "C:\\App\\b.txt");
    C->ShowFileNames = true;
    C->Caption = "Cap";
    C->Copynow();
    EXPECT_EQ(Log(), (std::vector<std::string>{"progress \"Cap\" \"a.txt -> b.txt\" 100"}));

    Log().clear();
    C->Progress = false;
    Source("c.txt", Bytes(8193), "C:\\App\\c.txt");
    C->Copynow();
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(A.R->ProgressShown, 1);
    EXPECT_EQ(C->Processed(), 100);
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\c.txt")), Bytes(8193));
}

TEST_F(CopyFileTest, MissingFolderAnsweredNoThenYes) {
    Source("App.exe", "new", "C:\\App\\Backup\\Version 1.0\\App.exe");
    const std::string question =
        "msgbox \"Confirm\" \"Destination Directory C:\\App\\Backup\\Version 1.0\\ doesn't exists...\r\r"
        "Do you want to create the directory ?\" -> ";
    A.R->Answers = {IDNO};
    C->Copynow();
    EXPECT_EQ(Log(), (std::vector<std::string>{question + "No", "msgbox \"Warning\" \"Process Aborted\" -> OK"}));
    EXPECT_FALSE(fs::exists(P.Host("C:\\App")));
    EXPECT_EQ(C->Processed(), 0);
    EXPECT_EQ(A.R->ProgressShown, 0);

    // Nothing of the earlier answer is remembered; Yes makes every level.
    Log().clear();
    A.R->Answers = {IDYES};
    C->Copynow();
    EXPECT_EQ(Log(), (std::vector<std::string>{question + "Yes", "progress \"\" \"\" 100"}));
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\Backup\\Version 1.0\\App.exe")), "new");

    // The folder exists now: no question.
    Log().clear();
    C->Copynow();
    EXPECT_EQ(Log(), (std::vector<std::string>{"progress \"\" \"\" 100"}));
}

TEST_F(CopyFileTest, MissingSourceAsksNothingAndShowsOnlyOnNotExists) {
    C->CopyFrom = "C:\\Src\\gone.exe";
    C->CopyTo = "C:\\Nowhere\\gone.exe";
    C->Copynow();
    EXPECT_TRUE(Log().empty());

    C->OnNotExists = "The file is missing";
    C->Copynow();
    EXPECT_EQ(Log(), (std::vector<std::string>{"msgbox \"Updater\" \"The file is missing\" -> OK"}));

    // A folder is no file.
    Log().clear();
    P.MakeDir("C:\\Src\\folder.exe");
    C->CopyFrom = "C:\\Src\\folder.exe";
    C->Copynow();
    EXPECT_EQ(Log(), (std::vector<std::string>{"msgbox \"Updater\" \"The file is missing\" -> OK"}));
    EXPECT_FALSE(fs::exists(P.Host("C:\\Nowhere")));
}

TEST_F(CopyFileTest, LastWriteTimeAtTwoSecondStepsOfLocalTime) {
    P.MakeDir("C:\\App");
    const std::string src = Source("t.bin", "x", "C:\\App\\t.bin");
    // 2021-06-15 10:20:31.7 UTC: an odd second with a fraction.
    SetMTime(src, 1623752431, 700000000);
    C->Copynow();
    const plat::FileTime srcTime = plat::FileTimeFromUnix(1623752431, 700000000);
    const plat::FileTime want = plat::LocalDosDateTimeToFileTime(plat::FileTimeToLocalDosDateTime(srcTime));
    const timespec got = MTime(P.Host("C:\\App\\t.bin"));
    EXPECT_EQ(plat::FileTimeFromUnix(got.tv_sec, static_cast<int32_t>(got.tv_nsec)), want);
    EXPECT_EQ(got.tv_nsec, 0);
    EXPECT_EQ(got.tv_sec % 2, 0);  // whole-minute time zones keep the even second
    EXPECT_LE(1623752431 - got.tv_sec, 1);

    C->TransferTimeDate = false;
    C->CopyTo = "C:\\App\\t2.bin";
    C->Copynow();
    EXPECT_GT(MTime(P.Host("C:\\App\\t2.bin")).tv_sec, 1623752431 + 86400);
}

TEST_F(CopyFileTest, MoveDeletesTheSourceOnlyAfterACompleteCopy) {
    P.MakeDir("C:\\App");
    const std::string src = Source("m.bin", Bytes(9000), "C:\\App\\m.bin");
    C->Movefile = true;
    C->Copynow();
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\m.bin")), Bytes(9000));

    Source("m.bin", "newer", "C:\\App\\m.bin");
    FaultyFiles faulty;
    faulty.MoveError = plat::ERROR_ACCESS_DENIED;
    A.R->Answers = {IDOK};
    C->Copynow();
    EXPECT_TRUE(fs::exists(src));
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\m.bin")), Bytes(9000));
}

TEST_F(CopyFileTest, CopyOntoItselfLeavesTheFileIntact) {
    const std::string content = Bytes(30000);
    const std::string src = Source("self.bin", content, "C:\\Src\\self.bin");
    C->Movefile = true;
    C->Copynow();
    EXPECT_EQ(TempPrefix::ReadHostFile(src), content);
    C->CopyTo = "c:\\SRC\\SELF.BIN";   // the same file by another spelling
    C->Copynow();
    EXPECT_EQ(TempPrefix::ReadHostFile(src), content);
    EXPECT_EQ(FolderNames(P.Host("C:\\Src")), (std::vector<std::string>{"self.bin"}));
}

TEST_F(CopyFileTest, SourceThatCannotBeOpenedForItsSizeRaisesBeforeAnyWindow) {
    P.MakeDir("C:\\App");
    P.WriteFile("C:\\App\\App.exe", "old");
    Source("App.exe", "new", "C:\\App\\App.exe");
    FaultyFiles faulty;
    faulty.SizeOpenError = plat::ERROR_SHARING_VIOLATION;
    try {
        C->Copynow();
        FAIL() << "no error raised";
    } catch (const EInOutError& e) {
        EXPECT_NE(e.Message().find("C:\\Src\\App.exe"), std::string::npos) << e.Message();
        EXPECT_EQ(e.ErrorCode, 32);
    }
    EXPECT_EQ(A.R->ProgressShown, 0);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\App.exe")), "old");
}

// Faults on the way: the destination keeps its old content, no temporary file
// stays behind, the warning names the file and the reason, and a move keeps
// its source.
struct FaultCase {
    const char* name;
    void (*arm)(FaultyFiles&);
    const char* warning;   // empty: no warning
};

class CopyFaultTest : public CopyFileTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CopyFaultTest, OldContentStaysAndNothingIsLeftBehind) {
    const FaultCase& fc = GetParam();
    P.MakeDir("C:\\App");
    const std::string old = Bytes(5000, 'A');
    P.WriteFile("C:\\App\\App.exe", old);
    const std::string src = Source("App.exe", Bytes(5 * 8192 + 100), "C:\\App\\App.exe");
    C->Movefile = true;
    FaultyFiles faulty;
    fc.arm(faulty);
    C->Copynow();
    if (*fc.warning)
        EXPECT_EQ(Log().front(), std::string("msgbox \"Warning\" \"") + fc.warning + "\" -> OK");
    else
        EXPECT_EQ(Log(), (std::vector<std::string>{"progress \"\" \"\" 0"}));
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\App.exe")), old);
    EXPECT_EQ(FolderNames(P.Host("C:\\App")), (std::vector<std::string>{"App.exe"}));
    EXPECT_EQ(fs::exists(src), !faulty.VanishBeforeCopy);
    EXPECT_TRUE(A.R->LiveProgressForms.empty());

    // The copier works again at once.
    plat::SetFiles(nullptr);
    Log().clear();
    Source("App.exe", "fixed", "C:\\App\\App.exe");
    C->Copynow();
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\App.exe")), "fixed");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CopyFaultTest,
    ::testing::Values(
        FaultCase{"DiskFullPartWay", [](FaultyFiles& f) { f.WriteLimit = 2 * 8192 + 10; },
                  "Cannot write C:\\App\\App.exe\r\rThere is not enough space on the disk."},
        FaultCase{"WriteClaimsFewerBytes",
                  [](FaultyFiles& f) { f.WriteLimit = 3 * 8192 + 1; f.WriteError = 0; },
                  "Cannot write C:\\App\\App.exe\r\rThere is not enough space on the disk."},
        FaultCase{"DestinationCannotBeCreated", [](FaultyFiles& f) { f.CreateNewError = plat::ERROR_ACCESS_DENIED; },
                  "Cannot create C:\\App\\App.exe\r\rAccess is denied."},
        FaultCase{"DestinationCannotBeReplaced",
                  [](FaultyFiles& f) { f.MoveError = plat::ERROR_SHARING_VIOLATION; },
                  "Cannot replace C:\\App\\App.exe\r\rThe process cannot access the file because it is being "
                  "used by another process."},
        FaultCase{"CloseFailsAfterTheLastWrite", [](FaultyFiles& f) { f.CloseError = plat::ERROR_WRITE_FAULT; },
                  "Cannot write C:\\App\\App.exe\r\rThe system cannot write to the specified device."},
        FaultCase{"ReadErrorMidFile", [](FaultyFiles& f) { f.ReadsBeforeError = 2; },
                  "Cannot read C:\\Src\\App.exe\r\rThe system cannot read from the specified device."},
        FaultCase{"SourceVanishesAfterItsSize", [](FaultyFiles& f) { f.VanishBeforeCopy = true; }, ""}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// The real file service keeps written data back and writes it later; a disk
// that fills up then fails the flush before the file is put in place. A file
// size cap stands in for the full disk (the write past it fails with EFBIG).
TEST_F(CopyFileTest, DiskFullUnderTheRealFileServiceKeepsTheOldFile) {
    P.MakeDir("C:\\App");
    P.WriteFile("C:\\App\\App.exe", "old");
    Source("App.exe", Bytes(40 * 8192), "C:\\App\\App.exe");
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit cap = old;
    cap.rlim_cur = 100'000;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &cap);
    C->Copynow();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(Log().front(),
              "msgbox \"Warning\" \"Cannot write C:\\App\\App.exe\r\rThere is not enough space on the disk.\" -> OK");
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\App.exe")), "old");
    EXPECT_EQ(FolderNames(P.Host("C:\\App")), (std::vector<std::string>{"App.exe"}));
}

TEST_F(CopyFileTest, LeftoversOfAKilledCopyGoWithTheNextCopyIntoTheFolder) {
    P.MakeDir("C:\\App");
    for (const char* n : {"~App.exe.upd-tmp-4242", "~Other.dll.upd-tmp-77-3", "~keep.upd-tmp-x", "notes.txt",
                          "~busy.dll.upd-tmp-5"})
        P.WriteFile(std::string("C:\\App\\") + n, "junk");
    // A temporary file that a copier still writes is locked and stays.
    const plat::FileHandle busy = plat::Files().Create("C:\\App\\~busy.dll.upd-tmp-5");
    ASSERT_NE(busy, plat::kInvalidHandle);
    Source("App.exe", "new", "C:\\App\\App.exe");
    C->Copynow();
    plat::Files().Close(busy);
    EXPECT_EQ(FolderNames(P.Host("C:\\App")),
              (std::vector<std::string>{"App.exe", "notes.txt", "~busy.dll.upd-tmp-5", "~keep.upd-tmp-x"}));
}

TEST(TemporaryName, OnlyTheCopiersOwnPattern) {
    for (const char* yes : {"~a.upd-tmp-1", "~App.exe.upd-tmp-123", "~x.upd-tmp-12-3", "~~.upd-tmp-9"})
        EXPECT_TRUE(TCopyFile::IsTemporaryName(yes)) << yes;
    for (const char* no : {"App.exe", "a.upd-tmp-1", "~.upd-tmp-1", "~a.upd-tmp-", "~a.upd-tmp-1x", "~a.upd-tmp-1-",
                           "~a.upd-tmp--1", "~a.upd-tmp-1-2-3", "~a.tmp"})
        EXPECT_FALSE(TCopyFile::IsTemporaryName(no)) << no;
}

// Byte counts beyond 32 bits: a sparse source of 3 GiB and a bit, its size
// taken from the file; its zeros are handed out by the double and the
// temporary file only counts what it is given (no 3 GiB through the disk).
TEST_F(CopyFileTest, SourceOfThreeGiBIsCountedWhole) {
    const int64_t size = (int64_t{3} << 30) + 5;
    P.MakeDir("C:\\App");
    const std::string src = Source("big.bin", "", "C:\\App\\big.bin");
    {
        const int fd = open(src.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        if (ftruncate(fd, size) != 0) {
            close(fd);
            GTEST_SKIP() << "the file system holds no sparse file of 3 GiB";
        }
        close(fd);
    }
    FaultyFiles counting;
    counting.DiscardWrites = true;
    counting.ZeroReads = true;
    C->Copynow();
    EXPECT_EQ(counting.BytesWritten, size);
    EXPECT_EQ(counting.MoveCalls, 1);
    EXPECT_EQ(C->Processed(), 100);
    ASSERT_EQ(A.R->Repaints.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(A.R->Repaints[i], i + 1);
    EXPECT_TRUE(Log().size() == 1 && Log()[0] == "progress \"\" \"\" 100");
}

}  // namespace
