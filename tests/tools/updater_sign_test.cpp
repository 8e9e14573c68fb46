// The publisher's side, run as a publisher runs it: updater-sign makes keys
// and signs a folder by its description's rules; openssl and sha256sum accept
// what it wrote; a folder signed with the README's openssl command lines is
// accepted; a key carried by a signed update takes over for the next one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/common/runprogram.h"
#include "tests/common/tempprefix.h"

namespace {

namespace fs = std::filesystem;

const std::string kSign = UPDATER_SIGN_EXE;

// The dir argument is handed to RunProcess as the working directory, which the sha256sum and
// openssl calls rely on because the manifest names files relative to the folder.
ProgramResult Exec(const std::string& program, const std::vector<std::string>& args, const std::string& dir = {}) {
    return RunProcess(program, args, {}, dir);
}
ProgramResult Sign(const std::vector<std::string>& args) { return Exec(kSign, args); }

// A missing file reads as "<missing>", so a comparison against it fails with readable text.
std::string Read(const std::string& path) { return TempPrefix::ReadHostFile(path).value_or("<missing>"); }

// The description mixes cases and separators on purpose. "readme.txt" and "sub\..\readme.txt" both
// name "Readme.txt" on disk, "Help\Demo.hlp" uses a backslash, and Demo.exe is not listed but
// follows from AppName=Demo. unused.txt in [Other Files5] must stay out of the manifest.
const std::vector<std::pair<std::string, std::string>> kFolder = {
    {"Update.ini",
     "[Startup]\r\nAppName=Demo\r\n"
     "[Program Files]\r\nQty=2\r\n0=Help\\Demo.hlp\r\n1=readme.txt\r\n"
     "[System Files]\r\nQty=1\r\n0=demort.dll\r\n"
     "[Other Files0]\r\nDestPath=[windows]\r\nQty=2\r\n0=demo.ini\r\n1=sub\\..\\readme.txt\r\n"
     "[Other Files]\r\nQty=1\r\n0=Extra\\tool.dat\r\n"
     "[Other Files5]\r\nQty=1\r\n0=unused.txt\r\n"},
    {"Demo.exe", "MZ new demo\n"},
    {"Help/Demo.hlp", "help\n"},
    {"Readme.txt", "read me\n"},
    {"demort.dll", "runtime\n"},
    {"demo.ini", "[x]\n"},
    {"Extra/tool.dat", "tool\n"},
    {"Reason For Update.txt", "Fixes.\n"},
};

// root is declared after prefix because members are initialized in declaration order. Swapping
// them would call Root() on a TempPrefix not yet constructed.
class UpdaterSignTest : public ::testing::Test {
protected:
    TempPrefix prefix;
    std::string root = prefix.Root();

