/*
 * Decides whether an update folder may be applied. LoadTrustInputs reads the installed key file
 * and the folder's manifest and signature within size bounds; DecideTrust checks them in a fixed
 * order and returns a TTrustVerdict, whose methods give box text, a one-line summary or a per-file
 * test. HashFile digests a file for comparison with the manifest, and ListSignedFiles gathers from
 * the update description the entries a manifest must cover, refusing them as start-up does.
 */
#include "support/updatetrust.h"

#include <algorithm>
#include <unordered_set>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/basic_ini.h"
#include "support/entrycheck.h"
#include "support/zupath.h"

namespace {

constexpr const char* kNotApplied = "The update has not been applied.";
// A box names at most this many files; the dry run lists them all.
constexpr size_t kFilesInBox = 5;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string FileNotListedText(const std::string& entry, const std::string& manifest) {
    return "The file " + Quoted(entry) + " of the update is not among the signed files of " + Quoted(manifest) + ".";
}

std::string FileDiffersText(const std::string& name, const std::string& manifest) {
    return "The content of " + Quoted(name) + " differs from the content signed for it in " + Quoted(manifest) +
           ": the file was changed or damaged after the update was signed.";
}

}  // namespace

// Only a Trusted verdict vouches for a file, and only when the digest equals that file's line.
bool TTrustVerdict::Matches(const std::string& entry, const plat::crypto::Sha256Digest& digest) const {
    if (Kind != TTrustKind::Trusted) return false;
    const TSignedLine* line = Manifest.Find(entry);
    return line && line->Hash == digest;
}

// At most kFilesInBox problems are shown and the rest are counted: eight problems give five lines
// and "(3 more problems of this kind.)".
std::string TTrustVerdict::Message() const {
    if (!Refused()) return {};
    std::string text;
    const size_t shown = std::min(FProblems.size(), kFilesInBox);
    for (size_t i = 0; i < shown; ++i) text += FProblems[i] + "\n";
    if (FProblems.size() > shown)
        text += "(" + std::to_string(FProblems.size() - shown) + " more problems of this kind.)\n";
    return text + kNotApplied;
}

std::string TTrustVerdict::DiffersMessage(const std::string& sourceName) const {
    return FileDiffersText(sourceName, ManifestFile) + "\n" + kNotApplied;
}

std::string TTrustVerdict::Summary() const {
    switch (Kind) {
    case TTrustKind::NotChecked:
        return FolderSigned ? "signature: the update folder is signed, but not checked (the installation has no " +
                                  std::string(kKeyFileName) + ")"
                            : "signature: the update folder is unsigned (the installation has no " +
                                  std::string(kKeyFileName) + ", nothing is checked)";
    case TTrustKind::Trusted:
        return "signature: checked, signed with the installed key " + KeyFingerprint;
    default:
        // Every refused kind is reported through the box text folded into one line.
        return "signature: refused: " + plat::OneLine(Message());
    }
}

