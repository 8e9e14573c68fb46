// TCopyFile on real files in a throw-away prefix, with a recording renderer
// standing in for the user; faults the real disk cannot produce on demand come
// from FaultyFiles.
#include "transfer/copyfile.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <climits>
#include <cstring>

#include "platform/files.h"
#include "tests/common/tempprefix.h"
#include "tests/common/timezone.h"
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
    TCopyFile* C = MakeCopier();
    TCopyResult Last;

    static TCopyFile* MakeCopier() { return RunStyleCopier(); }
    TCopyResult Copy() { return Last = C->Copynow(); }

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
    EXPECT_FALSE(C->ConfirmFolder == nullptr);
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
    Copy();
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
        Copy();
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
    Copy();
    ASSERT_EQ(C->Processed(), 100);
    const std::string src = Source("empty.bin", "", "C:\\App\\empty.bin");
    SetMTime(src, 1600000000, 0);
    A.R->Repaints.clear();
    Log().clear();
    Copy();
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
    Copy();
    EXPECT_EQ(Log(), (std::vector<std::string>{"progress \"Cap\" \"a.txt -> b.txt\" 100"}));

    Log().clear();
    C->Progress = false;
    Source("c.txt", Bytes(8193), "C:\\App\\c.txt");
    Copy();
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
    EXPECT_EQ(Copy().Kind, TCopyResult::FolderDeclined);
    EXPECT_EQ(Log(), (std::vector<std::string>{question + "No", "msgbox \"Warning\" \"Process Aborted\" -> OK"}));
    EXPECT_FALSE(fs::exists(P.Host("C:\\App")));
    EXPECT_EQ(C->Processed(), 0);
    EXPECT_EQ(A.R->ProgressShown, 0);

    // Nothing of the earlier answer is remembered; Yes makes every level.
    Log().clear();
    A.R->Answers = {IDYES};
    Copy();
    EXPECT_EQ(Log(), (std::vector<std::string>{question + "Yes", "progress \"\" \"\" 100"}));
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\Backup\\Version 1.0\\App.exe")), "new");

    // The folder exists now: no question.
    Log().clear();
    Copy();
    EXPECT_EQ(Log(), (std::vector<std::string>{"progress \"\" \"\" 100"}));
}

TEST_F(CopyFileTest, MissingSourceAsksNothingAndSaysSo) {
    C->CopyFrom = "C:\\Src\\gone.exe";
    C->CopyTo = "C:\\Nowhere\\gone.exe";
    const TCopyResult r = Copy();
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(r.Kind, TCopyResult::SourceMissing);
    EXPECT_EQ(r.File, "C:\\Src\\gone.exe");
    EXPECT_TRUE(r.Ok());
    EXPECT_FALSE(fs::exists(P.Host("C:\\Nowhere")));
}

TEST_F(CopyFileTest, LastWriteTimeAtTwoSecondStepsOfLocalTime) {
    P.MakeDir("C:\\App");
    const std::string src = Source("t.bin", "x", "C:\\App\\t.bin");
    // 2021-06-15 10:20:31.7 UTC: an odd second with a fraction.
    SetMTime(src, 1623752431, 700000000);
    Copy();
    const plat::FileTime srcTime = plat::FileTimeFromUnix(1623752431, 700000000);
    const plat::FileTime want = plat::LocalDosDateTimeToFileTime(plat::FileTimeToLocalDosDateTime(srcTime));
    const timespec got = MTime(P.Host("C:\\App\\t.bin"));
    EXPECT_EQ(plat::FileTimeFromUnix(got.tv_sec, static_cast<int32_t>(got.tv_nsec)), want);
    EXPECT_EQ(got.tv_nsec, 0);
    EXPECT_EQ(got.tv_sec % 2, 0);  // whole-minute time zones keep the even second
    EXPECT_LE(1623752431 - got.tv_sec, 1);

    C->TransferTimeDate = false;
    C->CopyTo = "C:\\App\\t2.bin";
    Copy();
    EXPECT_GT(MTime(P.Host("C:\\App\\t2.bin")).tv_sec, 1623752431 + 86400);
}

