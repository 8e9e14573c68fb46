// Date and time texts from the LC_TIME locale.
#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>

namespace plat {

namespace {

// The locale name that LC_TIME takes from the environment.
std::string TimeLocaleName() {
    // The first non-empty variable wins, in the order LC_ALL, LC_TIME, LANG. With none of them
    // set, the locale is "C".
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return "C";
}

// Names such as "C.UTF-8" also count as plain. For these, FormatDateTime writes its fixed
// year-month-day form and loads no locale.
bool IsPlainLocale(const std::string& name) {
    return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

// The LC_TIME locale of that name, loaded once while the environment names it
// (the program has one thread).
locale_t TimeLocale(const std::string& name) {
    // The cache key is the name plus LOCPATH, because LOCPATH changes which data newlocale loads.
    // A failed newlocale is also kept, as 0, until the key changes.
    static std::string loadedFor;
    static locale_t loaded = static_cast<locale_t>(0);
    const char* path = std::getenv("LOCPATH");
    std::string key = name + '\n' + (path ? path : "");
    if (key != loadedFor) {
        if (loaded) freelocale(loaded);
        loaded = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(0));
        loadedFor = key;
    }
    return loaded;
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    // The count is shifted so that it starts on 0000-03-01, which puts the leap day at the end of
    // each 400-year era of 146097 days. Example: z = 0 gives era 4, doe 135080, yoe 369, doy 306
    // and mp 10, so the result is 1970-01-01.
    z += 719468;
    // For negative z, subtracting 146096 first makes the division round down instead of toward
    // zero.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace

std::string FormatDateTime(double dateTime) {
    // Any value that is not finite, or lies beyond 3e6 days either way, gives empty text.
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3e6) return {};
    // Whole seconds; the fraction of a negative value counts forward from its day
    // (-1.25 is 1899-12-29 06:00), as the date-time form has it.
    double dayPart = std::trunc(dateTime);
    int64_t secs = std::llround(std::fabs(dateTime - dayPart) * 86400.0);
    int64_t days = static_cast<int64_t>(dayPart);
    // Rounding can reach a whole day, and the carry moves the day away from zero. Example:
    // -1.9999999 becomes day -2 at 00:00:00.
    if (secs >= 86400) {
        secs -= 86400;
        days += dateTime < 0 ? -1 : 1;
    }
    int y, mo, d;
    CivilFromDays(days - 25569, y, mo, d);  // 1899-12-30 is 25569 days before 1970-01-01

    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = static_cast<int>(secs / 3600);
    tm.tm_min = static_cast<int>(secs / 60 % 60);
    tm.tm_sec = static_cast<int>(secs % 60);
    // Adding 11 makes a negative remainder positive. Example: day -1 gives (-1 + 11) % 7 = 3, a
    // Wednesday.
    tm.tm_wday = static_cast<int>(((days - 25569) % 7 + 11) % 7);  // 1970-01-01 was a Thursday
    // A value at exactly midnight is written as the date alone, in both the locale form and the
    // fixed form.
    bool midnight = secs == 0;

    char buf[256];
    std::string text;
    std::string name = TimeLocaleName();
    locale_t loc = IsPlainLocale(name) ? static_cast<locale_t>(0) : TimeLocale(name);
    if (loc) {
        // strftime_l returns 0 when the text is empty or does not fit in 256 bytes, and that part
        // is then left out.
        if (strftime_l(buf, sizeof buf, nl_langinfo_l(D_FMT, loc), &tm, loc)) text = buf;
        if (!midnight && strftime_l(buf, sizeof buf, nl_langinfo_l(T_FMT, loc), &tm, loc)) text += std::string(" ") + buf;
        return text;
    }
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
    text = buf;
    if (!midnight) {
        std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        text += buf;
    }
    return text;
}

// The year is counted from 1980 in 7 bits, which gives the range 1980 to 2107, and seconds are
// kept in steps of two. Example: 2000-01-01 00:00:00 gives date 10273 and time 0.
uint32_t LocalDosDateTimeAt(int64_t unixSeconds) {
    const time_t sec = static_cast<time_t>(unixSeconds);
    tm local{};
    if (!localtime_r(&sec, &local)) return 0;
    const int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) return 0;
    const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    const uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return (date << 16) | time;
}

bool LocalTimeAt(int64_t unixSeconds, LocalTime& t) {
    const time_t sec = static_cast<time_t>(unixSeconds);
    tm local{};
    if (!localtime_r(&sec, &local)) return false;
    t = LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    return true;
}

uint32_t AnsiCodePage() {
    std::string name;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            name = v;
            break;
        }
    }
    // "de_DE.UTF-8@euro" -> language "de", country "DE".
    const std::string language = name.substr(0, name.find_first_of("_.@"));
    // Without a '.' or '@' after the underscore, npos makes the country run to the end of the
    // name, so "zh_TW" gives "TW".
    const size_t underscore = name.find('_');
    const std::string country =
        underscore == std::string::npos ? std::string() : name.substr(underscore + 1, name.find_first_of(".@", underscore) - underscore - 1);
    struct Page {
        const char* languages;  // blank-separated
        uint32_t page;
    };
    static const Page pages[] = {
        {"cs hu pl ro sk sl hr bs sq", 1250},
        {"ru uk be bg mk sr kk ky tt mn", 1251},
        {"el", 1253},
        {"tr az uz", 1254},
        {"he", 1255},
        {"ar fa ur", 1256},
        {"et lt lv", 1257},
        {"vi", 1258},
        {"th", 874},
        {"ja", 932},
        {"ko", 949},
    };
    if (language == "zh") return country == "TW" || country == "HK" || country == "MO" ? 950 : 936;
    for (const Page& p : pages) {
        // Blanks around both the list and the language make only whole codes match, so "s" does
        // not match "sk". An unset or unlisted language falls through to 1252.
        const std::string list = std::string(" ") + p.languages + " ";
        if (!language.empty() && list.find(" " + language + " ") != std::string::npos) return p.page;
    }
    return 1252;
}

}  // namespace plat