TTrustVerdict DecideTrust(const TTrustInputs& in) {
    TTrustVerdict v;
    v.KeyFile = in.KeyFile;
    v.ManifestFile = in.ManifestFile;
    v.SignatureFile = in.SignatureFile;
    // Recorded whether or not any key is installed, so the summary can tell a signed folder from
    // an unsigned one.
    v.FolderSigned = in.Manifest.has_value() && in.Signature.has_value();
    // Sets the kind, records the text and returns a copy of the verdict, so each refusal below
    // returns at once with the problem recorded.
    const auto refuse = [&v](TTrustKind kind, const std::string& text) {
        v.Kind = kind;
        v.FProblems.push_back(text);
        return v;
    };
    // Without a key file only the file names and FolderSigned are filled in; nothing is checked.
    if (!in.Keys) return v;

    std::vector<plat::crypto::PublicKey> keys;
    // ReadBounded reads at most one byte past the limit, so an oversized file shows as a size
    // above it. An unreadable file comes back empty and fails the parse, which counts as damaged.
    if (in.Keys->size() > kMaxKeyFileBytes || !plat::crypto::ParsePublicKeys(*in.Keys, keys))
        return refuse(TTrustKind::KeyFileDamaged,
                      "The installed application takes only updates signed by its publisher, but its key file " +
                          Quoted(in.KeyFile) + " holds no public key that can be read, so no update can be checked.");

    if (!in.Manifest || !in.Signature) {
        // The text names whichever of the two files is absent, or both.
        std::string missing = !in.Manifest && !in.Signature ? Quoted(in.ManifestFile) + " and " + Quoted(in.SignatureFile)
                              : !in.Manifest                ? Quoted(in.ManifestFile)
                                                            : Quoted(in.SignatureFile);
        return refuse(TTrustKind::NotSigned,
                      "The update is not signed: the installed application takes only updates signed by its "
                      "publisher, and the source folder has no " + missing + ".");
    }

    std::array<uint8_t, 32> r, s;
    // The signature's form is checked before any key is tried, so a malformed file is reported as
    // damaged rather than as a mismatch.
    if (in.Signature->size() > kMaxSignatureBytes ||
        !plat::crypto::ParseDerSignature(in.Signature->data(), in.Signature->size(), r, s))
        return refuse(TTrustKind::SignatureDamaged, "The signature of the update, " + Quoted(in.SignatureFile) +
                                                        ", is damaged: it is not an ECDSA signature.");

    // Checked here before verifying, since only the manifest's raw bytes are verified.
    if (in.Manifest->size() > TUpdateManifest::kMaxBytes)
        return refuse(TTrustKind::ManifestDamaged, "The list of signed files " + Quoted(in.ManifestFile) +
                                                       " cannot be read: it is longer than " +
                                                       std::to_string(TUpdateManifest::kMaxBytes) + " bytes.");

    const plat::crypto::PublicKey* signer = nullptr;
    // The keys are tried in order and the first that verifies becomes the signer. A call that
    // fails, unlike one that merely finds no match, ends the check at once with the system's
    // error.
    for (const plat::crypto::PublicKey& key : keys) {
        bool valid = false;
        if (!plat::crypto::VerifySignature(key, in.Manifest->data(), in.Manifest->size(), in.Signature->data(),
                                           in.Signature->size(), valid)) {
            const uint32_t code = plat::GetLastError();
            return refuse(TTrustKind::SignatureDamaged,
                          "The signature of the update, " + Quoted(in.SignatureFile) + ", cannot be checked: " +
                              plat::Trim(plat::SystemMessage(code)) + " Error #: " + std::to_string(code));
        }
        if (valid) {
            signer = &key;
            break;
        }
    }
    if (!signer)
        return refuse(TTrustKind::SignatureMismatch,
                      "The update is not signed by the publisher of the installed application: its signature " +
                          Quoted(in.SignatureFile) + " matches " + Quoted(in.ManifestFile) + " with none of the keys in " +
                          Quoted(in.KeyFile) +
                          ". The folder was signed with another key, or the list of signed files was changed after "
                          "it was signed.");
    v.KeyFingerprint = signer->Fingerprint();

    // The list is parsed only after the signature is found valid over its exact bytes, so only
    // signed text is read; the reader's fault goes into Detail.
    if (!v.Manifest.Read(*in.Manifest, v.Detail))
        return refuse(TTrustKind::ManifestDamaged,
                      "The list of signed files " + Quoted(in.ManifestFile) + " cannot be read (" + v.Detail + ").");

    // Every copied file and every file the run read must have its line; the
    // files the run read must match it now (the copied ones when staged).
    std::unordered_set<std::string> seen;
    const auto firstTime = [&seen](const std::string& entry) {
        // One file named twice (in two lists, or two spellings) is one problem.
        const std::string name = ManifestName(entry);
        // Keyed by the lower-cased manifest name. An entry that names nothing is keyed by its own
        // text behind a line break, which keeps it apart from the names.
        return seen.insert(plat::AsciiLower(name.empty() ? "\n" + entry : name)).second;
    };
    std::vector<std::string> differs;
    // Files the run read are judged first, by line and by digest; a copied file already seen here
    // is not judged twice.
    for (const auto& [entry, digest] : in.ReadByRun) {
        if (!firstTime(entry)) continue;
        const TSignedLine* line = v.Manifest.Find(entry);
        if (!line) {
            v.Files.push_back(entry);
            v.FProblems.push_back(FileNotListedText(entry, in.ManifestFile));
        } else if (line->Hash != digest) {
            // Differing files are held back until every unlisted file is known, since an unlisted
            // file decides the kind.
            differs.push_back(entry);
        }
    }
    for (const std::string& entry : in.Copied) {
        // A copied file only needs a line in this check.
        if (!firstTime(entry) || v.Manifest.Find(entry)) continue;
        v.Files.push_back(entry);
        v.FProblems.push_back(FileNotListedText(entry, in.ManifestFile));
    }
    // Being unlisted outranks a differing digest: with one unlisted file and two differing ones
    // the kind is FileNotListed, Files holds only the unlisted one, and all three problems are
    // kept.
    if (!v.Files.empty()) v.Kind = TTrustKind::FileNotListed;
    for (const std::string& entry : differs) {
        if (v.Files.empty()) v.Kind = TTrustKind::FileDiffers;
        if (v.Kind == TTrustKind::FileDiffers) v.Files.push_back(entry);
        // The text names the file by its place in the source folder.
        v.FProblems.push_back(FileDiffersText(ZuPath(in.SourceFolder).JoinName(entry), in.ManifestFile));
    }
    // Trusted only when no problem at all was recorded.
    if (v.FProblems.empty()) v.Kind = TTrustKind::Trusted;
    return v;
}