TEST_F(CopyFileTest, MoveDeletesTheSourceOnlyAfterACompleteCopy) {
    P.MakeDir("C:\\App");
    const std::string src = Source("m.bin", Bytes(9000), "C:\\App\\m.bin");
    C->Movefile = true;
    Copy();
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\m.bin")), Bytes(9000));

    Source("m.bin", "newer", "C:\\App\\m.bin");
    FaultyFiles faulty;
    faulty.MoveError = plat::ERROR_ACCESS_DENIED;
    A.R->Answers = {IDOK};
    Copy();
    EXPECT_TRUE(fs::exists(src));
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\m.bin")), Bytes(9000));
}

TEST_F(CopyFileTest, CopyOntoItselfLeavesTheFileIntact) {
    const std::string content = Bytes(30000);
    const std::string src = Source("self.bin", content, "C:\\Src\\self.bin");
    C->Movefile = true;
    Copy();
    EXPECT_EQ(TempPrefix::ReadHostFile(src), content);
    C->CopyTo = "c:\\SRC\\SELF.BIN";   // the same file by another spelling
    Copy();
    EXPECT_EQ(TempPrefix::ReadHostFile(src), content);
    EXPECT_EQ(FolderNames(P.Host("C:\\Src")), (std::vector<std::string>{"self.bin"}));
}

TEST_F(CopyFileTest, SourceThatCannotBeOpenedAtAllRaisesBeforeAnyWindow) {
    P.MakeDir("C:\\App");
    P.WriteFile("C:\\App\\App.exe", "old");
    Source("App.exe", "new", "C:\\App\\App.exe");
    FaultyFiles faulty;
    faulty.SourceOpenError = plat::ERROR_SHARING_VIOLATION;
    const TCopyResult r = Copy();
    EXPECT_EQ(r.Kind, TCopyResult::OpenFailed);
    EXPECT_EQ(r.File, "C:\\Src\\App.exe");
    EXPECT_EQ(r.Code, 32u);
    EXPECT_NE(r.Text().find("Cannot open file \"C:\\Src\\App.exe\"."), std::string::npos) << r.Text();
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
    Copy();
    if (*fc.warning)
        EXPECT_EQ(Log().front(), std::string("msgbox \"Warning\" \"") + fc.warning + "\" -> OK");
    else
        EXPECT_EQ(Log(), (std::vector<std::string>{"progress \"\" \"\" 0"}));
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\App.exe")), old);
    EXPECT_EQ(FolderNames(P.Host("C:\\App")), (std::vector<std::string>{"App.exe"}));
    EXPECT_TRUE(fs::exists(src));
    EXPECT_TRUE(A.R->LiveProgressForms.empty());

    // The copier works again at once.
    plat::SetFiles(nullptr);
    Log().clear();
    Source("App.exe", "fixed", "C:\\App\\App.exe");
    Copy();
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
        FaultCase{"FlushFails", [](FaultyFiles& f) { f.FlushError = plat::ERROR_HANDLE_DISK_FULL; },
                  "Cannot write C:\\App\\App.exe\r\rThe disk is full."},
        FaultCase{"SourceHeldByAWriter", [](FaultyFiles& f) { f.HoldSource = true; }, ""}),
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
    Copy();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(Log().front(),
              "msgbox \"Warning\" \"Cannot write C:\\App\\App.exe\r\rThere is not enough space on the disk.\" -> OK");
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\App\\App.exe")), "old");
    EXPECT_EQ(FolderNames(P.Host("C:\\App")), (std::vector<std::string>{"App.exe"}));
}

// The number of a process that has ended and been collected.
std::string EndedProcess() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return std::to_string(pid);
}

TEST_F(CopyFileTest, LeftoversOfAKilledCopyGoWithTheNextCopyIntoTheFolder) {
    P.MakeDir("C:\\App");
    const std::string gone = EndedProcess(), alsoGone = EndedProcess(), running = std::to_string(getpid());
    const std::string shortened =
        "~" + TCopyFile::TemporaryStem(std::string(250, 'L'), 255, gone) + ".upd-tmp-" + gone;
    const std::string busy = "~busy.dll.upd-tmp-" + gone;
    // Another updater that still runs: its staged file is closed, but its own.
    const std::string staged = "~Staged.dll.upd-tmp-" + running;
    for (const std::string& n : {"~App.exe.upd-tmp-" + gone, "~Other.dll.upd-tmp-" + alsoGone + "-3",
                                 std::string("~keep.upd-tmp-x"), std::string("notes.txt"), busy, staged, shortened})
        P.WriteFile("C:\\App\\" + n, "junk");
    // A temporary file that a copier still writes is locked and stays.
    const plat::FileHandle held = plat::Files().Create("C:\\App\\" + busy);
    ASSERT_NE(held, plat::kInvalidHandle);
    Source("App.exe", "new", "C:\\App\\App.exe");
    Copy();
    plat::Files().Close(held);
    std::vector<std::string> expected = {"App.exe", "notes.txt", busy, staged, "~keep.upd-tmp-x"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(P.Host("C:\\App")), expected);
}

