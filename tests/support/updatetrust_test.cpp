// The verdict on an update folder, in both builds, on a table of tampered
// folders: the signed folder of tests/fixtures/signed (made by openssl and
// sha256sum, and by updater-sign; make.sh there) changed one way per case. Each case says how the
// verdict refuses it before anything is written, or which staged files the
// run's check of the staged bytes refuses.
#include "support/updatetrust.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

std::string Fixture(const std::string& name) {
    // The fixture is read whole in binary mode, so line ends and signature bytes stay exact; a
    // file that cannot be opened fails the expectation and gives an empty string.
    std::ifstream in(std::string(UPDATER_SOURCE_DIR) + "/tests/fixtures/signed/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << name;
    return s.str();
}

// An update folder held in memory, and what the installation holds.
struct Folder {
    // Keys are the entries as the description spells them, backslashes included; Inputs hashes
    // Update.ini and the reason document into ReadByRun, while the other files only reach the
    // verdict through StagedMismatches.
    std::map<std::string, std::string> Files;  // by entry; the run reads the first two itself
    // Every entry in Copied needs a value in Files, because StagedMismatches and the refusal check
    // look it up with at().
    std::vector<std::string> Copied{"Demo.exe", "Readme.txt", "Help\\Demo.hlp"};
    // An empty optional means the file is absent, which the verdict treats differently from a file
    // that is present but empty.
    std::optional<std::string> Keys, Manifest, Signature;
};

Folder SignedFolder() {
    Folder f;
    for (const char* entry : {"Update.ini", "Reason For Update.txt", "Demo.exe", "Readme.txt", "Help\\Demo.hlp"}) {
        std::string path = entry;
        // Fixture paths use forward slashes, so each backslash of the entry is turned into a slash
        // for the host file system.
        for (char& c : path)
            if (c == '\\') c = '/';
        f.Files[entry] = Fixture("src/" + path);
    }
    f.Keys = Fixture("a.pub");
    f.Manifest = Fixture("src/Update.sha256");
    f.Signature = Fixture("src/Update.sha256.sig");
    return f;
}

plat::crypto::Sha256Digest Digest(const std::string& bytes) {
    plat::crypto::Sha256Digest d;
    EXPECT_TRUE(plat::crypto::HashBytes(bytes.data(), bytes.size(), d));
    return d;
}

// The Windows paths are fixed because the expected messages quote them word for word.
TTrustInputs Inputs(const Folder& f) {
    TTrustInputs in;
    in.SourceFolder = "C:\\Demo Update\\";
    in.KeyFile = "C:\\Program Files\\Demo\\Update.pub";
    in.ManifestFile = "C:\\Demo Update\\Update.sha256";
    in.SignatureFile = "C:\\Demo Update\\Update.sha256.sig";
    in.Keys = f.Keys;
    in.Manifest = f.Manifest;
    in.Signature = f.Signature;
    in.Copied = f.Copied;
    for (const char* entry : {"Update.ini", "Reason For Update.txt"})
        in.ReadByRun.emplace_back(entry, Digest(f.Files.at(entry)));
    return in;
}

// The copied files whose staged bytes (here: the folder's) do not match.
std::vector<std::string> StagedMismatches(const TTrustVerdict& v, const Folder& f) {
    std::vector<std::string> out;
    for (const std::string& entry : f.Copied)
        if (!v.Matches(entry, Digest(f.Files.at(entry)))) out.push_back(entry);
    return out;
}

void Swap(std::string& a, std::string& b) { std::swap(a, b); }

struct Case {
    const char* What;
    std::function<void(Folder&)> Change;
    TTrustKind Kind;
    std::vector<std::string> Mismatched;  // Trusted: the staged files refused
    const char* InMessage;                // a refusal: a part of its text
};

TEST(UpdateTrustTest, TamperedFoldersAreRefusedWithTheirReason) {
    const std::string manifest = Fixture("src/Update.sha256");
    const std::string sig = Fixture("src/Update.sha256.sig");
    // The lambdas that cut or extend the signature capture sig by reference; it outlives the whole
    // loop.
    const Case cases[] = {
        {"untouched", [](Folder&) {}, TTrustKind::Trusted, {}, nullptr},
        {"signed by updater-sign instead of openssl",
         [](Folder& f) {
             // A manifest and signature made by updater-sign instead of openssl are trusted just
             // the same.
             f.Manifest = Fixture("tool.sha256");
             f.Signature = Fixture("tool.sha256.sig");
         },
         TTrustKind::Trusted, {}, nullptr},
        {"one byte changed in a listed file", [](Folder& f) { f.Files["Demo.exe"][5] ^= 0x20; },
         TTrustKind::Trusted, {"Demo.exe"}, nullptr},
        {"two listed files' contents swapped",
         [](Folder& f) { Swap(f.Files["Readme.txt"], f.Files["Help\\Demo.hlp"]); }, TTrustKind::Trusted,
         {"Readme.txt", "Help\\Demo.hlp"}, nullptr},
        {"a file the description lists and the manifest does not",
         [](Folder& f) {
             // A copied file missing from the manifest is refused by the verdict itself, before
             // any staged bytes are compared.
             f.Copied.push_back("extra.dll");
             f.Files["extra.dll"] = "new";
         },
         TTrustKind::FileNotListed, {}, "\"extra.dll\" of the update is not among the signed files"},
        {"the description file edited after signing", [](Folder& f) { f.Files["Update.ini"] += "2=extra.dll\r\n"; },
         TTrustKind::FileDiffers, {}, "\"C:\\Demo Update\\Update.ini\" differs from the content signed"},
        {"the reason document edited after signing",
         [](Folder& f) { f.Files["Reason For Update.txt"] = "Run it now!\n"; }, TTrustKind::FileDiffers, {},
         "Reason For Update.txt\" differs"},
        {"the manifest edited: a hash put in for a changed file",
         [](Folder& f) {
             f.Files["Demo.exe"] = "MZ something else\n";
             const std::string hex = plat::crypto::ToHex(Digest(f.Files["Demo.exe"]));
             const size_t line = f.Manifest->find("  Demo.exe\n");
             // The 64 characters before "  Demo.exe\n" are that line's hash; replacing them with
             // the new file's hash makes the manifest agree with the file, but it no longer
             // matches its signature.
             f.Manifest->replace(line - 64, 64, hex);
         },
         TTrustKind::SignatureMismatch, {}, "matches \"C:\\Demo Update\\Update.sha256\" with none of the keys"},
        {"the manifest edited: a line taken out",
         [](Folder& f) { f.Manifest->erase(0, f.Manifest->find('\n') + 1); }, TTrustKind::SignatureMismatch, {},
         "signed with another key"},
        {"the manifest edited: a line added", [](Folder& f) { *f.Manifest += std::string(64, 'a') + "  x.dll\n"; },
         TTrustKind::SignatureMismatch, {}, "signed with another key"},
        {"a signature by another key", [](Folder& f) { f.Signature = Fixture("by-b.sig"); },
         TTrustKind::SignatureMismatch, {}, "not signed by the publisher"},
        {"a truncated signature", [&](Folder& f) { f.Signature = sig.substr(0, sig.size() - 3); },
         TTrustKind::SignatureDamaged, {}, "\"C:\\Demo Update\\Update.sha256.sig\", is damaged"},
        {"an empty signature", [](Folder& f) { f.Signature = ""; }, TTrustKind::SignatureDamaged, {}, "is damaged"},
        {"a garbage signature", [](Folder& f) { f.Signature = std::string(71, '\x30'); },
         TTrustKind::SignatureDamaged, {}, "is damaged"},
        {"a signature longer than the limit", [&](Folder& f) { f.Signature = sig + std::string(2000, 'x'); },
         TTrustKind::SignatureDamaged, {}, "is damaged"},
        {"the signature missing", [](Folder& f) { f.Signature.reset(); }, TTrustKind::NotSigned, {},
         "the source folder has no \"C:\\Demo Update\\Update.sha256.sig\""},
        {"the manifest missing", [](Folder& f) { f.Manifest.reset(); }, TTrustKind::NotSigned, {},
         "The update is not signed"},
        {"both missing",
         [](Folder& f) {
             // With both files gone, the message names both of them.
             f.Manifest.reset();
             f.Signature.reset();
         },
         TTrustKind::NotSigned, {}, "Update.sha256\" and \"C:\\Demo Update\\Update.sha256.sig\""},
        {"a signed list that is not a manifest",
         [](Folder& f) {
             // This manifest carries a valid signature but is refused when its lines are read, so
             // a correct signature does not let a bad list through.
             f.Manifest = Fixture("bad.sha256");
             f.Signature = Fixture("bad.sha256.sig");
         },
         TTrustKind::ManifestDamaged, {}, "cannot be read (line 1: the name has a \"..\" component)"},
        {"a garbage Update.pub", [](Folder& f) { f.Keys = std::string("\x89PNG\r\n\x1a\n garbage", 16); },
         TTrustKind::KeyFileDamaged, {}, "key file \"C:\\Program Files\\Demo\\Update.pub\" holds no public key"},
        {"an empty Update.pub", [](Folder& f) { f.Keys = ""; }, TTrustKind::KeyFileDamaged, {}, "holds no public key"},
        {"an Update.pub with a key of another curve", [](Folder& f) { f.Keys = Fixture("p384.pub"); },
         TTrustKind::KeyFileDamaged, {}, "holds no public key"},
        {"an Update.pub with another key only", [](Folder& f) { f.Keys = Fixture("b.pub"); },
         TTrustKind::SignatureMismatch, {}, "with none of the keys"},
        {"an Update.pub with another key before the signer's", [](Folder& f) { f.Keys = Fixture("b.pub") + Fixture("a.pub"); },
         TTrustKind::Trusted, {}, nullptr},
        {"entries in another letter case and spelling",
         [](Folder& f) {
             // Letter case, spelling and "sub\..\" in the entries are resolved to the manifest
             // names, so the files still match.
             f.Copied = {"DEMO.EXE", "readme.txt", "sub\\..\\help\\demo.hlp"};
             f.Files["DEMO.EXE"] = f.Files["Demo.exe"];
             f.Files["readme.txt"] = f.Files["Readme.txt"];
             f.Files["sub\\..\\help\\demo.hlp"] = f.Files["Help\\Demo.hlp"];
         },
         TTrustKind::Trusted, {}, nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh signed folder, so one case's change cannot leak into the
        // next.
        Folder f = SignedFolder();
        c.Change(f);
        const TTrustVerdict v = DecideTrust(Inputs(f));
        // The kinds are compared as integers so that gtest can print them when they differ.
        EXPECT_EQ(static_cast<int>(v.Kind), static_cast<int>(c.Kind)) << c.What << ": " << v.Message();
        if (c.Kind == TTrustKind::Trusted) {
            EXPECT_FALSE(v.Refused()) << c.What;
            EXPECT_TRUE(v.Checks()) << c.What;
            EXPECT_EQ(StagedMismatches(v, f), c.Mismatched) << c.What;
            EXPECT_EQ(v.Message(), "") << c.What;
            // A trusted verdict's summary names the installed key by the first 64 characters of
            // the fingerprint fixture.
            EXPECT_EQ(v.Summary(), "signature: checked, signed with the installed key " +
                                       Fixture("a.fingerprint").substr(0, 64))
                << c.What;
        } else {
            EXPECT_TRUE(v.Refused()) << c.What;
            EXPECT_FALSE(v.Checks()) << c.What;
            EXPECT_NE(v.Message().find(c.InMessage), std::string::npos) << c.What << ": " << v.Message();
            EXPECT_NE(v.Message().find("The update has not been applied."), std::string::npos) << c.What;
            EXPECT_NE(v.Summary().find("signature: refused: "), std::string::npos) << c.What;
            EXPECT_FALSE(v.Problems().empty()) << c.What;
            // Nothing a refused verdict holds lets a staged file through.
            for (const std::string& entry : f.Copied)
                EXPECT_FALSE(v.Matches(entry, Digest(f.Files.at(entry)))) << c.What << ": " << entry;
        }
    }
}

TEST(UpdateTrustTest, WithoutInstalledKeysNothingIsCheckedAndTheSummarySaysSo) {
    Folder f = SignedFolder();
    f.Keys.reset();
    f.Files["Demo.exe"] = "anything";
    TTrustVerdict v = DecideTrust(Inputs(f));
    // Without installed keys the verdict is NotChecked and not refused, so even a changed Demo.exe
    // does not stop the run.
    EXPECT_EQ(static_cast<int>(v.Kind), static_cast<int>(TTrustKind::NotChecked));
    EXPECT_FALSE(v.Refused());
    EXPECT_FALSE(v.Checks());
    EXPECT_TRUE(v.FolderSigned);
    EXPECT_EQ(v.Summary(), "signature: the update folder is signed, but not checked (the installation has no Update.pub)");
    f.Manifest.reset();
    f.Signature = "garbage";
    v = DecideTrust(Inputs(f));
    EXPECT_FALSE(v.Refused());
    // FolderSigned follows from the manifest being present: once it is gone, a signature file,
    // even a garbage one, does not make the folder count as signed.
    EXPECT_FALSE(v.FolderSigned);
    EXPECT_EQ(v.Summary(), "signature: the update folder is unsigned (the installation has no Update.pub, nothing is checked)");
}

TEST(UpdateTrustTest, EveryProblemIsListedAndTheBoxNamesTheFirstFew) {
    Folder f = SignedFolder();
    f.Files["Update.ini"] += ";";
    for (int i = 0; i < 8; ++i) {
        f.Copied.push_back("new" + std::to_string(i) + ".dll");
        f.Files[f.Copied.back()] = "x";
    }
    // NEW0.DLL matches new0.dll without regard to letter case, so the nine added entries make
    // eight problems.
    f.Copied.push_back("NEW0.DLL");  // the same file twice is one problem
    f.Files["NEW0.DLL"] = "x";
    const TTrustVerdict v = DecideTrust(Inputs(f));
    EXPECT_EQ(static_cast<int>(v.Kind), static_cast<int>(TTrustKind::FileNotListed));
    // The nine problems are the eight unlisted files plus Update.ini differing, and the differs
    // problem comes last.
    ASSERT_EQ(v.Problems().size(), 9u);
    EXPECT_NE(v.Problems().back().find("Update.ini\" differs"), std::string::npos) << v.Problems().back();
    EXPECT_NE(v.Message().find("\"new4.dll\""), std::string::npos);
    // The message box lists the problems up to new4.dll, leaves out new5.dll onward and ends with
    // a count of the rest.
    EXPECT_EQ(v.Message().find("\"new5.dll\""), std::string::npos);
    EXPECT_NE(v.Message().find("(4 more problems of this kind.)"), std::string::npos) << v.Message();
    EXPECT_EQ(v.Files.size(), 8u);
}

TEST(UpdateTrustTest, TheStagedFileTextNamesTheSource) {
    const TTrustVerdict v = DecideTrust(Inputs(SignedFolder()));
    // DiffersMessage names the staged file and the manifest it was checked against, and ends with
    // the same "not applied" sentence as the other refusals.
    EXPECT_EQ(v.DiffersMessage("C:\\Demo Update\\Demo.exe"),
              "The content of \"C:\\Demo Update\\Demo.exe\" differs from the content signed for it in "
              "\"C:\\Demo Update\\Update.sha256\": the file was changed or damaged after the update was signed.\n"
              "The update has not been applied.");
}

}  // namespace
