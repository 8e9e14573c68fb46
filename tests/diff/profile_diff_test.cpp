// Our ini reader (the Linux build's GetPrivateProfileString) beside the
// system's own GetPrivateProfileStringW, called by profile_probe.exe under
// wine, on a table of awkward ini texts: every request must give the same text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/diff/winebox.h"

namespace {

struct Request {
    std::string Section, Key, Default;
    // Buffer size given to both readers; the 4, 1 and 5 sizes below check how each side cuts a
    // value or default to fit.
    size_t Size = 2048;
    // Where wine's profile functions read a line differently from ours: why,
    // and what each side gives (both checked, so a change on either side shows).
    const char* Quirk = nullptr;
    // Read only when Quirk is set: then each reader is checked against its own expected text
    // instead of against the other.
    std::string Ours = {}, System = {};
};

struct IniCase {
    const char* What;
    std::string Text;
    std::vector<Request> Requests;
};

std::vector<IniCase> Table() {
    // 3000 characters, more than the default buffer of 2048, so the "long" request checks
    // truncation of a value that does not fit.
    const std::string longValue(3000, 'v');
    return {
        {"plain, names in any case", "[Startup]\nAppName=Demo.exe\n",
         {{"Startup", "AppName", "d"}, {"STARTUP", "appname", "d"}, {"startup", "Missing", "fallback"},
          {"Nowhere", "AppName", "fallback"}}},
        {"blanks around names and values", "  [ Spaced ]  \n   Key   =   a value with  blanks   \n\tTabbed\t=\tt\t\n",
         {{"Spaced", "Key", "d"}, {" Spaced ", "Key", "d"}, {"Spaced", "Tabbed", "d"}, {"Spaced", " Key ", "d"}}},
        {"quotes", "[Q]\nDouble=\"quoted value\"\nSingle='single'\nOpen=\"open\nInner=\"a\"b\"\nBlanks=  \"  x  \"  \n"
                   "Mixed=\"mixed'\nEmpty=\"\"\nOne=\"\n",
         {{"Q", "Double", "d"}, {"Q", "Single", "d"}, {"Q", "Open", "d"}, {"Q", "Inner", "d"}, {"Q", "Blanks", "d"},
          {"Q", "Mixed", "d"}, {"Q", "Empty", "d"}, {"Q", "One", "d"}}},
        {"duplicate sections and keys", "[A]\nk=1\nk=2\n[B]\nk=b\n[a]\nk=3\nonly=second\n",
         {{"A", "k", "d"}, {"a", "only", "d"}, {"B", "k", "d"}}},
        {"comments", "; a comment\n[C]\n;k=commented\nk=value ; not a comment\n#hash=h\n  ;indented=i\n",
         {{"C", "k", "d"}, {"C", "#hash", "d"}, {"C", "indented", "d"},
          {"C", ";k", "d", 2048, "wine keeps a comment line as a key named with its ';'", "d", "commented"}}},
        {"no final newline", "[N]\nfirst=1\nlast=end", {{"N", "first", "d"}, {"N", "last", "d"}}},
        {"CR LF and lone CR", "[W]\r\nk=crlf\r\nj=x\rm=y\r\n",
         {{"W", "k", "d"},
          {"W", "j", "d", 2048, "wine ends a line at a lone CR too; ours only at LF", "x\rm=y", "x"},
          {"W", "m", "d", 2048, "wine ends a line at a lone CR too; ours only at LF", "d", "y"}}},
        {"long values and small buffers", "[L]\nlong=" + longValue + "\nshort=abcdef\nquoted=\"abcdef\"\n",
         {{"L", "long", "d"}, {"L", "short", "d", 4}, {"L", "quoted", "d", 4}, {"L", "short", "d", 1},
          {"L", "missing", "default text", 5}}},
        {"odd lines", "before=section\n[O]\nnoequals\n=empty name\nk==x=y\n[Trail] junk\nt=1\n[Open\no=2\n",
         {{"O", "noequals", "d"}, {"O", "", "d"}, {"O", "k", "d"}, {"Trail", "t", "d"}, {"Open", "o", "d"},
          {"", "before", "d", 2048, "wine keeps lines before the first section in a section named \"\"", "d",
           "section"}}},
        {"defaults", "[D]\nempty=\n",
         {{"D", "empty", "d"}, {"D", "missing", "trailing blanks   "}, {"D", "missing", "  leading"},
          {"D", "missing", ""}}},
        {"blank lines and blank sections", "\n\n[]\nx=1\n[E]\n\n\nk = v\n[F]\n",
         {{"E", "k", "d"}, {"F", "k", "d"},
          {"", "x", "d", 2048, "wine's unnamed first section comes before \"[]\" (the first of two sections wins)",
           "1", "d"}}},
    };
}

// Our reader answers every request first, the jobs go to one file, and the probe runs once; its
// output lines are then matched to requests by position, so it must print exactly one line per
// request in table order.
TEST(ProfileDiffTest, OurIniReaderAnswersAsTheSystemsProfileFunctions) {
    WineBox& box = WineBox::Get();
    const std::vector<IniCase> table = Table();
    std::string jobs;
    std::vector<std::string> ours, labels;
    std::vector<const Request*> requests;
    for (size_t i = 0; i < table.size(); ++i) {
        // A file of its own for each text: both readers keep what they read.
        const std::string host = box.Root() + "/ini/case" + std::to_string(i) + ".ini";
        // The text is written once per case before any request reads it, and both readers see the
        // same file through its Windows name.
        WriteFileAt(host, table[i].Text, 1700000000);
        const std::string win = plat::WinName(host);
        for (const Request& r : table[i].Requests) {
            // Every field is hex-encoded, so values holding tabs, CR or LF (such as "x\rm=y") or
            // empty names cannot break the tab and newline layout of a job line.
            jobs += Hex(win) + "\t" + Hex(r.Section) + "\t" + Hex(r.Key) + "\t" + Hex(r.Default) + "\t" +
                    std::to_string(r.Size) + "\n";
            ours.push_back(plat::GetPrivateProfileString(r.Section, r.Key, r.Default, win, r.Size));
            // A pointer into the table is safe here because the table lives until the end of the
            // test.
            requests.push_back(&r);
            labels.push_back(std::string(table[i].What) + ": [" + r.Section + "] " + r.Key + " (buffer " +
                             std::to_string(r.Size) + ")");
        }
    }
    const std::string jobFile = box.Root() + "/ini/jobs.txt";
    WriteFileAt(jobFile, jobs, 1700000000);
    const ProgramResult system =
        box.RunWine(UPD_DIFF_PROBES_DIR "/profile_probe.exe", {plat::WinName(jobFile)}, {}, box.Root());
    ASSERT_EQ(system.ExitCode, 0) << system.Describe();
    const std::vector<std::string> lines = system.Lines();
    // A count mismatch stops the test here, before the loop below indexes lines by the position of
    // each request.
    ASSERT_EQ(lines.size(), ours.size()) << system.Describe();
    for (size_t i = 0; i < ours.size(); ++i) {
        const Request& r = *requests[i];
        if (r.Quirk) {
            EXPECT_EQ(ours[i], r.Ours) << labels[i] << ": " << r.Quirk;
            // The probe prints its answers hex-encoded, so the expected system text is hex-encoded
            // before comparing.
            EXPECT_EQ(lines[i], Hex(r.System)) << labels[i] << ": " << r.Quirk;
        } else {
            // For a request without a quirk, both readers must match byte for byte; the plain text
            // of ours is added to the message for reading.
            EXPECT_EQ(Hex(ours[i]), lines[i]) << labels[i] << ": ours \"" << ours[i] << "\"";
        }
    }
    // The table reads something: the first request's value.
    EXPECT_EQ(ours[0], "Demo.exe");
}

}  // namespace
