// Date-time texts: the fixed form without a locale, and a real locale's formats.
#include "platform/locale.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

extern char** environ;

// glibc's newlocale keeps a small piece of its LOCPATH parsing for good; that
// is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

// Sets (or removes) an environment variable for one test and puts it back after.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        if (FOld)
            setenv(FName, FOld->c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

double At(int days, int h, int m, int s) { return days + (h * 3600 + m * 60 + s) / 86400.0; }

TEST(FormatDateTime, FixedFormWithoutALocale) {
    EnvGuard all("LC_ALL", "C"), time("LC_TIME", std::nullopt), lang("LANG", std::nullopt);
    struct {
        double value;
        const char* text;
    } cases[] = {
        {45000, "2023-03-15"},                          // midnight: the date alone
        {At(45000, 13, 5, 6), "2023-03-15 13:05:06"},
        {At(45000, 0, 0, 2), "2023-03-15 00:00:02"},    // two seconds past midnight is not midnight
        {At(45000, 23, 59, 58), "2023-03-15 23:59:58"},
        {0, "1899-12-30"},
        {2, "1900-01-01"},
        {At(29221, 12, 0, 0), "1980-01-01 12:00:00"},   // the first DOS date
        {45000.999999999, "2023-03-16"},                // rounds up to the next midnight
    };
    for (const auto& c : cases) EXPECT_EQ(plat::FormatDateTime(c.value), c.text) << c.value;
}

TEST(FormatDateTime, PosixAndUnknownLocalesUseTheFixedForm) {
    for (const char* name : {"POSIX", "C.UTF-8", "xx_YY.UTF-8"}) {
        EnvGuard all("LC_ALL", name);
        EXPECT_EQ(plat::FormatDateTime(At(45000, 8, 30, 0)), "2023-03-15 08:30:00") << name;
    }
    EnvGuard all("LC_ALL", std::nullopt), time("LC_TIME", std::nullopt), lang("LANG", std::nullopt);
    EXPECT_EQ(plat::FormatDateTime(At(45000, 8, 30, 0)), "2023-03-15 08:30:00");
}

// A real locale, compiled for the test with localedef into a private folder.
TEST(FormatDateTime, UsesTheLocalesShortDateAndLongTime) {
    std::string dir = std::filesystem::temp_directory_path() / ("updlocale-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string out = dir + "/de_DE.UTF-8";
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), nullptr};
    pid_t pid;
    int status = -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "localedef", &fa, nullptr, const_cast<char**>(argv), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    if (!std::filesystem::exists(out + "/LC_TIME")) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    }
    {
        EnvGuard path("LOCPATH", dir), all("LC_ALL", std::nullopt), lang("LANG", std::nullopt);
        EnvGuard time("LC_TIME", "de_DE.UTF-8");
        EXPECT_EQ(plat::FormatDateTime(At(45000, 13, 5, 6)), "15.03.2023 13:05:06");
        EXPECT_EQ(plat::FormatDateTime(45000), "15.03.2023");
    }
    std::filesystem::remove_all(dir);
}

uint32_t Dos(int y, int mo, int d, int h, int mi, int s) {
    return (static_cast<uint32_t>(((y - 1980) << 9) | (mo << 5) | d) << 16) |
           static_cast<uint32_t>((h << 11) | (mi << 5) | (s / 2));
}

// The local time in force on the instant's own date: summer and winter time,
// both passes through the repeated autumn hour, and the spring morning whose
// 02:xx never was. Seconds go down to the two-second step.
TEST(LocalDosDateTimeAt, TakesTheOffsetOfTheInstantsOwnDate) {
    std::optional<EnvGuard> tz(std::in_place, "TZ", std::string("Europe/Berlin"));
    tzset();
    const struct {
        int64_t utc;
        uint32_t local;
    } cases[] = {
        {1721038831, Dos(2024, 7, 15, 12, 20, 30)},   // 2024-07-15 10:20:31 UTC, summer (+2)
        {1705314031, Dos(2024, 1, 15, 11, 20, 30)},   // 2024-01-15 10:20:31 UTC, winter (+1)
        {1729989033, Dos(2024, 10, 27, 2, 30, 32)},   // 00:30:33 UTC, the first 02:30 (summer time)
        {1729992633, Dos(2024, 10, 27, 2, 30, 32)},   // 01:30:33 UTC, the second 02:30 (winter time)
        {1711846799, Dos(2024, 3, 31, 1, 59, 58)},    // 00:59:59 UTC, the last second of winter time
        {1711846800, Dos(2024, 3, 31, 3, 0, 0)},      // 01:00:00 UTC: 02:00 is skipped
        {315532800, Dos(1980, 1, 1, 1, 0, 0)},
        {0, 0u},                                      // 1970: before the form's years
    };
    for (const auto& c : cases) EXPECT_EQ(plat::LocalDosDateTimeAt(c.utc), c.local) << c.utc;
    tz.reset();
    tzset();
}

}  // namespace