// A copier that stages for an update sweeps nothing: an ended process's
// temporary file in a folder it copies into may be the old content of
// another installation's interrupted commit (the system folder is shared),
// which that installation's journal still needs; each update's own journal
// removes its own.
TEST_F(CopyFileTest, StagingLeavesOtherCopiesTemporaryFilesAlone) {
    P.MakeDir("C:\\Shared");
    const std::string oldContent = "~lib.dll.upd-tmp-" + EndedProcess();
    P.WriteFile("C:\\Shared\\" + oldContent, "another installation's old lib.dll");
    Source("App.exe", "new", "C:\\Shared\\App.exe");
    C->KeepTemporary = true;
    ASSERT_EQ(Copy().Kind, TCopyResult::Done);
    EXPECT_EQ(TempPrefix::ReadHostFile(P.Host("C:\\Shared\\" + oldContent)).value_or("<gone>"),
              "another installation's old lib.dll");
    plat::Files().DeleteFile(C->StagedName());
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
    Copy();
    EXPECT_EQ(counting.BytesWritten, size);
    EXPECT_EQ(counting.MoveCalls, 1);
    EXPECT_EQ(C->Processed(), 100);
    ASSERT_EQ(A.R->Repaints.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(A.R->Repaints[i], i + 1);
    EXPECT_TRUE(Log().size() == 1 && Log()[0] == "progress \"\" \"\" 100");
}

// Kills the test process when a copy hangs (a source it waits on), so that a
// hang fails the test instead of stopping the run.
class HangGuard {
public:
    explicit HangGuard(unsigned seconds) { alarm(seconds); }
    ~HangGuard() { alarm(0); }
};

// Sources that are no regular file are refused at once, with a warning naming
// them; nothing is created beside the destination. A link to a regular file is
// copied as that file.
TEST_F(CopyFileTest, OnlyRegularFilesAreCopiedAndNothingWaitsOnOtherKinds) {
    const std::string kFolder = "It is a folder, not a file.";
    const std::string kOther = "It is not a regular file (a device, a pipe or a socket).";
    P.MakeDir("C:\\App");
    const std::string src = P.MakeDir("C:\\Src");
    int sock = -1;
    struct Case {
        const char* name;
        std::function<void(const std::string& host)> make;
        std::string reason;  // empty: copied
    } cases[] = {
        {"folder", [](const std::string& h) { fs::create_directory(h); }, kFolder},
        {"fifo", [](const std::string& h) { ASSERT_EQ(mkfifo(h.c_str(), 0644), 0); }, kOther},
        {"socket",
         [&](const std::string& h) {
             sock = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             ASSERT_LT(h.size(), sizeof addr.sun_path);
             std::strcpy(addr.sun_path, h.c_str());
             ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         },
         kOther},
        {"zero", [](const std::string& h) { fs::create_symlink("/dev/zero", h); }, kOther},
        {"null", [](const std::string& h) { fs::create_symlink("/dev/null", h); }, kOther},
        {"linkedfolder", [&](const std::string& h) { fs::create_directory_symlink(src + "/folder", h); }, kFolder},
        {"linkedfifo", [&](const std::string& h) { fs::create_symlink(src + "/fifo", h); }, kOther},
        {"linkedfile",
         [&](const std::string& h) {
             TempPrefix::WriteHostFile(src + "/real.bin", Bytes(10000));
             fs::create_symlink("real.bin", h);
         },
         ""},
    };
    for (const Case& c : cases) {
        Log().clear();
        A.R->ProgressShown = 0;
        c.make(src + "/" + c.name);
        C->CopyFrom = std::string("C:\\Src\\") + c.name;
        C->CopyTo = std::string("C:\\App\\") + c.name;
        {
            HangGuard guard(20);
            Copy();
        }
        if (c.reason.empty()) {
            EXPECT_EQ(Log(), (std::vector<std::string>{"progress \"\" \"\" 100"})) << c.name;
            EXPECT_EQ(TempPrefix::ReadHostFile(P.Host(C->CopyTo)), Bytes(10000)) << c.name;
            EXPECT_FALSE(fs::is_symlink(P.Host(C->CopyTo))) << c.name;
        } else {
            EXPECT_EQ(Log(), (std::vector<std::string>{"msgbox \"Warning\" \"Cannot copy " + C->CopyFrom + "\r\r" +
                                                       c.reason + "\" -> OK"}))
                << c.name;
            EXPECT_FALSE(fs::exists(P.Host(C->CopyTo))) << c.name;
            EXPECT_EQ(A.R->ProgressShown, 0) << c.name;
        }
    }
    if (sock >= 0) close(sock);
    EXPECT_EQ(FolderNames(P.Host("C:\\App")), (std::vector<std::string>{"linkedfile"}));
}

// Owner and mode bits: a replaced file keeps its own, as `cp` onto an existing
// file does (also a set-user-ID bit, which a change of owner clears); a new
// file gets the source's bits less the umask.
TEST_F(CopyFileTest, ReplacedFilesKeepOwnerAndModeNewFilesTakeTheSourcesBits) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
    const mode_t oldMask = umask(027);
    struct Case {
        const char* name;
        bool exists;
        mode_t oldMode;
        uid_t uid;
        gid_t gid;
        mode_t srcMode;
        mode_t wantMode;
        uid_t wantUid;
        gid_t wantGid;
    } cases[] = {
        {"exe755", true, 0755, 1234, 2345, 0600, 0755, 1234, 2345},
        {"secret600", true, 0600, 4321, 4321, 0777, 0600, 4321, 4321},
        {"shared666", true, 0666, 0, 0, 0600, 0666, 0, 0},  // bits the umask would take away
        {"setuid4755", true, 04755, 1234, 1234, 0644, 04755, 1234, 1234},
        {"new755", false, 0, 0, 0, 0755, 0750, 0, 0},
        {"new644", false, 0, 0, 0, 0644, 0640, 0, 0},
    };
    P.MakeDir("C:\\App");
    for (const Case& c : cases) {
        const std::string dst = P.Host(std::string("C:\\App\\") + c.name);
        if (c.exists) {
            TempPrefix::WriteHostFile(dst, "old");
            ASSERT_EQ(chown(dst.c_str(), c.uid, c.gid), 0);
            ASSERT_EQ(chmod(dst.c_str(), c.oldMode), 0);
        }
        const std::string srcHost = Source(c.name, "new content", std::string("C:\\App\\") + c.name);
        ASSERT_EQ(chmod(srcHost.c_str(), c.srcMode), 0);
        Copy();
        struct stat st{};
        ASSERT_EQ(stat(dst.c_str(), &st), 0) << c.name;
        EXPECT_EQ(TempPrefix::ReadHostFile(dst), "new content") << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.wantMode) << c.name;
        EXPECT_EQ(st.st_uid, c.wantUid) << c.name;
        EXPECT_EQ(st.st_gid, c.wantGid) << c.name;
    }
    umask(oldMask);
}