    // An ASSERT inside a void helper ends only the helper, not the test. A failed keygen therefore
    // shows up through later failures too.
    void KeyGen(const std::string& name) {
        const ProgramResult r = Sign({"keygen", root + "/" + name + ".key", root + "/" + name + ".pub"});
        ASSERT_EQ(r.ExitCode, 0) << r.Describe();
    }
    // Writes every kFolder entry under root/name and returns the folder's path for the sign and
    // verify calls.
    std::string Folder(const std::string& name) { return MakeSourceFolder(root + "/" + name, kFolder); }
};

TEST_F(UpdaterSignTest, SignsWhatTheDescriptionNamesAndOpensslAgrees) {
    KeyGen("a");
    struct stat st {};
    ASSERT_EQ(stat((root + "/a.key").c_str(), &st), 0);
    // The private key must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A key is never replaced.
    const std::string before = Read(root + "/a.key");
    EXPECT_EQ(Sign({"keygen", root + "/a.key", root + "/other.pub"}).ExitCode, 1);
    EXPECT_EQ(Read(root + "/a.key"), before);

    const std::string src = Folder("src");
    const ProgramResult r = Sign({"sign", src, root + "/a.key"});
    ASSERT_EQ(r.ExitCode, 0) << r.Describe();
    // Every file once, by its name on the disk ("Readme.txt", listed as
    // "readme.txt" and "sub\..\readme.txt"); no file of a group after the first empty one.
    const std::string manifest = Read(src + "/Update.sha256");
    std::vector<std::string> names;
    // Each sha256sum line is 64 hex digits, two spaces and the name, so the name starts at offset
    // 66. For example, a line at pos 0 ending at eol 76 gives the 10-character name "Update.ini".
    for (size_t pos = 0; pos < manifest.size();) {
        const size_t eol = manifest.find('\n', pos);
        names.push_back(manifest.substr(pos + 66, eol - pos - 66));
        pos = eol + 1;
    }
    // The order is the description first, then "Reason For Update.txt", then Demo.exe, then the
    // groups in the order they appear in the description.
    EXPECT_EQ(names, (std::vector<std::string>{"Update.ini", "Reason For Update.txt", "Demo.exe", "Help/Demo.hlp",
                                               "Readme.txt", "demort.dll", "demo.ini", "Extra/tool.dat"}));
    // --strict also fails on any malformed line, so every line the tool wrote must be in plain
    // sha256sum format.
    ProgramResult check = Exec("/usr/bin/sha256sum", {"-c", "--strict", "Update.sha256"}, src);
    EXPECT_EQ(check.ExitCode, 0) << check.Describe();
    // openssl checks the detached signature over Update.sha256 on its own, without the tool's
    // verify code.
    check = Exec("/usr/bin/openssl", {"dgst", "-sha256", "-verify", root + "/a.pub", "-signature",
                                     src + "/Update.sha256.sig", src + "/Update.sha256"});
    EXPECT_EQ(check.ExitCode, 0) << check.Describe();
    check = Sign({"verify", src, root + "/a.pub"});
    EXPECT_EQ(check.ExitCode, 0) << check.Describe();
    EXPECT_NE(check.Out.find("accepted: signature: checked"), std::string::npos) << check.Describe();

    // One byte changed after signing, and the file is named.
    std::string dll = Read(src + "/demort.dll");
    // Flipping the low bit of one byte leaves the signature valid, so only the hash comparison can
    // catch it.
    dll[0] ^= 1;
    // Rewrites only demort.dll in the existing folder.
    MakeSourceFolder(src, {{"demort.dll", dll}});
    check = Sign({"verify", src, root + "/a.pub"});
    EXPECT_EQ(check.ExitCode, 1) << check.Describe();
    EXPECT_NE(check.Out.find("demort.dll\" differs"), std::string::npos) << check.Describe();
    // Another key.
    KeyGen("b");
    // The manifest is untouched here, yet the signature fails against key b before any file is
    // blamed.
    check = Sign({"verify", src, root + "/b.pub"});
    EXPECT_EQ(check.ExitCode, 1);
    EXPECT_NE(check.Out.find("not signed by the publisher"), std::string::npos) << check.Describe();
}

TEST_F(UpdaterSignTest, AFolderSignedWithTheOpensslCommandLinesIsAccepted) {
    const std::string src = Folder("src");
    const std::string key = root + "/publisher.key", pub = root + "/Update.pub";
    // The README's lines, one by one.
    const std::vector<std::vector<std::string>> lines = {
        {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key},
        {"pkey", "-in", key, "-pubout", "-out", pub},
    };
    // The README's key is an EC key on the P-256 curve.
    for (const auto& args : lines) ASSERT_EQ(Exec("/usr/bin/openssl", args).ExitCode, 0);
    // sha256sum writes its lines in argument order, here the same order the tool itself uses.
    const ProgramResult sums =
        Exec("/usr/bin/sha256sum", {"Update.ini", "Reason For Update.txt", "Demo.exe", "Help/Demo.hlp", "Readme.txt",
                                   "demort.dll", "demo.ini", "Extra/tool.dat"},
            src);
    ASSERT_EQ(sums.ExitCode, 0);
    MakeSourceFolder(src, {{"Update.sha256", sums.Out}});
    ASSERT_EQ(Exec("/usr/bin/openssl", {"dgst", "-sha256", "-sign", key, "-out", "Update.sha256.sig", "Update.sha256"}, src)
                  .ExitCode,
              0);
    ProgramResult check = Sign({"verify", src, pub});
    EXPECT_EQ(check.ExitCode, 0) << check.Describe();

    // A manifest that leaves out a file the description names is refused, signed or not.
    const std::string shorter = sums.Out.substr(0, sums.Out.rfind("  Extra/tool.dat") - 64);
    MakeSourceFolder(src, {{"Update.sha256", shorter}});
    // The shortened manifest is signed again, so the refusal comes from the missing file and not
    // from a stale signature.
    ASSERT_EQ(Exec("/usr/bin/openssl", {"dgst", "-sha256", "-sign", key, "-out", "Update.sha256.sig", "Update.sha256"}, src)
                  .ExitCode,
              0);
    check = Sign({"verify", src, pub});
    EXPECT_EQ(check.ExitCode, 1) << check.Describe();
    EXPECT_NE(check.Out.find("\"Extra\\tool.dat\" of the update is not among the signed files"), std::string::npos)
        << check.Describe();
}

TEST_F(UpdaterSignTest, ASignedUpdateCarriesTheKeyForTheNextOne) {
    KeyGen("old");
    KeyGen("new");
    // Update 1 brings the new Update.pub, signed with the old key.
    auto files = kFolder;
    // Only Update.pub is listed, so the manifest must carry it.
    files[0].second = "[Startup]\r\nAppName=Demo\r\n[Program Files]\r\nQty=1\r\n0=Update.pub\r\n";
    files.emplace_back("Update.pub", Read(root + "/new.pub"));
    const std::string first = MakeSourceFolder(root + "/first", files);
    ASSERT_EQ(Sign({"sign", first, root + "/old.key"}).ExitCode, 0);
    EXPECT_NE(Read(first + "/Update.sha256").find("  Update.pub\n"), std::string::npos);
    EXPECT_EQ(Sign({"verify", first, root + "/old.pub"}).ExitCode, 0);
    // The key carried by an update does not vouch for that same update; only the old key does.
    EXPECT_EQ(Sign({"verify", first, root + "/new.pub"}).ExitCode, 1);
    // Update 2 is checked against what update 1 installed.
    const std::string installedKeys = first + "/Update.pub";
    const std::string second = Folder("second");
    ASSERT_EQ(Sign({"sign", second, root + "/new.key"}).ExitCode, 0);
    EXPECT_EQ(Sign({"verify", second, installedKeys}).ExitCode, 0);
    const std::string third = Folder("third");
    ASSERT_EQ(Sign({"sign", third, root + "/old.key"}).ExitCode, 0);
    // Once the key has changed, an update signed with the old key is refused.
    EXPECT_EQ(Sign({"verify", third, installedKeys}).ExitCode, 1);
}

TEST_F(UpdaterSignTest, RefusesToSignAFolderThatIsNotWhole) {
    KeyGen("a");
    // Each case pairs a folder with the text expected on stderr. The cases are a listed file that
    // is absent, a program that is absent, a path climbing out of the folder, a description with
    // no AppName, and no description at all.
    const std::pair<std::vector<std::pair<std::string, std::string>>, std::string> cases[] = {
        {{{"Update.ini", "[Startup]\nAppName=Demo\n[Program Files]\nQty=1\n0=gone.txt\n"}, {"Demo.exe", "x"}},
         "gone.txt"},
        {{{"Update.ini", "[Startup]\nAppName=Demo\n"}}, "Demo.exe"},
        {{{"Update.ini", "[Startup]\nAppName=Demo\n[System Files]\nQty=1\n0=..\\..\\x.dll\n"}, {"Demo.exe", "x"}},
         "The entry \"..\\..\\x.dll\" of [System Files]"},
        {{{"Update.ini", "[Program Files]\nQty=0\n"}}, "Application is not available!"},
        {{{"Readme.txt", "no description"}}, "Setup.ini is not available!"},
    };
    // Each case gets a folder of its own, so nothing is left over from an earlier case.
    int n = 0;
    for (const auto& [files, text] : cases) {
        const std::string dir = MakeSourceFolder(root + "/case" + std::to_string(n++), files);
        const ProgramResult r = Sign({"sign", dir, root + "/a.key"});
        EXPECT_EQ(r.ExitCode, 1) << text << r.Describe();
        EXPECT_NE(r.Err.find(text), std::string::npos) << r.Describe();
        // A refusal must leave neither a manifest nor a signature behind.
        EXPECT_FALSE(fs::exists(dir + "/Update.sha256")) << text;
        EXPECT_FALSE(fs::exists(dir + "/Update.sha256.sig")) << text;
    }
    // Setup.ini serves where there is no Update.ini.
    const std::string setup =
        MakeSourceFolder(root + "/setup", {{"Setup.ini", "[Startup]\nAppName=Demo.exe\n"}, {"Demo.exe", "x"}});
    ASSERT_EQ(Sign({"sign", setup, root + "/a.key"}).ExitCode, 0);
    // Setup.ini is signed in Update.ini's place, under its own name.
    EXPECT_NE(Read(setup + "/Update.sha256").find("  Setup.ini\n"), std::string::npos);
}

}  // namespace
