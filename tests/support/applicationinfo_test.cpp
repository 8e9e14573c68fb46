// TApplicationInfo on the program's own ELF resource and on real PE files
// copied into a test prefix (so that their dates can be set).
#include "support/applicationinfo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "tests/common/tempprefix.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"

namespace {

// Reads the whole fixture from UPD_FIXTURES_DIR as binary. A fixture that cannot be read comes
// back as empty content, and Install's EXPECT_FALSE reports that case.
std::string FixtureBytes(const std::string& name) {
    std::ifstream f(std::string(UPD_FIXTURES_DIR) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class ApplicationInfoTest : public ::testing::Test {
protected:
    // LC_ALL is saved, then forced to C for the test, because the expected Build Info strings use
    // the fixed yyyy-mm-dd hh:mm:ss form of plat::FormatDateTime; TearDown puts the old value
    // back, or unsets it when there was none.
    void SetUp() override {
        if (const char* old = std::getenv("LC_ALL")) FOldLcAll = old;
        setenv("LC_ALL", "C", 1);  // the fixed yyyy-mm-dd hh:mm:ss form
        app.Title = "Updater";
    }
    void TearDown() override {
        if (FOldLcAll)
            setenv("LC_ALL", FOldLcAll->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

    // Copies a fixture to C:\App\<name> with the given local last-write time.
    std::string Install(const std::string& fixture, int y, int mo, int d, int h, int mi, int s) {
        // The fixture is written at C:\App\<fixture> inside the prefix, and both access and
        // modification times are set to the given local time; the Windows path is returned because
        // that is what the reader is given.
        std::string content = FixtureBytes(fixture);
        EXPECT_FALSE(content.empty()) << fixture;
        std::string win = "C:\\App\\" + fixture;
        std::string host = prefix.WriteFile(win, content);
        // Zero-initialised so unset fields are defined; tm_isdst = -1 lets mktime decide daylight
        // saving, so 13:05:07 stays 13:05:07 local in summer and winter alike.
        std::tm tm{};
        tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
        tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s, tm.tm_isdst = -1;
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = std::mktime(&tm);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        // Flags 0 follow symlinks; a failure here would leave the fixture's copy time and break
        // every date expectation below.
        EXPECT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
        return win;
    }

    TempPrefix prefix;
    TApplication app;
    std::optional<std::string> FOldLcAll;
};

// A reader created with an owner reads the running program itself, so every field is compared with
// the values the build passed in as UPD_EXPECT_* macros.
TEST_F(ApplicationInfoTest, ANewReaderDescribesTheProgramItself) {
    auto* info = new TApplicationInfo(&app);
    EXPECT_TRUE(info->Valid);
    EXPECT_EQ(info->Filename, plat::ModuleFileName());
    EXPECT_EQ(info->CompanyName, UPD_EXPECT_COMPANY);
    EXPECT_EQ(info->ProductName, UPD_EXPECT_PRODUCT);
    EXPECT_EQ(info->ProductVersion, UPD_EXPECT_PRODUCTVERSION);
    EXPECT_EQ(info->VersionText, "Version: " UPD_EXPECT_FILEVERSION);
    EXPECT_EQ(info->LegalCopyRight, UPD_EXPECT_COPYRIGHT);
    EXPECT_EQ(info->Comments, UPD_EXPECT_COMMENTS);
    // FileAge gives a packed DOS date-time, so FileDate must equal its conversion and carries DOS
    // precision; the assertion stops a zero or negative age from being converted.
    int64_t age = plat::FileAge(info->Filename);
    ASSERT_GT(age, 0);
    EXPECT_EQ(info->FileDate, plat::DosDateTimeToDateTime(static_cast<uint32_t>(age)));
    // BuildInfoText is "Build Info: ", the formatted FileDate, one blank, then the build info
    // string.
    EXPECT_EQ(info->BuildInfoText, "Build Info: " + plat::FormatDateTime(info->FileDate) + " " UPD_EXPECT_BUILDINFO);
    // The reader registered itself as the application's one component.
    EXPECT_EQ(app.ComponentCount(), 1);  // owned by the application, freed with it
}

// set_Filename on an owner-less reader triggers the read of that file; the fixture is stamped
// 13:05:07 to show the odd second being dropped.
TEST_F(ApplicationInfoTest, ReadsEveryFieldOfAFile) {
    std::string win = Install("version_en64.exe", 2023, 3, 15, 13, 5, 7);
    TApplicationInfo info(nullptr);
    info.set_Filename(win);
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.Filename, win);
    EXPECT_EQ(info.CompanyName, "Acme Widgets");
    EXPECT_EQ(info.ProductName, "Acme Fixture");
    EXPECT_EQ(info.ProductVersion, "1.2");
    EXPECT_EQ(info.VersionText, "Version: 1.2.3.4");
    EXPECT_EQ(info.LegalCopyRight, "Copyright (c) 2024 Acme Widgets");  // "LegalCopyright" in the file
    EXPECT_EQ(info.Comments, "First line, second part. Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC" "5");
    // Seconds in two-second steps, rounded down.
    EXPECT_EQ(info.BuildInfoText, "Build Info: 2023-03-15 13:05:06 nightly 42");
    // Worked value: 13*3600 + 5*60 + 6 = 47106 seconds, so FileDate is 45000 + 47106/86400; the
    // whole part is the day number the test expects for 2023-03-15.
    EXPECT_DOUBLE_EQ(info.FileDate, 45000 + (13 * 3600 + 5 * 60 + 6) / 86400.0);
}

// At exactly 00:00:00 the time part is left out of BuildInfoText and FileDate has no fraction.
TEST_F(ApplicationInfoTest, MidnightShowsTheDateAlone) {
    std::string win = Install("version_en32.exe", 2023, 3, 15, 0, 0, 0);
    TApplicationInfo info(nullptr);
    info.set_Filename(win);
    EXPECT_EQ(info.BuildInfoText, "Build Info: 2023-03-15 nightly 42");
    EXPECT_DOUBLE_EQ(info.FileDate, 45000.0);
}

// After one good read, each failing source sets Valid to false and takes the new Filename, but
// keeps every value read before.
TEST_F(ApplicationInfoTest, AFileWithoutInformationKeepsTheOldValues) {
    std::string good = Install("version_en64.exe", 2023, 3, 15, 13, 5, 6);
    std::string none = Install("noresources64.exe", 2024, 1, 1, 10, 0, 0);
    TApplicationInfo info(nullptr);
    info.set_Filename(good);
    // The list is built before the loop, so the truncated fixture is installed once, ahead of the
    // first iteration.
    for (const std::string& bad : {none, std::string("C:\\App\\missing.exe"), Install("damaged/truncated.exe", 2024, 1, 1, 0, 0, 0)}) {
        info.set_Filename(bad);
        EXPECT_FALSE(info.Valid) << bad;
        EXPECT_EQ(info.Filename, bad);
        EXPECT_EQ(info.VersionText, "Version: 1.2.3.4");
        EXPECT_EQ(info.CompanyName, "Acme Widgets");
        EXPECT_EQ(info.BuildInfoText, "Build Info: 2023-03-15 13:05:06 nightly 42");
        EXPECT_EQ(info.Comments.substr(0, 10), "First line");
    }
}

// Unlike a failing file, a valid file without some values overwrites the earlier ones with empty
// strings; the "Version: " prefix and the blank before the build info stay.
TEST_F(ApplicationInfoTest, MissingValuesBecomeEmpty) {
    std::string full = Install("version_en64.exe", 2023, 3, 15, 13, 5, 6);
    std::string partial = Install("nofileversion64.exe", 2023, 3, 16, 8, 0, 0);
    TApplicationInfo info(nullptr);
    info.set_Filename(full);
    info.set_Filename(partial);
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.VersionText, "Version: ");
    EXPECT_EQ(info.BuildInfoText, "Build Info: 2023-03-16 08:00:00 ");
    EXPECT_EQ(info.ProductName, "Unversioned");
    EXPECT_EQ(info.LegalCopyRight, "");
    EXPECT_EQ(info.Comments, "");
}

// Each fixture is read by a fresh reader, so values kept from an earlier file cannot hide an empty
// result.
TEST_F(ApplicationInfoTest, TheFirstTranslationChoosesTheStringTable) {
    struct {
        const char* fixture;
        const char* company;
        const char* version;
    } cases[] = {
        {"version_de32.exe", "Beispiel GmbH", "Version: 3.0.0.7"},
        {"mismatch64.exe", "", "Version: "},                     // strings in another language: not found
        {"notranslation64.exe", "No Table Inc", "Version: 5.0"},  // no table: US English tables
    };
    for (const auto& c : cases) {
        TApplicationInfo info(nullptr);
        info.set_Filename(Install(c.fixture, 2023, 3, 15, 12, 0, 0));
        EXPECT_TRUE(info.Valid) << c.fixture;
        EXPECT_EQ(info.CompanyName, c.company) << c.fixture;
        EXPECT_EQ(info.VersionText, c.version) << c.fixture;
    }
}

// Linking a control writes the current value into it at once; the comments memo gets the text in
// two lines.
TEST_F(ApplicationInfoTest, LinkedControlsShowTheirValuesOnSetAndOnLoaded) {
    TComponent form(nullptr);
    auto* info = new TApplicationInfo(&form);
    auto* version = new TLabel(&form);
    auto* product = new TLabel(&form);
    auto* build = new TLabel(&form);
    auto* copyright = new TLabel(&form);
    auto* memo = new TMemo(&form);
    info->set_Filename(Install("version_en64.exe", 2023, 3, 15, 13, 5, 6));

    info->SetFileVersionLabel(version);
    info->SetProductNameLabel(product);
    info->SetBuildInfoLabel(build);
    info->SetCopyRightLabel(copyright);
    info->SetCommentsMemo(memo);
    EXPECT_EQ(version->Caption(), "Version: 1.2.3.4");
    EXPECT_EQ(product->Caption(), "Acme Fixture");
    EXPECT_EQ(build->Caption(), "Build Info: 2023-03-15 13:05:06 nightly 42");
    EXPECT_EQ(copyright->Caption(), "Copyright (c) 2024 Acme Widgets");
    ASSERT_EQ(memo->Lines.Count(), 2);
    EXPECT_EQ(memo->Lines[0], "First line");
    EXPECT_NE(memo->Lines[1].find("second part."), std::string::npos);

    // A later read does not touch the controls; Loaded shows the new values.
    info->set_Filename(Install("version_de32.exe", 2023, 3, 15, 0, 0, 0));
    EXPECT_EQ(version->Caption(), "Version: 1.2.3.4");
    EXPECT_EQ(memo->Lines[0], "First line");
    info->Loaded();
    EXPECT_EQ(version->Caption(), "Version: 3.0.0.7");
    EXPECT_EQ(product->Caption(), "Pr\xC3\xBC" "fprogramm");
    EXPECT_EQ(build->Caption(), "Build Info: 2023-03-15 Freigabe");
    EXPECT_EQ(copyright->Caption(), "\xC2\xA9 Beispiel GmbH");
    ASSERT_EQ(memo->Lines.Count(), 1);
    EXPECT_EQ(memo->Lines[0], "Deutsche Fassung");
}

// Destroying a control clears every link that points at it, even when one label served two links;
// the other links are left as they are.
TEST_F(ApplicationInfoTest, RemovingALinkedControlClearsEveryLinkToIt) {
    TComponent form(nullptr);
    auto* info = new TApplicationInfo(&form);
    auto* shared = new TLabel(&form);
    auto* other = new TLabel(&form);
    auto* memo = new TMemo(&form);
    info->SetFileVersionLabel(shared);
    info->SetProductNameLabel(shared);
    info->SetCopyRightLabel(other);
    info->SetCommentsMemo(memo);
    delete shared;
    EXPECT_EQ(info->VersionLabel, nullptr);
    EXPECT_EQ(info->ProductLabel, nullptr);
    EXPECT_EQ(info->CopyRightLabel, other);
    delete memo;
    EXPECT_EQ(info->CommentsMemo, nullptr);
    // No file was read, so the caption is compared with whatever LegalCopyRight holds rather than
    // a fixed text.
    info->Loaded();  // only the live link is written
    EXPECT_EQ(other->Caption(), info->LegalCopyRight);
}

// With csDesigning set on the reader, Loaded writes fixed placeholders instead of file values, and
// the memo gets a single placeholder line.
TEST_F(ApplicationInfoTest, InADesignerTheControlsShowPlaceholders) {
    TComponent form(nullptr);
    auto* info = new TApplicationInfo(&form);
    info->ComponentState |= csDesigning;
    auto* version = new TLabel(&form);
    auto* product = new TLabel(&form);
    auto* build = new TLabel(&form);
    auto* copyright = new TLabel(&form);
    auto* memo = new TMemo(&form);
    info->SetFileVersionLabel(version);
    info->SetProductNameLabel(product);
    info->SetBuildInfoLabel(build);
    info->SetCopyRightLabel(copyright);
    info->SetCommentsMemo(memo);
    info->Loaded();
    EXPECT_EQ(version->Caption(), "#File Version#");
    EXPECT_EQ(product->Caption(), "#product name#");
    EXPECT_EQ(build->Caption(), "#build info#");
    EXPECT_EQ(copyright->Caption(), "#copy right info#");
    ASSERT_EQ(memo->Lines.Count(), 1);
    EXPECT_EQ(memo->Lines[0], "#Comments#");
}

}  // namespace
