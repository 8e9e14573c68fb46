// Failures of the durable writers that a real disk does not give on demand:
// a write that returns 0, and an unlink that fails after the link of a rename
// that cannot use renameat2. The test executable is linked with the system
// calls below wrapped (-Wl,--wrap), each wrapper passing the call on unless its
// fault is switched on; everything else runs on real files in a real prefix.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/safefiles.h"
#include "tests/common/tempprefix.h"

namespace {
bool gWriteReturnsZero = false;  // every write to a file other than standard output and error returns 0
int gWrites = 0;
bool gNoRenameat2 = false;       // renameat2 is not supported (EINVAL): renames go by link and unlink
std::string gUnlinkFails;        // an unlink of a name ending in this fails with EBUSY
}  // namespace

extern "C" {
ssize_t __real_write(int fd, const void* data, size_t n);
int __real_unlink(const char* name);
long __real_syscall(long number, long a, long b, long c, long d, long e, long f);

ssize_t __wrap_write(int fd, const void* data, size_t n) {
    if (gWriteReturnsZero && fd > 2) {
        // A write that never moves on would be called for ever: the test stops it.
        if (++gWrites > 1000) std::abort();
        return 0;
    }
    return __real_write(fd, data, n);
}

int __wrap_unlink(const char* name) {
    const std::string s = name;
    if (!gUnlinkFails.empty() && s.size() >= gUnlinkFails.size() &&
        s.compare(s.size() - gUnlinkFails.size(), gUnlinkFails.size(), gUnlinkFails) == 0) {
        errno = EBUSY;
        return -1;
    }
    return __real_unlink(name);
}

long __wrap_syscall(long number, long a, long b, long c, long d, long e, long f) {
#ifdef SYS_renameat2
    if (gNoRenameat2 && number == SYS_renameat2) {
        errno = EINVAL;
        return -1;
    }
#endif
    return __real_syscall(number, a, b, c, d, e, f);
}
}

namespace {

struct Faults {
    ~Faults() {
        gWriteReturnsZero = false;
        gNoRenameat2 = false;
        gUnlinkFails.clear();
    }
};

TEST(DurableFaults, AHiveWriteThatReturnsZeroIsADiskFullNotALoop) {
    TempPrefix p;
    p.WriteSystemReg("[Software\\\\Acme] 0\n\"a\"=\"b\"\n");
    const std::string before = TempPrefix::ReadHostFile(p.Dir() + "/system.reg").value_or("");
    plat::HKEY key = 0;
    ASSERT_EQ(plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, "Software\\Acme", &key), plat::ERROR_SUCCESS);
    Faults f;
    gWrites = 0;
    gWriteReturnsZero = true;
    const long rc = plat::RegSetValueEx(key, "a", plat::REG_SZ, std::string("c") + '\0');
    gWriteReturnsZero = false;
    plat::RegCloseKey(key);
    EXPECT_EQ(rc, plat::ERROR_DISK_FULL);
    EXPECT_EQ(TempPrefix::ReadHostFile(p.Dir() + "/system.reg").value_or(""), before);
}

TEST(DurableFaults, AJournalWriteThatReturnsZeroIsADiskFull) {
    TempPrefix p;
    p.MakeDir("C:\\App");
    Faults f;
    gWrites = 0;
    gWriteReturnsZero = true;
    EXPECT_FALSE(plat::WriteFileDurably("C:\\App\\j.txt", "journal"));
    gWriteReturnsZero = false;
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_DISK_FULL);
    EXPECT_FALSE(TempPrefix::ReadHostFile(p.Host("C:\\App\\j.txt")).has_value());
    EXPECT_FALSE(TempPrefix::ReadHostFile(p.Host("C:\\App\\j.txt.new")).has_value());
}

// A new file placed by link and unlink: when the old name cannot go, the
// place fails and the staged file keeps its one name.
TEST(DurableFaults, AFailedUnlinkAfterTheLinkFailsThePlaceWithOneNameLeft) {
    TempPrefix p;
    p.WriteFile("C:\\App\\~a.txt.upd-tmp-1", "new");
    Faults f;
    gNoRenameat2 = true;
    gUnlinkFails = "~a.txt.upd-tmp-1";
    EXPECT_FALSE(plat::PlaceStaged("C:\\App\\~a.txt.upd-tmp-1", "C:\\App\\a.txt", "C:\\App\\~0.upd-old-1", false));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SHARING_VIOLATION);
    gUnlinkFails.clear();
    EXPECT_FALSE(TempPrefix::ReadHostFile(p.Host("C:\\App\\a.txt")).has_value());
    EXPECT_EQ(TempPrefix::ReadHostFile(p.Host("C:\\App\\~a.txt.upd-tmp-1")).value_or(""), "new");
    // Without the fault the same fallback places it.
    EXPECT_TRUE(plat::PlaceStaged("C:\\App\\~a.txt.upd-tmp-1", "C:\\App\\a.txt", "C:\\App\\~0.upd-old-1", false));
    EXPECT_EQ(TempPrefix::ReadHostFile(p.Host("C:\\App\\a.txt")).value_or(""), "new");
    EXPECT_FALSE(TempPrefix::ReadHostFile(p.Host("C:\\App\\~a.txt.upd-tmp-1")).has_value());
}

}  // namespace
