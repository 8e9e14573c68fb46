// The run report: its document, field by field, and how it is written.
#include "transfer/runreport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/tempprefix.h"

namespace {

// Every field of the report is set so that the exact document below covers each key; the three
// files hold one each of Replaced, Added and Unchanged, and only the replaced one has a backup
// path.
TRunReport SampleReport() {
    TRunReport r;
    r.ProgramVersion = "2.1.0.0";
    r.Machine = "PC-07";
    r.User = "alice";
    r.Arguments = {"/silent", "/report=C:\\r.json"};
    r.Started = "2026-12-14T11:04:35";
    r.Ended = "2026-12-14T11:04:36";
    r.SourceFolder = "C:\\Demo Update\\";
    r.InstalledFolder = "C:\\Program Files\\Demo";
    r.VersionBefore = "1.0.0.0";
    r.VersionAfter = "2.0.0.0";
    r.Outcome = TReportOutcome::Updated;
    // Each entry is source, destination, action, size and backup; an empty backup string comes out
    // as null in the document, as the Added and Unchanged entries show.
    r.Files = {{"C:\\Demo Update\\Demo.exe", "C:\\Program Files\\Demo\\Demo.exe", TFileAction::Replaced, 21504,
                "C:\\Program Files\\Demo\\Backup\\Version 1.0.0.0\\Demo.exe"},
               {"C:\\Demo Update\\New.txt", "C:\\Program Files\\Demo\\New.txt", TFileAction::Added, 5, ""},
               {"C:\\Demo Update\\Same.txt", "C:\\Program Files\\Demo\\Same.txt", TFileAction::Unchanged, 7, ""}};
    return r;
}

TEST(RunReportTest, DocumentHasEveryFieldUnderItsName) {
    // The document uses two-space indents with one field per line, and backslashes are doubled by
    // the JSON escaping. Schema, program name, mode, exit code and a null failure appear even
    // though this report never sets them. files_changed is 2 for three files: the Unchanged entry
    // is not counted.
    EXPECT_EQ(ReportJson(SampleReport()),
              "{\n"
              "  \"schema\": 1,\n"
              "  \"program\": \"Updater\",\n"
              "  \"program_version\": \"2.1.0.0\",\n"
              "  \"machine\": \"PC-07\",\n"
              "  \"user\": \"alice\",\n"
              "  \"arguments\": [\n"
              "    \"/silent\",\n"
              "    \"/report=C:\\\\r.json\"\n"
              "  ],\n"
              "  \"started\": \"2026-12-14T11:04:35\",\n"
              "  \"ended\": \"2026-12-14T11:04:36\",\n"
              "  \"mode\": \"update\",\n"
              "  \"source_folder\": \"C:\\\\Demo Update\\\\\",\n"
              "  \"installed_folder\": \"C:\\\\Program Files\\\\Demo\",\n"
              "  \"version_before\": \"1.0.0.0\",\n"
              "  \"version_after\": \"2.0.0.0\",\n"
              "  \"outcome\": \"updated\",\n"
              "  \"exit_code\": 0,\n"
              "  \"failure\": null,\n"
              "  \"files_changed\": 2,\n"
              "  \"files\": [\n"
              "    {\n"
              "      \"source\": \"C:\\\\Demo Update\\\\Demo.exe\",\n"
              "      \"destination\": \"C:\\\\Program Files\\\\Demo\\\\Demo.exe\",\n"
              "      \"action\": \"replaced\",\n"
              "      \"size\": 21504,\n"
              "      \"backup\": \"C:\\\\Program Files\\\\Demo\\\\Backup\\\\Version 1.0.0.0\\\\Demo.exe\"\n"
              "    },\n"
              "    {\n"
              "      \"source\": \"C:\\\\Demo Update\\\\New.txt\",\n"
              "      \"destination\": \"C:\\\\Program Files\\\\Demo\\\\New.txt\",\n"
              "      \"action\": \"added\",\n"
              "      \"size\": 5,\n"
              "      \"backup\": null\n"
              "    },\n"
              "    {\n"
              "      \"source\": \"C:\\\\Demo Update\\\\Same.txt\",\n"
              "      \"destination\": \"C:\\\\Program Files\\\\Demo\\\\Same.txt\",\n"
              "      \"action\": \"unchanged\",\n"
              "      \"size\": 7,\n"
              "      \"backup\": null\n"
              "    }\n"
              "  ]\n"
              "}\n");
}

// Only the failure fields are set here, so the remaining unset text fields show how unknown values
// are written.
TEST(RunReportTest, AFailureAndUnknownValuesAreWrittenAsSuch) {
    TRunReport r;
    r.Outcome = TReportOutcome::Failed;
    r.ExitCode = 6;
    r.FailureCode = "in-use";
    r.FailureText = "Demo.exe is in use by Demo.exe (process 42).";
    r.FailureFile = "C:\\Program Files\\Demo\\Demo.exe";
    const std::string doc = ReportJson(r);
    // Each search pins order as well as content: exit_code must follow outcome directly, and the
    // failure object holds code, text and file, indented four spaces and closed with "},".
    EXPECT_NE(doc.find("\"outcome\": \"failed\",\n  \"exit_code\": 6,"), std::string::npos) << doc;
    EXPECT_NE(doc.find("\"failure\": {\n    \"code\": \"in-use\",\n    \"text\": \"Demo.exe is in use by Demo.exe "
                       "(process 42).\",\n    \"file\": \"C:\\\\Program Files\\\\Demo\\\\Demo.exe\"\n  },"),
              std::string::npos)
        << doc;
    // Text fields never set come out as null rather than as empty strings, and an empty file list
    // is written as [] on one line.
    EXPECT_NE(doc.find("\"source_folder\": null"), std::string::npos) << doc;
    EXPECT_NE(doc.find("\"version_after\": null"), std::string::npos) << doc;
    EXPECT_NE(doc.find("\"files\": []"), std::string::npos) << doc;
}

// These are the strings the document carries for each value; RolledBack is the only hyphenated
// one.
TEST(RunReportTest, OutcomeAndActionNames) {
    EXPECT_STREQ(OutcomeName(TReportOutcome::Updated), "updated");
    EXPECT_STREQ(OutcomeName(TReportOutcome::Unchanged), "unchanged");
    EXPECT_STREQ(OutcomeName(TReportOutcome::Declined), "declined");
    EXPECT_STREQ(OutcomeName(TReportOutcome::Failed), "failed");
    EXPECT_STREQ(OutcomeName(TReportOutcome::Refused), "refused");
    EXPECT_STREQ(OutcomeName(TReportOutcome::RolledBack), "rolled-back");
    EXPECT_STREQ(ActionName(TFileAction::Added), "added");
    EXPECT_STREQ(ActionName(TFileAction::Replaced), "replaced");
    EXPECT_STREQ(ActionName(TFileAction::Unchanged), "unchanged");
    EXPECT_STREQ(ActionName(TFileAction::Skipped), "skipped");
    EXPECT_STREQ(ActionName(TFileAction::Removed), "removed");
}

// The old file is longer than the new report, so an equal read-back proves the write replaced the
// whole file and left no tail of old bytes.
TEST(RunReportTest, WrittenWholeOverAnOldReportByEitherName) {
    TempPrefix prefix;
    prefix.MakeDir("C:\\Reports");
    // The report is named first by its drive-letter name, which the prefix maps to this host file,
    // and then by the host path itself.
    const std::string host = prefix.Host("C:\\Reports\\r.json");
    TempPrefix::WriteHostFile(host, "an old report that is longer than the new one would be..........");
    std::string reason;
    // A false result carries its cause in reason, which the assertion prints.
    ASSERT_TRUE(WriteRunReport("C:\\Reports\\r.json", SampleReport(), reason)) << reason;
    EXPECT_EQ(TempPrefix::ReadHostFile(host), ReportJson(SampleReport()));
    // A host path (starting with '/') names the file directly.
    TRunReport other = SampleReport();
    other.Outcome = TReportOutcome::Unchanged;
    ASSERT_TRUE(WriteRunReport(host, other, reason)) << reason;
    EXPECT_EQ(TempPrefix::ReadHostFile(host), ReportJson(other));
    // Nothing but the report is left in the folder.
    int entries = 0;
    // Exactly one entry must be found: any helper file left beside the report would fail both the
    // name check and the count.
    for (const auto& e : std::filesystem::directory_iterator(prefix.Host("C:\\Reports"))) {
        EXPECT_EQ(e.path().filename(), "r.json");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// A failed write returns false with a non-empty reason instead of throwing.
TEST(RunReportTest, AFolderThatIsNotThereIsAReasonNotACrash) {
    TempPrefix prefix;
    std::string reason;
    EXPECT_FALSE(WriteRunReport("C:\\No Such Folder\\r.json", SampleReport(), reason));
    EXPECT_FALSE(reason.empty());
    // An empty name is caught before any file work and gets this fixed reason text.
    EXPECT_FALSE(WriteRunReport("", SampleReport(), reason));
    EXPECT_EQ(reason, "No file name was given.");
}

}  // namespace