// An unprivileged copier cannot give a file another owner. It replaces its own
// files (bits kept), and refuses to replace a file owned by somebody else in a
// folder it may write: the file would change owner. It keeps its content.
TEST_F(CopyFileTest, UnprivilegedCopierRefusesToTakeOverAnotherUsersFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a copy as another user";
    constexpr uid_t kUser = 4711, kOther = 4712;
    const std::string app = P.MakeDir("C:\\App");
    ASSERT_EQ(chown(app.c_str(), kUser, kUser), 0);
    fs::permissions(P.Root(), fs::perms::all, fs::perm_options::add);
    for (std::string d = fs::path(P.Root()).parent_path(); d != "/"; d = fs::path(d).parent_path().string()) {
        struct stat st{};
        ASSERT_EQ(stat(d.c_str(), &st), 0);
        ASSERT_TRUE(st.st_mode & S_IXOTH) << d << " is not open to other users";
    }
    const std::string mine = app + "/mine.bin", theirs = app + "/theirs.bin";
    TempPrefix::WriteHostFile(mine, "old mine");
    TempPrefix::WriteHostFile(theirs, "old theirs");
    ASSERT_EQ(chown(mine.c_str(), kUser, kUser), 0);
    ASSERT_EQ(chmod(mine.c_str(), 0640), 0);
    ASSERT_EQ(chown(theirs.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0666), 0);
    Source("new.bin", "new", "");
    fs::permissions(P.Host("C:\\Src\\new.bin"), fs::perms::others_read, fs::perm_options::add);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        if (setgroups(0, nullptr) != 0 || setresgid(kUser, kUser, kUser) != 0 || setresuid(kUser, kUser, kUser) != 0)
            _exit(3);
        for (const char* name : {"mine.bin", "theirs.bin"}) {
            C->CopyTo = std::string("C:\\App\\") + name;
            Copy();
        }
        std::string log;
        for (const std::string& line : Log()) log += line + "\n";
        if (write(out[1], log.data(), log.size()) != static_cast<ssize_t>(log.size())) _exit(4);
        _exit(0);
    }
    close(out[1]);
    std::string log;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) log.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(log, "progress \"\" \"\" 100\n"
                   "msgbox \"Warning\" \"Cannot replace C:\\App\\theirs.bin\r\rAccess is denied.\" -> OK\n"
                   "progress \"\" \"\" 100\n");
    struct stat st{};
    ASSERT_EQ(stat(mine.c_str(), &st), 0);
    EXPECT_EQ(TempPrefix::ReadHostFile(mine), "new");
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, kUser);
    ASSERT_EQ(stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(TempPrefix::ReadHostFile(theirs), "old theirs");
    EXPECT_EQ(st.st_uid, kOther);
    EXPECT_EQ(FolderNames(app), (std::vector<std::string>{"mine.bin", "theirs.bin"}));
}

