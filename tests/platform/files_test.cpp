// The file service on a real temporary prefix.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fcntl.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/common/tempprefix.h"
#include "tests/common/timezone.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

class FilesTest : public ::testing::Test {
protected:
    TempPrefix P;
    FileService& F = Files();

    std::string ReadAll(const std::string& win) {
        FileHandle h = F.OpenRead(win, Share::ReadWrite);
        if (h == kInvalidHandle) return "<cannot open>";
        std::string out;
        char buf[7];  // small, so that reads go round the loop
        for (int64_t n; (n = F.Read(h, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        F.Close(h);
        return out;
    }
};

constexpr uint32_t Dos(int y, int mo, int d, int h, int mi, int s) {
    return (static_cast<uint32_t>(((y - 1980) << 9) | (mo << 5) | d) << 16) |
           static_cast<uint32_t>((h << 11) | (mi << 5) | (s / 2));
}

// Caps the size of files this process writes for one scope (the write that
// crosses the cap fails with EFBIG, as a full disk fails with ENOSPC).
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit cap = FOld;
        cap.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        signal(SIGXFSZ, FOldHandler);
    }

private:
    struct rlimit FOld;
    void (*FOldHandler)(int);
};

}  // namespace

TEST_F(FilesTest, ExistenceOfFilesAndFoldersWithTheirErrorCodes) {
    P.WriteFile("C:\\Apps\\App.exe", "MZ");
    struct Case {
        const char* name;
        bool file, dir;
        uint32_t fileError;  // last error after FileExists when it is false
    } cases[] = {
        {"C:\\Apps\\App.exe", true, false, 0},
        {"c:\\APPS\\app.EXE", true, false, 0},
        {"C:\\Apps", false, true, ERROR_FILE_NOT_FOUND},
        {"C:\\Apps\\", false, true, ERROR_FILE_NOT_FOUND},
        {"C:\\Apps\\Missing.exe", false, false, ERROR_FILE_NOT_FOUND},
        {"C:\\Missing\\App.exe", false, false, ERROR_PATH_NOT_FOUND},
        {"Q:\\App.exe", false, false, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& k : cases) {
        SetLastError(0);
        EXPECT_EQ(F.FileExists(k.name), k.file) << k.name;
        if (!k.file) {
            EXPECT_EQ(GetLastError(), k.fileError) << k.name;
        }
        EXPECT_EQ(F.DirectoryExists(k.name), k.dir) << k.name;
    }
}

TEST_F(FilesTest, ForceDirectoriesCreatesEveryMissingFolderAndReusesExistingOnes) {
    EXPECT_TRUE(F.ForceDirectories("C:\\WINDOWS\\New Folder\\Deep\\"));
    EXPECT_TRUE(fs::is_directory(P.DriveC() + "/windows/New Folder/Deep"));
    EXPECT_FALSE(fs::exists(P.DriveC() + "/WINDOWS"));
    EXPECT_TRUE(F.ForceDirectories("C:\\windows\\new folder"));  // already there: true
    P.WriteFile("C:\\Blocker", "x");
    EXPECT_FALSE(F.ForceDirectories("C:\\Blocker\\Sub"));
    EXPECT_FALSE(F.ForceDirectories("Q:\\x"));
}

TEST_F(FilesTest, RemoveFolderRemovesOnlyAnEmptyFolder) {
    ASSERT_TRUE(F.ForceDirectories("C:\\Made\\Deep\\"));
    P.WriteFile("C:\\Made\\Deep\\kept.txt", "x");
    SetLastError(0);
    EXPECT_FALSE(F.RemoveFolder("c:\\made\\deep"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(F.RemoveFolder("C:\\Made\\"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_TRUE(F.FileExists("C:\\Made\\Deep\\kept.txt"));
    ASSERT_TRUE(F.DeleteFile("C:\\Made\\Deep\\kept.txt"));
    EXPECT_TRUE(F.RemoveFolder("C:\\Made\\Deep\\"));
    EXPECT_TRUE(F.RemoveFolder("C:\\Made"));
    EXPECT_FALSE(fs::exists(P.DriveC() + "/Made"));
    // Nothing there, and a file that is not a folder.
    EXPECT_FALSE(F.RemoveFolder("C:\\Made"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    P.WriteFile("C:\\file.txt", "x");
    EXPECT_FALSE(F.RemoveFolder("C:\\file.txt"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_TRUE(F.FileExists("C:\\file.txt"));
}

TEST_F(FilesTest, CreateWriteReadRoundTrip) {
    static const char kData[] = "bin\0ary\r\ndata that is longer than the read buffer";
    const std::string data(kData, sizeof kData - 1);
    FileHandle h = F.Create("C:\\Missing\\..\\file.bin");  // ".." folds away, as on Windows
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_EQ(F.Write(h, data.data(), static_cast<int64_t>(data.size())), static_cast<int64_t>(data.size()));
    EXPECT_TRUE(F.Flush(h));
    EXPECT_EQ(F.Size(h), static_cast<int64_t>(data.size()));
    EXPECT_TRUE(F.Close(h));
    EXPECT_EQ(ReadAll("C:\\FILE.BIN"), data);

    // Create empties an existing file; CreateNew refuses one.
    h = F.Create("C:\\file.bin");
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_EQ(F.Size(h), 0);
    F.Close(h);
    EXPECT_EQ(F.CreateNew("C:\\file.bin"), kInvalidHandle);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    h = F.CreateNew("C:\\fresh.tmp");
    ASSERT_NE(h, kInvalidHandle);
    F.Close(h);
    EXPECT_TRUE(fs::is_regular_file(P.DriveC() + "/fresh.tmp"));
}

// A new file is writable by its owner whatever the mode asked for (that of a
// source on a CD, read-only); the execute bits follow the mode.
TEST_F(FilesTest, ANewFileIsWritableByItsOwner) {
    const mode_t mask = umask(022);
    struct Case {
        uint32_t asked, got;
    } cases[] = {{0555, 0755}, {0444, 0644}, {0644, 0644}, {0400, 0600}, {0775, 0755}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "C:\\new" + std::to_string(n++) + ".tmp";
        FileHandle h = F.CreateNew(name, c.asked);
        ASSERT_NE(h, kInvalidHandle);
        F.Close(h);
        struct stat st;
        ASSERT_EQ(stat(P.Host(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.got) << std::oct << c.asked;
    }
    umask(mask);
}

// A replaced file's group that the updater's user may not give (it is no
// member of it) is refused with what cannot be kept, not a bare "Access is
// denied.": a user of its own owns the new file, and root's group is asked for.
TEST_F(FilesTest, AGroupThatCannotBeKeptIsNamedAsSuch) {
    if (getuid() != 0) GTEST_SKIP() << "needs root (to act as another user)";
    FileHandle h = F.CreateNew("C:\\group.tmp", 0644);
    ASSERT_NE(h, kInvalidHandle);
    const uid_t nobody = 65534;
    ASSERT_EQ(fchown(static_cast<int>(h), nobody, nobody), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
        FileInfo like;
        like.Owner = nobody;
        like.Group = 0;
        like.Mode = 0644;
        if (F.SetOwnerAndMode(h, like)) _exit(1);
        if (GetLastError() != ERROR_GROUP_NOT_KEPT) _exit(2);
        _exit(SystemMessage(GetLastError()).find("group cannot be kept") == std::string::npos ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: kept, 2: another code, 3: no other user, 4: the text";
    F.Close(h);
}

TEST_F(FilesTest, FailedOpensCarryTheWindowsCode) {
    P.MakeDir("C:\\Folder");
    struct Case {
        const char* name;
        uint32_t code;
    } reads[] = {
        {"C:\\missing.txt", ERROR_FILE_NOT_FOUND},
        {"C:\\NoFolder\\missing.txt", ERROR_PATH_NOT_FOUND},
        {"C:\\Folder", ERROR_ACCESS_DENIED},
        {"Q:\\x.txt", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& k : reads) {
        EXPECT_EQ(F.OpenRead(k.name, Share::Read), kInvalidHandle) << k.name;
        EXPECT_EQ(GetLastError(), k.code) << k.name;
    }
    EXPECT_EQ(F.Create("C:\\NoFolder\\new.txt"), kInvalidHandle);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(F.DeleteFile("C:\\missing.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(F.DeleteFile("C:\\Folder"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    if (geteuid() != 0) {  // root reads everything
        const std::string host = P.WriteFile("C:\\locked.txt", "x");
        chmod(host.c_str(), 0);
        EXPECT_EQ(F.OpenRead("C:\\locked.txt", Share::Read), kInvalidHandle);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
}

TEST_F(FilesTest, ShareModesRefuseConflictingOpensWithoutTouchingTheFile) {
    P.WriteFile("C:\\shared.txt", "keep me");
    FileHandle reader = F.OpenRead("C:\\shared.txt", Share::Read);
    ASSERT_NE(reader, kInvalidHandle);
    FileHandle reader2 = F.OpenRead("C:\\shared.txt", Share::Read);
    EXPECT_NE(reader2, kInvalidHandle);  // readers share
    F.Close(reader2);

    // A writer is refused while a reader holds the file, and the file is not emptied.
    EXPECT_EQ(F.Create("C:\\shared.txt"), kInvalidHandle);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadAll("C:\\shared.txt"), "keep me");
    EXPECT_EQ(F.OpenRead("C:\\shared.txt", Share::None), kInvalidHandle);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    F.Close(reader);

    FileHandle only = F.OpenRead("C:\\shared.txt", Share::None);
    ASSERT_NE(only, kInvalidHandle);
    EXPECT_EQ(F.OpenRead("C:\\shared.txt", Share::Read), kInvalidHandle);
    FileHandle any = F.OpenRead("C:\\shared.txt", Share::ReadWrite);  // takes no lock
    EXPECT_NE(any, kInvalidHandle);
    F.Close(any);
    F.Close(only);

    FileHandle w = F.Create("C:\\shared.txt");
    ASSERT_NE(w, kInvalidHandle);
    EXPECT_EQ(F.OpenRead("C:\\shared.txt", Share::Read), kInvalidHandle);
    F.Close(w);
}

TEST_F(FilesTest, MoveReplaceReplacesTheTarget) {
    P.WriteFile("C:\\new.tmp", "new");
    P.WriteFile("C:\\App\\App.exe", "old");
    EXPECT_TRUE(F.MoveReplace("C:\\new.tmp", "C:\\app\\APP.EXE"));
    EXPECT_EQ(TempPrefix::ReadHostFile(P.DriveC() + "/App/App.exe"), "new");
    EXPECT_FALSE(fs::exists(P.DriveC() + "/new.tmp"));
    EXPECT_FALSE(F.MoveReplace("C:\\new.tmp", "C:\\App\\App.exe"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(TempPrefix::ReadHostFile(P.DriveC() + "/App/App.exe"), "new");
}

TEST_F(FilesTest, SizesAreSixtyFourBit) {
    const std::string host = P.Host("C:\\big.bin");
    TempPrefix::WriteHostFile(host, "");
    const int64_t big = (int64_t{3} << 30) + 5;  // sparse: takes no disk
    ASSERT_EQ(truncate(host.c_str(), big), 0);
    FileHandle h = F.OpenRead("C:\\big.bin", Share::Read);
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_EQ(F.Size(h), big);
    F.Close(h);
}

TEST_F(FilesTest, LastWriteTimeKeepsHundredNanosecondTicks) {
    const FileTime t = FileTimeFromUnix(1'700'000'000, 123'456'700);
    EXPECT_EQ(t.Ticks, (1'700'000'000LL + 11'644'473'600LL) * 10'000'000 + 1'234'567);
    FileHandle h = F.Create("C:\\stamp.txt");
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_TRUE(F.SetLastWriteTime(h, t));
    FileTime got;
    EXPECT_TRUE(F.GetLastWriteTime(h, got));
    EXPECT_EQ(got, t);
    F.Close(h);
    FileTime byName;
    EXPECT_TRUE(F.GetLastWriteTime("C:\\STAMP.TXT", byName));
    EXPECT_EQ(byName, t);
    EXPECT_FALSE(F.GetLastWriteTime("C:\\nothing", byName));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Small writes are kept back and reach the file later: the handle's size,
// its time and a reader see every byte, in order.
TEST_F(FilesTest, BufferedWritesReachTheFileBeforeSizeTimeAndClose) {
    const FileTime t = FileTimeFromUnix(1'600'000'000);
    std::string data;
    for (int i = 0; i < 300'000; ++i) data += static_cast<char>('a' + i % 23);
    FileHandle h = F.CreateNew("C:\\out.bin");
    ASSERT_NE(h, kInvalidHandle);
    // Blocks of uneven sizes, with one larger than any buffer in between.
    const std::string huge(3 << 20, 'H');
    size_t at = 0;
    for (size_t step = 1; at < data.size(); step = step * 3 % 9001 + 1) {
        const size_t n = std::min(step, data.size() - at);
        ASSERT_EQ(F.Write(h, data.data() + at, static_cast<int64_t>(n)), static_cast<int64_t>(n));
        at += n;
        if (at > 100'000 && at - n <= 100'000) {
            ASSERT_EQ(F.Write(h, huge.data(), static_cast<int64_t>(huge.size())), static_cast<int64_t>(huge.size()));
            data.insert(at, huge);
            at += huge.size();
        }
    }
    EXPECT_EQ(F.Size(h), static_cast<int64_t>(data.size()));
    ASSERT_EQ(F.Write(h, "tail", 4), 4);
    data += "tail";
    EXPECT_TRUE(F.SetLastWriteTime(h, t));  // the tail is written before the time is set
    EXPECT_TRUE(F.Close(h));
    EXPECT_EQ(ReadAll("C:\\out.bin"), data);
    FileTime got;
    EXPECT_TRUE(F.GetLastWriteTime("C:\\out.bin", got));
    EXPECT_EQ(got, t);

    // Reads of every size through the read-ahead give the same bytes.
    h = F.OpenRead("C:\\out.bin", Share::Read);
    ASSERT_NE(h, kInvalidHandle);
    std::string back;
    std::string chunk(2 << 20, '\0');
    for (int64_t want = 5, n; (n = F.Read(h, chunk.data(), want)) > 0; want = want * 7 % (2 << 20) + 1)
        back.append(chunk.data(), static_cast<size_t>(n));
    EXPECT_TRUE(F.Close(h));
    EXPECT_EQ(back, data);
}

// A full disk under buffered writes: the data that cannot be written makes
// the Write that sends it, Flush or Close fail with the system's reason.
TEST_F(FilesTest, WriteThatTheDiskCannotTakeFailsAtWriteFlushOrClose) {
    struct Case {
        const char* name;
        int64_t total;  // written in blocks of 8192 bytes under a cap of 100,000 bytes
                        // (160 KiB: less than a handle buffers; 3.2 MiB: more)
        bool flush;     // Flush before Close
        bool writeFails;  // a Write itself fails (more than a buffer's worth)
    } cases[] = {
        {"flush", 20 * 8192, true, false},
        {"close", 20 * 8192, false, false},
        {"write", 400 * 8192, true, true},
    };
    const std::string block(8192, 'x');
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string name = std::string("C:\\full-") + k.name + ".bin";
        FileHandle h = F.CreateNew(name);
        ASSERT_NE(h, kInvalidHandle);
        bool writeFailed = false, flushed = true, closed;
        {
            FileSizeCap cap(100'000);
            for (int64_t done = 0; done < k.total && !writeFailed; done += 8192) {
                SetLastError(0);
                if (F.Write(h, block.data(), 8192) != 8192) {
                    writeFailed = true;
                    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
                }
            }
            SetLastError(0);
            if (k.flush) {
                flushed = F.Flush(h);
                EXPECT_FALSE(flushed);
                EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
            }
            SetLastError(0);
            closed = F.Close(h);
            EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
        }
        EXPECT_EQ(writeFailed, k.writeFails);
        EXPECT_FALSE(closed);
        EXPECT_LE(fs::file_size(P.Host(name)), 100'000u);
        // The handle is gone all the same.
        EXPECT_FALSE(F.Close(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST(FileTimeTest, UnixConversionRoundsDownBeforeTheEpoch) {
    int32_t ns = -1;
    EXPECT_EQ(UnixFromFileTime(FileTimeFromUnix(0), &ns), 0);
    EXPECT_EQ(ns, 0);
    EXPECT_EQ(UnixFromFileTime(FileTime{FileTimeFromUnix(0).Ticks - 1}, &ns), -1);
    EXPECT_EQ(ns, 999'999'900);
    EXPECT_EQ(UnixFromFileTime(FileTime{0}), -11'644'473'600LL);
}

TEST(DosDateTimeTest, LocalTimeInTwoSecondStepsRoundedDown) {
    const FileTime t = FileTimeFromUnix(1'709'646'359, 900'000'000);  // 2024-03-05 13:45:59.9 UTC
    {
        TimeZone tz("UTC0");
        EXPECT_EQ(FileTimeToLocalDosDateTime(t), Dos(2024, 3, 5, 13, 45, 58));
        EXPECT_EQ(LocalDosDateTimeToFileTime(Dos(2024, 3, 5, 13, 45, 58)), FileTimeFromUnix(1'709'646'358));
    }
    {
        TimeZone tz("XYZ-2");  // two hours east of UTC
        EXPECT_EQ(FileTimeToLocalDosDateTime(t), Dos(2024, 3, 5, 15, 45, 58));
        EXPECT_EQ(LocalDosDateTimeToFileTime(Dos(2024, 3, 5, 15, 45, 58)), FileTimeFromUnix(1'709'646'358));
        // The local date can differ from the UTC date.
        EXPECT_EQ(FileTimeToLocalDosDateTime(FileTimeFromUnix(1'709'679'600)), Dos(2024, 3, 6, 1, 0, 0));
    }
    TimeZone tz("UTC0");
    EXPECT_EQ(FileTimeToLocalDosDateTime(FileTimeFromUnix(0)), 0u);  // 1970: before DOS dates begin
    EXPECT_EQ(FileTimeToLocalDosDateTime(FileTimeFromUnix(315'532'800)), Dos(1980, 1, 1, 0, 0, 0));
}

TEST(DosDateTimeTest, DateTimeValueCountsDaysSince18991230) {
    EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(Dos(1980, 1, 1, 0, 0, 0)), 29221.0);
    EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(Dos(2000, 3, 1, 12, 0, 0)), 36586.5);
    EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(Dos(2024, 2, 29, 18, 30, 0)), 45351.0 + 0.75 + 30.0 / 1440.0);
}

TEST_F(FilesTest, FileAgeIsTheLocalDosTimeOfTheLastWrite) {
    TimeZone tz("UTC0");
    P.WriteFile("C:\\aged.txt", "x");
    FileHandle h = F.Create("C:\\aged.txt");
    ASSERT_NE(h, kInvalidHandle);
    F.SetLastWriteTime(h, FileTimeFromUnix(1'709'646'359));
    F.Close(h);
    EXPECT_EQ(FileAge("C:\\Aged.txt"), Dos(2024, 3, 5, 13, 45, 58));
    EXPECT_EQ(FileAge("C:\\missing.txt"), -1);
}

TEST(FileServiceTest, SetFilesInstallsAServiceAndNullRestoresTheRealOne) {
    struct Fixed : FileService {
        bool GetLastWriteTime(const std::string&, FileTime& t) override {
            t = FileTimeFromUnix(315'532'800 + 3 * 3600);
            return true;
        }
        using FileService::GetLastWriteTime;
    } fixed;
    FileService& real = Files();
    SetFiles(&fixed);
    EXPECT_EQ(&Files(), &fixed);
    {
        TimeZone tz("UTC0");
        EXPECT_EQ(FileAge("C:\\anything"), Dos(1980, 1, 1, 3, 0, 0));  // FileAge asks the service in use
    }
    SetFiles(nullptr);
    EXPECT_EQ(&Files(), &real);
}

TEST(TwoSecondStepTest, RoundsTheInstantDownWithinWhatDosTimesHold) {
    struct Case {
        int64_t sec;
        int32_t nsec;
        int64_t want;  // -1: outside
    } cases[] = {
        {315'532'799, 999'999'900, -1},            // 1979-12-31 23:59:59.9999999
        {315'532'800, 0, 315'532'800},             // 1980-01-01 00:00:00
        {315'532'801, 999'999'900, 315'532'800},
        {1'729'992'633, 500'000'000, 1'729'992'632},  // 2024-10-27 01:30:33.5
        {4'354'819'199, 999'999'900, 4'354'819'198},  // 2107-12-31 23:59:59.9999999
        {4'354'819'200, 0, -1},                     // 2108-01-01
    };
    for (const Case& c : cases) {
        FileTime got{-5};
        const bool inside = TwoSecondStep(FileTimeFromUnix(c.sec, c.nsec), got);
        EXPECT_EQ(inside, c.want >= 0) << c.sec;
        if (c.want >= 0) {
            EXPECT_EQ(got, FileTimeFromUnix(c.want)) << c.sec;
        }
    }
}

// Opening a source: one open that tells what the file is; nothing waits on a
// pipe; a name in another letter case is still found.
TEST_F(FilesTest, OpenSourceTakesRegularFilesOnlyAndDescribesThem) {
    const std::string host = P.WriteFile("C:\\Src\\file.bin", std::string(70000, 'z'));
    ASSERT_EQ(chmod(host.c_str(), 0751), 0);
    timespec t[2] = {{1'600'000'001, 250'000'000}, {1'600'000'001, 250'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), t, 0), 0);
    FileInfo info;
    FileHandle h = F.OpenSource("c:\\SRC\\FILE.BIN", info);
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_EQ(info.Type, FileInfo::Regular);
    EXPECT_EQ(info.Size, 70000);
    EXPECT_EQ(info.LastWrite, FileTimeFromUnix(1'600'000'001, 250'000'000));
    EXPECT_EQ(info.Mode, 0751u);
    EXPECT_EQ(info.Owner, geteuid());
    // Others may read it, not write it.
    EXPECT_NE(F.OpenRead("C:\\Src\\file.bin", Share::Read), kInvalidHandle);
    EXPECT_EQ(F.Create("C:\\Src\\file.bin"), kInvalidHandle);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    F.Close(h);

    const std::string src = P.Host("C:\\Src");
    ASSERT_EQ(mkfifo((src + "/pipe").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", src + "/zero");
    fs::create_directory(src + "/folder");
    struct Case {
        const char* name;
        uint32_t code;
    } cases[] = {{"pipe", ERROR_BAD_FILE_TYPE},
                 {"zero", ERROR_BAD_FILE_TYPE},
                 {"folder", ERROR_DIRECTORY_NOT_SUPPORTED},
                 {"missing", ERROR_FILE_NOT_FOUND},
                 {"nofolder\\x", ERROR_PATH_NOT_FOUND}};
    alarm(20);  // a hang kills the test
    for (const Case& c : cases) {
        EXPECT_EQ(F.OpenSource(std::string("C:\\Src\\") + c.name, info), kInvalidHandle) << c.name;
        EXPECT_EQ(GetLastError(), c.code) << c.name;
    }
    alarm(0);
}

TEST_F(FilesTest, LocateGivesANameThatNeedsNoLookUpAndWhatIsThere) {
    const std::string file = P.WriteFile("C:\\App\\App.exe", "12345");
    P.MakeDir("C:\\App\\Sub");
    fs::create_symlink("App.exe", P.Host("C:\\App\\link.exe"));
    struct Case {
        const char* name;
        std::string host;
        FileInfo::Kind type;
    } cases[] = {
        {"c:\\app\\APP.EXE", file, FileInfo::Regular},
        {"C:\\App\\link.exe", P.Host("C:\\App\\link.exe"), FileInfo::Regular},  // what it points to
        {"C:\\App\\sub", P.Host("C:\\App\\Sub"), FileInfo::Folder},
        {"C:\\App\\New.exe", P.Host("C:\\App\\New.exe"), FileInfo::Missing},
        {"C:\\Nowhere\\New.exe", P.Host("C:\\Nowhere\\New.exe"), FileInfo::Missing},
    };
    for (const Case& c : cases) {
        std::string located;
        FileInfo info;
        ASSERT_TRUE(F.Locate(c.name, located, info)) << c.name;
        EXPECT_EQ(info.Type, c.type) << c.name;
        EXPECT_EQ(located.rfind("\\\\?\\unix\\", 0), 0u) << located;
        EXPECT_EQ(HostPath(located), c.host) << c.name;
        if (c.type == FileInfo::Regular) {
            EXPECT_EQ(info.Size, 5) << c.name;
        }
    }
    std::string located;
    FileInfo info;
    EXPECT_FALSE(F.Locate("C:\\App\\" + std::string(300, 'x'), located, info));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

// Copies between files: read-ahead data of the source and data written to the
// target before come first; between two file systems (tmpfs and the disk) the
// kernel's copy gives way to reads and writes.
TEST_F(FilesTest, CopyRangeCopiesInOrderAlsoBetweenFileSystems) {
    std::string content(3 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + i / 4096);
    P.WriteFile("C:\\from.bin", content);
    std::error_code ec;
    const std::string shm = "/dev/shm/upd-files-test-" + std::to_string(getpid());
    fs::create_directory(shm, ec);
    const bool haveShm = !ec;
    if (haveShm) P.MapDrive('m', shm);
    for (const std::string& to : {std::string("C:\\to.bin"), std::string("M:\\to.bin")}) {
        if (to[0] == 'M' && !haveShm) continue;
        FileInfo info;
        FileHandle in = F.OpenSource("C:\\from.bin", info);
        FileHandle out = F.CreateNew(to, 0644);
        ASSERT_NE(in, kInvalidHandle);
        ASSERT_NE(out, kInvalidHandle) << to;
        char head[10];
        ASSERT_EQ(F.Read(in, head, sizeof head), 10);
        ASSERT_EQ(F.Write(out, "HEAD", 4), 4);
        int64_t done = 10;
        for (;;) {
            bool readFailed = true;
            const int64_t n = F.CopyRange(in, out, 1 << 20, readFailed);
            ASSERT_GE(n, 0) << to;
            EXPECT_FALSE(readFailed);
            if (n == 0) break;
            done += n;
        }
        EXPECT_EQ(done, static_cast<int64_t>(content.size())) << to;
        EXPECT_TRUE(F.Close(out));
        F.Close(in);
        EXPECT_EQ(ReadAll(to), "HEAD" + content.substr(10)) << to;
    }
    if (haveShm) fs::remove_all(shm, ec);
}
