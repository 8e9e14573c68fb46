// The file service in use, and the conversions between the time forms.
#include "platform/files.h"
#include "platform/locale.h"

namespace plat {
namespace {

// A FileTime tick is 100 nanoseconds, so a second holds ten million of them.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kEpochDifference = 11'644'473'600;  // seconds from 1601-01-01 to 1970-01-01

// gFiles points at this real service unless a test has installed a double; SetFiles(nullptr)
// points it back here.
FileService gRealFiles;
FileService* gFiles = &gRealFiles;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day ends the year; a 400-year era then always holds 146097 days.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The day of the year counted from 1 March: for 1 April, m - 3 = 1 and (153 * 1 + 2) / 5 = 31,
    // plus d - 1 = 0, gives day 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01, where era 0 begins, to 1970-01-01, so 1970-01-01
    // gives 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

FileService& Files() { return *gFiles; }

void SetFiles(FileService* service) { gFiles = service ? service : &gRealFiles; }

FileTime FileTimeFromUnix(int64_t seconds, int32_t nanoseconds) {
    // For (0, 0) this gives 11644473600 * 10^7 ticks; nanoseconds below 100 are dropped, rounding
    // toward zero.
    return FileTime{(seconds + kEpochDifference) * kTicksPerSecond + nanoseconds / 100};
}

int64_t UnixFromFileTime(const FileTime& t, int32_t* nanoseconds) {
    int64_t sec = t.Ticks / kTicksPerSecond;
    int64_t rest = t.Ticks % kTicksPerSecond;
    // The % of a negative tick count is negative, so one second is borrowed to keep rest in
    // 0..9999999: Ticks = -1 gives sec = -1 and 999999900 nanoseconds before the epoch shift.
    if (rest < 0) {
        rest += kTicksPerSecond;
        --sec;
    }
    if (nanoseconds) *nanoseconds = static_cast<int32_t>(rest * 100);
    return sec - kEpochDifference;
}

bool TwoSecondStep(const FileTime& t, FileTime& stepped) {
    constexpr int64_t kStep = 2 * kTicksPerSecond;
    // 1980-01-01 00:00:00 to 2107-12-31 23:59:58, the span of a DOS date-time.
    constexpr int64_t kFirst = (315'532'800 + kEpochDifference) * kTicksPerSecond;
    constexpr int64_t kLast = (4'354'819'198 + kEpochDifference) * kTicksPerSecond;
    // kLast is the start of the last two-second step, so any time before kLast + kStep still
    // rounds into it.
    if (t.Ticks < kFirst || t.Ticks >= kLast + kStep) return false;
    // Ticks is at least kFirst here and so positive, which makes % round down, never up.
    stepped = FileTime{t.Ticks - t.Ticks % kStep};
    return true;
}

double DosDateTimeToDateTime(uint32_t dos) {
    // DOS fields: years since 1980 in bits 25-31, month 21-24, day 16-20, hour 11-15, minute 5-10,
    // and seconds halved in bits 0-4.
    const int64_t year = static_cast<int64_t>((dos >> 25) & 0x7F) + 1980;
    const unsigned month = (dos >> 21) & 0x0F;
    const unsigned day = (dos >> 16) & 0x1F;
    const unsigned hour = (dos >> 11) & 0x1F;
    const unsigned minute = (dos >> 5) & 0x3F;
    const unsigned second = (dos & 0x1F) * 2;
    // Days are counted from 1899-12-30, so 1980-01-01 gives 29221.
    const int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30);
    return static_cast<double>(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

int64_t FileAge(const std::string& name) {
    FileTime t;
    if (!Files().GetLastWriteTime(name, t)) return -1;
    // The local time in force on the file's date, not today's offset.
    const uint32_t dos = LocalDosDateTimeAt(UnixFromFileTime(t));
    // A DOS date-time of 0 means the time lies outside 1980 to 2107, which FileAge reports as -1.
    if (dos == 0) return -1;
    return dos;
}

bool FileDateTime(const std::string& name, double& dateTime) {
    FileTime t;
    if (!Files().GetLastWriteTime(name, t)) return false;
    LocalTime local;
    if (!LocalTimeAt(UnixFromFileTime(t), local)) return false;
    const int64_t days = DaysFromCivil(local.Year, static_cast<unsigned>(local.Month), static_cast<unsigned>(local.Day)) -
                         DaysFromCivil(1899, 12, 30);
    // The seconds are rounded down to an even number, so that the value agrees with FileAge for
    // the years a DOS date-time holds.
    const int second = local.Second - local.Second % 2;
    dateTime = static_cast<double>(days) + (local.Hour * 3600.0 + local.Minute * 60.0 + second) / 86400.0;
    return true;
}

}  // namespace plat
