#pragma once
// Whether an installation takes the files of an update folder: the trust
// comes from the installed side. An installed application whose folder holds
// "Update.pub" (one or more PEM public keys, ECDSA P-256) takes an update only
// when the source folder's "Update.sha256" (updatemanifest.h) carries a
// signature "Update.sha256.sig" by one of those keys (ECDSA over SHA-256 of
// the manifest's bytes, DER, as `openssl dgst -sha256 -sign` writes it), lists
// every file the update copies, and each copied file's bytes match their line.
// Keys in the source folder count for nothing. Without "Update.pub" an update
// runs as before; the verdict then only says whether the folder was signed.
//
// How a run uses it, before it writes anything:
//
//   TTrustInputs in = LoadTrustInputs(installedFolder, sourceFolder);  // reads the three files, bounded
//   in.Copied = <every entry the update copies, as the lists name it, the
//                executable included: "Demo.exe", "Help\Demo.hlp", ...>;
//   in.ReadByRun = <the description file and "Reason For Update.txt" when
//                   present, each with HashFile's digest of the bytes the run reads>;
//   TTrustVerdict v = DecideTrust(in);
//   if (v.Refused()) -> a box with v.Message(), nothing written, the refusal's exit code.
//   The log and the dry run: v.Summary(); the dry run lists v.Problems().
//
// Then, for every copied file, on the bytes that will be installed: the
// staged copy. Either feed a plat::crypto::Sha256 with each block as the copy
// writes it, or hash the staged file once it is written (HashFile); before the
// commit:
//
//   if (v.Checks() && !v.Matches(entry, digest)) -> a box with
//       v.DiffersMessage(entry, sourceName), the staged files removed, the
//       installation unchanged.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto.h"
#include "support/updatemanifest.h"

// The file names of a signed update folder.
inline constexpr const char* kKeyFileName = "Update.pub";          // in the installed folder
inline constexpr const char* kManifestFileName = "Update.sha256";  // in the source folder
inline constexpr const char* kSignatureFileName = "Update.sha256.sig";

// Limits on what is read of the three files.
constexpr size_t kMaxKeyFileBytes = plat::crypto::kMaxPemText;
constexpr size_t kMaxSignatureBytes = 1024;

struct TTrustInputs {
    // Windows names of the three files (for the texts), and their bytes:
    // nullopt when the file is not there. A file longer than its limit holds
    // the limit's bytes and one more, so that the verdict refuses it.
    std::string KeyFile, ManifestFile, SignatureFile;
    std::optional<std::string> Keys, Manifest, Signature;
    // The source folder (ends in a backslash), for the texts.
    std::string SourceFolder;
    // Every entry the update copies, as the description's lists name it.
    std::vector<std::string> Copied;
    // Files the run reads itself before copying (the description file, the
    // reason document): each entry with the digest of the bytes it read.
    std::vector<std::pair<std::string, plat::crypto::Sha256Digest>> ReadByRun;
};

enum class TTrustKind {
    NotChecked,        // no Update.pub installed: the update runs as before
    Trusted,           // signed by an installed key; each copied file is listed
    KeyFileDamaged,    // Update.pub holds no key that can be read
    NotSigned,         // Update.sha256 or Update.sha256.sig is not in the source folder
    SignatureDamaged,  // Update.sha256.sig is not a DER ECDSA signature
    SignatureMismatch, // by another key, or the manifest changed after signing
    ManifestDamaged,   // signed, but not a manifest
    FileNotListed,     // a copied file (or the description file) has no line
    FileDiffers,       // a file the run read does not match its line
};

class TTrustVerdict {
public:
    TTrustKind Kind = TTrustKind::NotChecked;

    // Whether the update must not go on.
    bool Refused() const { return Kind != TTrustKind::NotChecked && Kind != TTrustKind::Trusted; }
    // Whether each staged file must be compared with Matches.
    bool Checks() const { return Kind == TTrustKind::Trusted; }

    // Whether `digest` is the signed hash of the file the entry names.
    bool Matches(const std::string& entry, const plat::crypto::Sha256Digest& digest) const;

    // The text of the refusal's box (empty when not refused).
    std::string Message() const;
    // The text of the box when the staged copy of `entry` (from `sourceName`)
    // does not match its line.
    std::string DiffersMessage(const std::string& sourceName) const;
    // One line for the log and the dry run: unsigned, signed but not checked,
    // checked with which key, or refused and why.
    std::string Summary() const;
    // Every problem found, one text each (the dry run lists them all).
    const std::vector<std::string>& Problems() const { return FProblems; }

    // For the texts and the summary.
    std::string KeyFile, ManifestFile, SignatureFile;
    bool FolderSigned = false;   // NotChecked: manifest and signature are there
    std::string KeyFingerprint;  // Trusted: the key that verified
    std::string Detail;          // ManifestDamaged: the reader's error
    std::vector<std::string> Files;  // FileNotListed, FileDiffers: the entries
    TUpdateManifest Manifest;

private:
    friend TTrustVerdict DecideTrust(const TTrustInputs&);
    std::vector<std::string> FProblems;
};

// The verdict on an update before anything is written. Never throws for bad
// input: a damaged key file, manifest or signature is a refusal.
TTrustVerdict DecideTrust(const TTrustInputs& in);

// Reads installedFolder\Update.pub and sourceFolder\Update.sha256 and
// Update.sha256.sig, each bounded by its limit.
TTrustInputs LoadTrustInputs(const std::string& installedFolder, const std::string& sourceFolder);

// At most `limit` + 1 bytes of a file (a longer file is then known to be too
// long); nullopt when it cannot be opened as a regular file.
std::optional<std::string> ReadBounded(const std::string& name, size_t limit);

// SHA-256 of a file's content, read in blocks; false with the platform's last
// error when it cannot be read.
bool HashFile(const std::string& name, plat::crypto::Sha256Digest& digest);

// The files a signed manifest must cover for the update folder `sourceFolder`
// (ends in a backslash), by the rules an update reads its description: the
// description file (Update.ini, else Setup.ini), the executable
// ([Startup] AppName with the extension .exe), every entry of
// [Program Files], [System Files] and the file groups, and
// "Reason For Update.txt" when it is there. Entries are checked as start-up
// checks them; each file once. False with `error` (the start-up's own text)
// when the description cannot give the list.
bool ListSignedFiles(const std::string& sourceFolder, std::vector<std::string>& entries, std::string& error);