// Long names: the temporary name always fits the file system's limit of 255
// bytes, so every valid name can be replaced; the leftover sweep still knows
// the shortened names.
TEST_F(CopyFileTest, LongNamesAreReplacedThroughShortenedTemporaryNames) {
    P.MakeDir("C:\\App");
    // "é" is two bytes: a cut must not split it.
    std::string accented;
    while (accented.size() < 250) accented += "\xc3\xa9";
    for (size_t n : {200u, 230u, 240u, 241u, 246u, 250u, 254u, 255u}) {
        for (const std::string& name : {std::string(n - 4, 'n') + ".dll", accented.substr(0, n - 5) + "x.dll"}) {
            Log().clear();
            ASSERT_EQ(name.size(), n);
            const std::string dst = P.WriteFile("C:\\App\\" + name, "old");
            Source("long.bin", "new", "C:\\App\\" + name);
            Copy();
            EXPECT_EQ(Log(), (std::vector<std::string>{"progress \"\" \"\" 100"})) << n;
            EXPECT_EQ(TempPrefix::ReadHostFile(dst), "new") << n;
            EXPECT_EQ(FolderNames(P.Host("C:\\App")), (std::vector<std::string>{name})) << n;
            fs::remove(dst);

            const std::string stem = TCopyFile::TemporaryStem(name, 255, "4294967295");
            const std::string temp = "~" + stem + ".upd-tmp-4294967295-99";
            EXPECT_LE(temp.size(), 255u) << n;
            EXPECT_TRUE(TCopyFile::IsTemporaryName(temp)) << n;
            EXPECT_EQ(stem.find("\xc3~"), std::string::npos) << n;  // no character cut in two
        }
    }
    // Two long names with the same beginning get different temporary names.
    EXPECT_NE(TCopyFile::TemporaryStem(std::string(250, 'a') + "1", 255, "1"),
              TCopyFile::TemporaryStem(std::string(250, 'a') + "2", 255, "1"));
    EXPECT_EQ(TCopyFile::TemporaryStem("App.exe", 255, "123"), "App.exe");
}

