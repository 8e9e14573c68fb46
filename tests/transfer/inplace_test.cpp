// Whether a listed file is already installed (size, time and bytes alike).
#include "transfer/inplace.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/tempprefix.h"

namespace {

namespace fs = std::filesystem;

TEST(AlreadyInPlaceTest, OnlyTheSameSizeTimeAndBytes) {
    const std::string big(300 * 1024, 'x');  // more than one read's chunk
    std::string bigLastByte = big;
    bigLastByte.back() = 'y';
    const struct {
        const char* Name;
        std::string Source, Dest;
        int DestTimeShift;  // seconds added to the destination's time; -1: one tick less; -2: the copy's time
        bool Expected;
    } cases[] = {
        {"same", "abc", "abc", 0, true},
        {"empty both", "", "", 0, true},
        {"same large", big, big, 0, true},
        {"time of a copy (the two-second step)", "abc", "abc", -2, true},
        {"time differs only", "abc", "abc", 2, false},
        {"time one tick apart", "abc", "abc", -1, false},
        {"size differs", "abc", "abcd", 0, false},
        {"one byte differs", "abc", "abd", 0, false},
        {"last byte of a large file differs", big, bigLastByte, 0, false},
    };
    for (const auto& c : cases) {
        TempPrefix prefix;
        const std::string src = prefix.WriteFile("C:\\Src\\f.dat", c.Source);
        const std::string dst = prefix.WriteFile("C:\\App\\f.dat", c.Dest);
        // A time between two steps of two seconds (so that the step differs from it).
        auto t = fs::file_time_type::clock::now() - std::chrono::hours(24);
        t -= std::chrono::duration_cast<fs::file_time_type::duration>(t.time_since_epoch() % std::chrono::seconds(2));
        t += std::chrono::milliseconds(1500);
        fs::last_write_time(src, t);
        if (c.DestTimeShift == -2)
            fs::last_write_time(dst, t - std::chrono::milliseconds(1500));
        else if (c.DestTimeShift == -1)
            fs::last_write_time(dst, t - std::chrono::microseconds(1));
        else
            fs::last_write_time(dst, t + std::chrono::seconds(c.DestTimeShift));
        EXPECT_EQ(AlreadyInPlace("C:\\Src\\f.dat", "C:\\App\\f.dat"), c.Expected) << c.Name;
    }
}

TEST(AlreadyInPlaceTest, AnythingButTwoRegularFilesIsCopied) {
    TempPrefix prefix;
    const std::string src = prefix.WriteFile("C:\\Src\\f.dat", "abc");
    prefix.MakeDir("C:\\App\\folder.dat");
    fs::last_write_time(prefix.Host("C:\\App\\folder.dat"), fs::last_write_time(src));
    EXPECT_FALSE(AlreadyInPlace("C:\\Src\\f.dat", "C:\\App\\missing.dat"));
    EXPECT_FALSE(AlreadyInPlace("C:\\Src\\missing.dat", "C:\\Src\\f.dat"));
    EXPECT_FALSE(AlreadyInPlace("C:\\Src\\f.dat", "C:\\App\\folder.dat"));
    EXPECT_FALSE(AlreadyInPlace("Q:\\unmapped\\f.dat", "C:\\Src\\f.dat"));
    // The same name twice is trivially in place.
    EXPECT_TRUE(AlreadyInPlace("C:\\Src\\f.dat", "C:\\SRC\\F.DAT"));
}

}  // namespace
