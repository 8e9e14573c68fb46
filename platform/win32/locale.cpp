// Dates and times in the user's formats, from the system.
#include "platform/win32/win32api.h"

#include <cmath>
#include <cstdint>

#include "platform/locale.h"

namespace plat {

std::string FormatDateTime(double dateTime) {
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3e6) return {};
    // Whole seconds; the fraction of a negative value counts forward from its day
    // (-1.25 is 1899-12-29 06:00), as the date-time form has it.
    const double dayPart = std::trunc(dateTime);
    int64_t secs = std::llround(std::fabs(dateTime - dayPart) * 86400.0);
    int64_t days = static_cast<int64_t>(dayPart);
    if (secs >= 86400) {
        secs -= 86400;
        days += dateTime < 0 ? -1 : 1;
    }
    // Days since 1899-12-30 as a FILETIME (100-ns ticks since 1601-01-01),
    // which gives the calendar date through the system.
    constexpr int64_t kDays1601To1899 = 109205;  // 1601-01-01 .. 1899-12-30
    const int64_t ticks = ((days + kDays1601To1899) * 86400 + secs) * 10'000'000;
    if (ticks < 0) return {};
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&ft, &st)) return {};

    wchar_t buf[256];
    std::string text;
    int n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 256);
    if (n > 0) text = win::Utf8(buf, static_cast<size_t>(n - 1));
    if (secs != 0) {
        n = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buf, 256);
        if (n > 0) text += " " + win::Utf8(buf, static_cast<size_t>(n - 1));
    }
    return text;
}

uint32_t LocalDosDateTimeAt(int64_t unixSeconds) {
    // The system's rules for the time zone turned on the instant's own date:
    // a file written in summer shows its summer time also in winter.
    constexpr int64_t kSeconds1601To1970 = 11644473600;
    if (unixSeconds < -kSeconds1601To1970) return 0;
    const uint64_t ticks = static_cast<uint64_t>(unixSeconds + kSeconds1601To1970) * 10'000'000u;
    FILETIME utcTime;
    utcTime.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    utcTime.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME utc, local;
    FILETIME localTime;
    WORD date = 0, time = 0;
    if (!FileTimeToSystemTime(&utcTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &localTime) || !FileTimeToDosDateTime(&localTime, &date, &time))
        return 0;
    return (static_cast<uint32_t>(date) << 16) | time;
}

bool LocalTimeAt(int64_t unixSeconds, LocalTime& t) {
    constexpr int64_t kSeconds1601To1970 = 11644473600;
    if (unixSeconds < -kSeconds1601To1970) return false;
    const uint64_t ticks = static_cast<uint64_t>(unixSeconds + kSeconds1601To1970) * 10'000'000u;
    FILETIME utcTime;
    utcTime.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    utcTime.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&utcTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return false;
    t = LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
    return true;
}

uint32_t AnsiCodePage() {
    // The code page of the user's locale: the program's own (its manifest
    // makes it UTF-8) is not the one the user's files are written in.
    DWORD page = 0;
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&page), sizeof page / sizeof(WCHAR)) &&
        page != 0 && page != CP_UTF8)
        return page;
    return 1252;
}

}  // namespace plat
