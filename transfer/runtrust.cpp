#include "transfer/runtrust.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/version.h"
#include "support/updatetrust.h"
#include "support/zupath.h"
#include "toolkit/application.h"
#include "transfer/reason.h"

namespace {

const char kTitle[] = "Update Error";
const char kNotApplied[] = "The update has not been applied.";

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string VersionText(uint64_t v) {
    return std::to_string(v >> 48) + "." + std::to_string((v >> 32) & 0xFFFF) + "." +
           std::to_string((v >> 16) & 0xFFFF) + "." + std::to_string(v & 0xFFFF);
}

// What one run's check keeps between the verdict and the staged copies.
struct TRunTrust {
    std::string Description;
    std::optional<plat::crypto::Sha256Digest> DescriptionDigest;
    TTrustVerdict Verdict;
    // The source of each copy (upper case) -> its entry as the lists name it.
    std::unordered_map<std::string, std::string> EntryOf;
    // The backups this update will make (not there before it): a refusal of a
    // staged copy takes them away again with the staged files.
    std::vector<std::string> NewBackups;

    // The verdict on the update of these batches, and the entry of each source.
    void Decide(const std::vector<TPlanBatch>& batches);
    // With a verdict that checks: a copied file missing from the source folder, one text each.
    std::vector<std::string> MissingSources(const std::vector<TPlanBatch>& batches) const;
};

std::string InstalledFolder(const std::vector<TPlanBatch>& batches) {
    for (const TPlanBatch& b : batches)
        if (b.List == "Program Files") return b.Destination;
    return batches.empty() ? std::string() : batches.front().Destination;
}

void TRunTrust::Decide(const std::vector<TPlanBatch>& batches) {
    EntryOf.clear();
    NewBackups.clear();
    const std::string source = batches.empty() ? std::string() : batches.front().Source;
    TTrustInputs in = LoadTrustInputs(InstalledFolder(batches), source);
    for (const TPlanBatch& b : batches)
        for (int i = 0; i < b.Files.Count(); ++i) {
            // An empty item names no file: nothing is copied for it.
            if (ManifestName(b.Files[i]).empty()) continue;
            in.Copied.push_back(b.Files[i]);
            EntryOf.emplace(plat::AsciiUpper(b.SourceOf(i)), b.Files[i]);
            if (!b.Backup.empty() && !plat::Files().FileExists(b.BackupOf(i))) NewBackups.push_back(b.BackupOf(i));
        }
    const std::string folder = ZuPath(source).EnsureTrailingBackslash();
    // A digest that is not known matches no line.
    in.ReadByRun.emplace_back(plat::NamePart(Description), DescriptionDigest.value_or(plat::crypto::Sha256Digest{}));
    const std::string reason = ZuPath(folder).JoinName("Reason For Update.txt");
    if (plat::Files().FileExists(reason))
        in.ReadByRun.emplace_back("Reason For Update.txt", FileDigest(reason).value_or(plat::crypto::Sha256Digest{}));
    Verdict = DecideTrust(in);
}

std::vector<std::string> TRunTrust::MissingSources(const std::vector<TPlanBatch>& batches) const {
    std::vector<std::string> texts;
    if (!Verdict.Checks()) return texts;
    for (const TPlanBatch& b : batches)
        for (int i = 0; i < b.Files.Count(); ++i)
            if (!ManifestName(b.Files[i]).empty() && !plat::Files().FileExists(b.SourceOf(i)))
                texts.push_back("The signed file " + Quoted(b.SourceOf(i)) + " is not in the source folder.");
    return texts;
}

// The executable of the update and the installed one: the first program file.
bool Executables(const std::vector<TPlanBatch>& batches, std::string& fresh, std::string& installed) {
    for (const TPlanBatch& b : batches)
        if (b.List == "Program Files" && b.Files.Count() > 0) {
            fresh = b.SourceOf(0);
            installed = b.DestinationOf(0);
            return true;
        }
    return false;
}

// The box of a refusal, its line in the log, the run's outcome.
bool Refuse(TUpdateRun& run, const std::string& text) {
    run.Driver().Log("refused: " + plat::OneLine(text));
    run.Driver().Ask(text, kTitle, MB_OK | MB_ICONERROR);
    run.RecordFailure("signature", text);
    run.MarkRefused();
    return false;
}

bool VerifyBeforeWriting(TUpdateRun& run, TRunTrust& trust, const std::vector<TPlanBatch>& batches) {
    trust.Decide(batches);
    const TTrustVerdict& v = trust.Verdict;
    run.Driver().Log(v.Summary());
    if (v.Refused()) return Refuse(run, v.Message());
    const std::vector<std::string> missing = trust.MissingSources(batches);
    if (!missing.empty()) {
        std::string text;
        for (const std::string& m : missing) text += m + "\n";
        return Refuse(run, text + kNotApplied);
    }
    // A signed older release over a newer one.
    std::string fresh, installed;
    if (!v.Checks() || !Executables(batches, fresh, installed)) return true;
    const std::optional<uint64_t> now = FileVersionNumber(installed), next = FileVersionNumber(fresh);
    if (!now || !next || *next >= *now) return true;
    const std::string what = "The update would replace version " + VersionText(*now) + " of " +
                             plat::NamePart(installed) + " with the older version " + VersionText(*next) +
                             ", signed by the publisher.";
    if (!run.Driver().Attended())
        return Refuse(run, what + " An older version is installed only when somebody agrees to it.\n" + kNotApplied);
    if (run.Driver().Ask(what + "\r\rDo you want to install the older version?", "Update",
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
        run.Driver().Log("downgrade from " + VersionText(*now) + " to " + VersionText(*next) + " accepted");
        return true;
    }
    run.Driver().Log("downgrade from " + VersionText(*now) + " to " + VersionText(*next) + " declined");
    run.MarkDeclined();
    return false;
}

bool CheckStaged(TUpdateRun& run, const TRunTrust& trust, const TStagedFile& staged) {
    if (!trust.Verdict.Checks()) return true;
    // Only the copies of the update: a rollback stages backups, not sources.
    const auto it = trust.EntryOf.find(plat::AsciiUpper(staged.Source));
    if (it == trust.EntryOf.end()) return true;
    plat::crypto::Sha256Digest digest{};
    if (!HashFile(staged.TempName, digest))
        return Refuse(run, "The staged copy " + Quoted(staged.TempName) + " cannot be read to be checked: " +
                               Reason(plat::GetLastError()) + "\n" + kNotApplied);
    if (trust.Verdict.Matches(it->second, digest)) return true;
    // Every backup is made before the first copy is staged.
    for (const std::string& name : trust.NewBackups)
        if (plat::Files().FileExists(name)) plat::Files().DeleteFile(name);
    return Refuse(run, trust.Verdict.DiffersMessage(staged.Source));
}

void DryRunCheck(TUpdateRun& run, TRunTrust& trust, const std::vector<TPlanBatch>& batches,
                 std::vector<std::string>& notes, std::vector<std::string>& problems) {
    trust.Decide(batches);
    const TTrustVerdict& v = trust.Verdict;
    notes.push_back(v.Summary());
    const size_t before = problems.size();
    for (const std::string& p : v.Problems()) problems.push_back(plat::OneLine(p));
    for (const std::string& m : trust.MissingSources(batches)) problems.push_back(m);
    if (v.Checks()) {
        // Every source against its line, as the staged copies will be.
        for (const TPlanBatch& b : batches)
            for (int i = 0; i < b.Files.Count(); ++i) {
                if (ManifestName(b.Files[i]).empty() || !plat::Files().FileExists(b.SourceOf(i))) continue;
                const std::optional<plat::crypto::Sha256Digest> digest = FileDigest(b.SourceOf(i));
                if (digest && v.Matches(b.Files[i], *digest)) continue;
                const std::string text = v.DiffersMessage(b.SourceOf(i));
                problems.push_back(text.substr(0, text.find('\n')));
            }
        std::string fresh, installed;
        if (Executables(batches, fresh, installed)) {
            const std::optional<uint64_t> now = FileVersionNumber(installed), next = FileVersionNumber(fresh);
            if (now && next && *next < *now) {
                const std::string text = "a signed downgrade from version " + VersionText(*now) + " to " +
                                         VersionText(*next);
                // Somebody there is asked: not a problem of the run, a line of its own.
                if (run.Driver().Attended())
                    notes.push_back(text + " (the update asks first)");
                else
                    problems.push_back(text + " (refused: nobody is there to agree to it)");
            }
        }
    }
    if (problems.size() > before) run.MarkRefused();
}

}  // namespace

std::optional<plat::crypto::Sha256Digest> FileDigest(const std::string& name) {
    plat::crypto::Sha256Digest digest{};
    if (!HashFile(name, digest)) return std::nullopt;
    return digest;
}

std::optional<uint64_t> FileVersionNumber(const std::string& name) {
    uint32_t handle = 0;
    const uint32_t size = plat::GetFileVersionInfoSize(name, &handle);
    if (size == 0) return std::nullopt;
    std::vector<uint8_t> block(size);
    if (!plat::GetFileVersionInfo(name, handle, size, block.data())) return std::nullopt;
    const void* fixed = nullptr;
    uint32_t length = 0;
    // VS_FIXEDFILEINFO: signature, structure version, then the file version's high and low halves.
    if (!plat::VerQueryValue(block.data(), "\\", &fixed, &length) || !fixed || length < 16) return std::nullopt;
    const auto* p = static_cast<const uint8_t*>(fixed);
    const auto word = [p](int at) {
        return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
               static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
    };
    if (word(0) != 0xFEEF04BDu) return std::nullopt;
    return static_cast<uint64_t>(word(8)) << 32 | word(12);
}

void CheckPublisher(TUpdateRun& run, const std::string& description,
                    const std::optional<plat::crypto::Sha256Digest>& digest) {
    auto trust = std::make_shared<TRunTrust>();
    trust->Description = description;
    trust->DescriptionDigest = digest;
    TUpdateRun* r = &run;
    run.Hooks.VerifyBeforeWriting = [r, trust](const std::vector<TPlanBatch>& batches, std::string&) {
        return VerifyBeforeWriting(*r, *trust, batches);
    };
    run.Hooks.Staged = [r, trust](const TStagedFile& staged, std::string&) { return CheckStaged(*r, *trust, staged); };
    run.Hooks.DryRunCheck = [r, trust](const std::vector<TPlanBatch>& batches, std::vector<std::string>& notes,
                                       std::vector<std::string>& problems) {
        DryRunCheck(*r, *trust, batches, notes, problems);
    };
}