// A name or a path the system cannot take gets a warning naming it; it is
// never skipped without a word.
TEST_F(CopyFileTest, NamesAndPathsTooLongForTheSystemAreReported) {
    P.MakeDir("C:\\App");
    const std::string longName(256, 'n');
    std::string deep = "C:\\App";
    while (deep.size() < PATH_MAX + 100) deep += "\\" + std::string(200, 'd');
    const std::string kTooLong = "\r\rThe filename or extension is too long.\" -> OK";
    struct Case {
        std::string from, to, warning;
    } cases[] = {
        {"C:\\Src\\ok.bin", "C:\\App\\" + longName, "Cannot create C:\\App\\" + longName + kTooLong},
        {"C:\\Src\\ok.bin", deep + "\\x.bin", "Cannot create " + deep + "\\x.bin" + kTooLong},
        {"C:\\Src\\" + longName, "C:\\App\\x.bin", "Cannot copy C:\\Src\\" + longName + kTooLong},
        {deep + "\\x.bin", "C:\\App\\x.bin", "Cannot copy " + deep + "\\x.bin" + kTooLong},
    };
    P.WriteFile("C:\\Src\\ok.bin", "x");
    for (const Case& c : cases) {
        Log().clear();
        C->CopyFrom = c.from;
        C->CopyTo = c.to;
        Copy();
        EXPECT_EQ(Log(), (std::vector<std::string>{"msgbox \"Warning\" \"" + c.warning}));
    }
    EXPECT_TRUE(FolderNames(P.Host("C:\\App")).empty());
}

// The carried time is the source's instant rounded down to two seconds, also
// in the hour that a change back from summer time repeats and around the hour
// it skips.
TEST_F(CopyFileTest, LastWriteTimeIsTheInstantRoundedDownWhateverTheTimeZone) {
    TimeZone berlin("Europe/Berlin");
    P.MakeDir("C:\\App");
    struct Case {
        const char* what;
        int64_t sec;
        long nsec;
        int64_t want;
    } cases[] = {
        {"summer", 1719835201, 500000000, 1719835200},         // 2024-07-01 12:00:01.5 UTC
        {"winter", 1705307433, 0, 1705307432},                 // 2024-01-15 08:30:33 UTC
        {"repeated, first", 1729989033, 0, 1729989032},        // 2024-10-27 00:30:33 UTC, 02:30:33 CEST
        {"repeated, second", 1729992633, 0, 1729992632},       // 2024-10-27 01:30:33 UTC, 02:30:33 CET
        {"before the skip", 1711846799, 999999999, 1711846798},  // 2024-03-31 00:59:59.9 UTC, 01:59:59 CET
        {"after the skip", 1711846801, 0, 1711846800},         // 2024-03-31 01:00:01 UTC, 03:00:01 CEST
        {"before 1980", 315532799, 0, -1},                     // kept out: no DOS date-time holds it
    };
    for (const Case& c : cases) {
        const std::string src = Source("t.bin", "x", "C:\\App\\t.bin");
        SetMTime(src, c.sec, c.nsec);
        const time_t before = time(nullptr);
        Copy();
        const timespec got = MTime(P.Host("C:\\App\\t.bin"));
        if (c.want < 0) {
            EXPECT_GE(got.tv_sec, before) << c.what;  // the time of the copy
        } else {
            EXPECT_EQ(got.tv_sec, c.want) << c.what;
            EXPECT_EQ(got.tv_nsec, 0) << c.what;
        }
    }
}

}  // namespace

namespace {

// A missing folder that the user agreed to make but that cannot be made (a
// read-only mount): the warning gives the cause, not "path not found".
TEST_F(CopyFileTest, AFolderThatCannotBeMadeSaysWhy) {
    const std::string mnt = P.Root() + "/ro";
    fs::create_directories(mnt);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    P.MapDrive('r', mnt);
    Source("a.bin", "new", "R:\\New\\a.bin");
    A.R->Answers = {IDYES};
    const TCopyResult r = Copy();
    umount2(mnt.c_str(), MNT_DETACH);
    EXPECT_EQ(r.Kind, TCopyResult::Failed);
    EXPECT_EQ(r.Code, static_cast<uint32_t>(plat::ERROR_WRITE_PROTECT));
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[1], "msgbox \"Warning\" \"Cannot create R:\\New\\a.bin\r\rThe media is write protected.\" -> OK");
}

}  // namespace