// Absent means not found, file or path, and nothing else; any other open failure returns empty
// text. At most `limit` + 1 bytes are read, so with a limit of 10 a longer file returns 11 bytes
// and the caller refuses it without reading the rest.
std::optional<std::string> ReadBounded(const std::string& name, size_t limit) {
    plat::FileInfo info;
    const plat::FileHandle h = plat::Files().OpenSource(name, info);
    if (h == plat::kInvalidHandle) {
        const uint32_t code = plat::GetLastError();
        if (code == plat::ERROR_FILE_NOT_FOUND || code == plat::ERROR_PATH_NOT_FOUND) return std::nullopt;
        return std::string();  // there, but not readable: refused as damaged, never taken as absent
    }
    std::string out;
    char buffer[64 << 10];
    for (;;) {
        // Once `limit` + 1 bytes are held, `want` is 0 and reading stops.
        const size_t want = std::min(sizeof buffer, limit + 1 - out.size());
        if (want == 0) break;
        const int64_t n = plat::Files().Read(h, buffer, static_cast<int64_t>(want));
        // A read error discards what was read, so the caller sees empty text and refuses it.
        if (n < 0) {
            out.clear();
            break;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    plat::Files().Close(h);
    return out;
}

TTrustInputs LoadTrustInputs(const std::string& installedFolder, const std::string& sourceFolder) {
    TTrustInputs in;
    // The source folder is kept with its trailing backslash, so names can be joined to it.
    in.SourceFolder = ZuPath(sourceFolder).EnsureTrailingBackslash();
    in.KeyFile = ZuPath(installedFolder).JoinName(kKeyFileName);
    in.ManifestFile = ZuPath(sourceFolder).JoinName(kManifestFileName);
    in.SignatureFile = ZuPath(sourceFolder).JoinName(kSignatureFileName);
    in.Keys = ReadBounded(in.KeyFile, kMaxKeyFileBytes);
    in.Manifest = ReadBounded(in.ManifestFile, TUpdateManifest::kMaxBytes);
    in.Signature = ReadBounded(in.SignatureFile, kMaxSignatureBytes);
    return in;
}

bool HashFile(const std::string& name, plat::crypto::Sha256Digest& digest) {
    plat::FileInfo info;
    const plat::FileHandle h = plat::Files().OpenSource(name, info);
    if (h == plat::kInvalidHandle) return false;
    plat::crypto::Sha256 hash;
    // Reads in 1 MiB chunks; a read of 0 bytes ends the file and only then is the digest finished.
    std::vector<char> buffer(1 << 20);
    bool ok = hash.Init();
    while (ok) {
        const int64_t n = plat::Files().Read(h, buffer.data(), static_cast<int64_t>(buffer.size()));
        if (n <= 0) {
            ok = n == 0 && hash.Final(digest);
            break;
        }
        ok = hash.Update(buffer.data(), static_cast<size_t>(n));
    }
    // The error of the failing step is taken before Close and set back after it, so the caller
    // sees that error and not one Close may leave.
    const uint32_t code = plat::GetLastError();
    plat::Files().Close(h);
    if (!ok) plat::SetLastError(code);
    return ok;
}

bool ListSignedFiles(const std::string& sourceFolder, std::vector<std::string>& entries, std::string& error) {
    entries.clear();
    const std::string folder = ZuPath(sourceFolder).EnsureTrailingBackslash();
    ZuFilename description("Update.ini");
    description.MoveToFolder(folder);
    // Update.ini is preferred; without it the same name with the base name Setup is tried.
    if (!description.Exists()) {
        description.ReplaceBaseName("Setup");
        if (!description.Exists()) {
            error = "Setup.ini is not available!";
            return false;
        }
    }
    TBasic_ini ini(description.Text);
    const std::string appName = ini.ReadString("Startup", "AppName", "");
    if (appName.empty()) {
        error = "Application is not available!";
        return false;
    }
    ZuFilename appFile(appName);
    // The application is listed under its name with the .exe extension.
    appFile.ChangeExtension(".exe");

    std::unordered_set<std::string> seen;
    const auto add = [&](const std::string& entry) {
        // Only entries that name a file inside the folder are kept, once per name with letter case
        // aside; the first spelling met is the one listed.
        if (!ManifestName(entry).empty() && seen.insert(plat::AsciiLower(ManifestName(entry))).second)
            entries.push_back(entry);
    };
    // A list's entries, checked as start-up checks them.
    const auto addList = [&](const std::string& section, const TStringList& list) {
        // The whole list is checked before any of its entries is added; the first escaping entry
        // ends the listing with the start-up message.
        const int bad = FindEscapingEntry(list);
        if (bad >= 0) {
            error = EscapingEntryMessage(section, list[bad]);
            return false;
        }
        for (int i = 0; i < list.Count(); ++i) add(list[i]);
        return true;
    };

    // The description, the reason text when there is one and the program itself must be signed as
    // well.
    add(description.NamePart());
    ZuFilename reason("Reason For Update.txt");
    reason.MoveToFolder(folder);
    if (reason.Exists()) add(reason.NamePart());
    add(appFile.NamePart());

    TStringList list;
    for (const char* section : {"Program Files", "System Files"}) {
        ini.ReadFileList(section, list);
        if (!addList(section, list)) return false;
    }
    // The numbered groups while they list files, then the plain group in the
    // first empty slot; with all ten slots taken it must be empty.
    constexpr int kGroups = 10;
    int n = 0;
    // The numbered groups are read from 0 upward and the loop stops at the first empty one; n is
    // then the first empty slot.
    for (; n < kGroups; ++n) {
        const std::string section = "Other Files" + std::to_string(n);
        ini.ReadFileList(section, list);
        if (list.Count() == 0) break;
        if (!addList(section, list)) return false;
    }
    ini.ReadFileList("Other Files", list);
    // n reaches kGroups only when all ten numbered groups list files.
    if (n == kGroups && list.Count() > 0) {
        error = "Too many file groups: \"Other Files0\" to \"Other Files9\" all list files, "
                "so the files of \"Other Files\" have no group left. "
                "Move them into one of the numbered groups.";
        return false;
    }
    return addList("Other Files", list);
}
