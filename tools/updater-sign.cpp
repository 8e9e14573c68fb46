// updater-sign: what a publisher runs on Linux to sign an update folder.
//
//   updater-sign keygen PRIVATE.pem PUBLIC.pem
//       a new ECDSA P-256 key pair; the private key readable by its owner only.
//       PUBLIC.pem goes into the installed application's folder as Update.pub.
//   updater-sign sign FOLDER PRIVATE.pem
//       writes FOLDER/Update.sha256 (every file the folder's description names)
//       and FOLDER/Update.sha256.sig (its signature).
//   updater-sign verify FOLDER KEYFILE
//       checks FOLDER as an installation whose Update.pub is KEYFILE would.
//
// Folders and files are host paths. Exit code 0 when done (or the folder is
// accepted), 1 when refused or failed, 2 for a wrong command line.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "support/updatemanifest.h"
#include "support/updatetrust.h"
#include "support/zupath.h"

namespace {

int Usage() {
    std::cerr << "usage: updater-sign keygen PRIVATE.pem PUBLIC.pem\n"
                 "       updater-sign sign FOLDER PRIVATE.pem\n"
                 "       updater-sign verify FOLDER KEYFILE\n";
    return 2;
}

int Fail(const std::string& text) {
    std::cerr << "updater-sign: " << text << "\n";
    return 1;
}

// Writes `bytes` to a new file `path` (never over an existing one) with `mode`.
bool WriteNew(const std::string& path, const std::string& bytes, mode_t mode, bool replace = false) {
    const std::string temp = replace ? path + ".new" : path;
    if (replace) unlink(temp.c_str());  // left by a signing that was stopped
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool ok = done == bytes.size() && fsync(fd) == 0 && close(fd) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    return !replace || rename(temp.c_str(), path.c_str()) == 0;
}

std::string PemOf(EVP_PKEY* key, bool priv) {
    BIO* bio = BIO_new(BIO_s_mem());
    const int ok = priv ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                        : PEM_write_bio_PUBKEY(bio, key);
    std::string out;
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    if (ok == 1 && n > 0) out.assign(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
}

int KeyGen(const std::string& privatePath, const std::string& publicPath) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) return Fail("no key pair could be made");
    const std::string priv = PemOf(key, true), pub = PemOf(key, false);
    EVP_PKEY_free(key);
    if (priv.empty() || pub.empty()) return Fail("the key pair could not be written out");
    if (!WriteNew(privatePath, priv, 0600)) return Fail(privatePath + ": " + std::strerror(errno) + " (not replaced)");
    if (!WriteNew(publicPath, pub, 0644)) return Fail(publicPath + ": " + std::strerror(errno) + " (not replaced)");
    std::cout << "private key: " << privatePath << " (keep it off the share)\n"
              << "public key:  " << publicPath << " (install it as " << kKeyFileName << ")\n";
    return 0;
}

// The Windows name of a host folder, ending in a backslash.
std::string FolderName(const std::string& hostFolder) {
    char resolved[PATH_MAX];
    const std::string host = realpath(hostFolder.c_str(), resolved) ? resolved : hostFolder;
    return ZuPath(plat::WinName(host)).EnsureTrailingBackslash();
}

// The manifest name of an entry as the folder spells it on the disk, so that
// `sha256sum -c` finds it on a file system that tells letter cases apart.
std::string DiskName(const std::string& folder, const std::string& entry) {
    plat::FileInfo info;
    std::string folderHost, fileHost;
    if (plat::Files().Locate(folder, folderHost, info) &&
        plat::Files().Locate(ZuPath(folder).JoinName(entry), fileHost, info) && !folderHost.empty()) {
        // Located names may be in Wine's \\?\unix\ form: compare with "/" alone.
        std::replace(folderHost.begin(), folderHost.end(), '\\', '/');
        std::replace(fileHost.begin(), fileHost.end(), '\\', '/');
        if (folderHost.back() != '/') folderHost += '/';
        if (fileHost.compare(0, folderHost.size(), folderHost) == 0) {
            const std::string rel = fileHost.substr(folderHost.size());
            if (ValidManifestName(rel) && plat::AsciiLower(ManifestName(rel)) == plat::AsciiLower(ManifestName(entry)))
                return rel;
        }
    }
    return ManifestName(entry);
}

std::string ReadAll(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    ok = static_cast<bool>(in) || in.eof();
    return s.str();
}

int Sign(const std::string& hostFolder, const std::string& privatePath) {
    const std::string folder = FolderName(hostFolder);
    std::vector<std::string> entries;
    std::string error;
    try {
        if (!ListSignedFiles(folder, entries, error)) return Fail(hostFolder + ": " + error);
    } catch (const std::exception&) {
        return Fail(hostFolder + ": the update description cannot be read");
    }
    TUpdateManifest manifest;
    for (const std::string& entry : entries) {
        plat::crypto::Sha256Digest digest;
        const std::string name = ZuPath(folder).JoinName(entry);
        if (!HashFile(name, digest))
            return Fail(name + ": " + plat::Trim(plat::SystemMessage(plat::GetLastError(), name)) +
                        " (every file the description names must be in the folder; nothing signed)");
        const std::string manifestName = DiskName(folder, entry);
        if (!manifest.Add(manifestName, digest)) return Fail("\"" + entry + "\" cannot be listed in " + kManifestFileName);
    }
    const std::string text = manifest.Text();

    bool ok = false;
    const std::string pem = ReadAll(privatePath, ok);
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = ok ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!key) return Fail(privatePath + ": not a private key");
    std::string signature;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t size = 0;
    if (ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1) {
        signature.resize(size);
        if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1)
            signature.resize(size);
        else
            signature.clear();
    }
    EVP_MD_CTX_free(ctx);
    const bool ec = EVP_PKEY_get_base_id(key) == EVP_PKEY_EC;
    EVP_PKEY_free(key);
    if (!ec) return Fail(privatePath + ": not an ECDSA key");
    if (signature.empty()) return Fail("the manifest could not be signed");

    const std::string hostBase = hostFolder + (hostFolder.back() == '/' ? "" : "/");
    if (!WriteNew(hostBase + kManifestFileName, text, 0644, true) ||
        !WriteNew(hostBase + kSignatureFileName, signature, 0644, true))
        return Fail(hostBase + ": " + std::strerror(errno));
    std::cout << "signed " << manifest.Entries().size() << " files: " << hostBase << kManifestFileName << ", "
              << hostBase << kSignatureFileName << "\n";
    return 0;
}

int Verify(const std::string& hostFolder, const std::string& keyPath) {
    const std::string folder = FolderName(hostFolder);
    std::vector<std::string> entries;
    std::string error;
    try {
        if (!ListSignedFiles(folder, entries, error)) return Fail(hostFolder + ": " + error);
    } catch (const std::exception&) {
        return Fail(hostFolder + ": the update description cannot be read");
    }
    TTrustInputs in;
    in.SourceFolder = folder;
    in.KeyFile = plat::WinName(keyPath);
    in.ManifestFile = folder + kManifestFileName;
    in.SignatureFile = folder + kSignatureFileName;
    in.Keys = ReadBounded(in.KeyFile, kMaxKeyFileBytes);
    in.Manifest = ReadBounded(in.ManifestFile, TUpdateManifest::kMaxBytes);
    in.Signature = ReadBounded(in.SignatureFile, kMaxSignatureBytes);
    if (!in.Keys) return Fail(keyPath + ": not found");
    // The description and the reason document are read before the copy; the
    // rest is copied, and checked here as the copy would check it.
    std::vector<std::string> copied;
    for (size_t i = 0; i < entries.size(); ++i) {
        const bool readByRun = i == 0 || ManifestName(entries[i]) == "Reason For Update.txt";
        if (!readByRun) {
            in.Copied.push_back(entries[i]);
            continue;
        }
        plat::crypto::Sha256Digest digest{};
        HashFile(ZuPath(folder).JoinName(entries[i]), digest);
        in.ReadByRun.emplace_back(entries[i], digest);
    }
    const TTrustVerdict v = DecideTrust(in);
    int status = v.Refused() ? 1 : 0;
    for (const std::string& p : v.Problems()) std::cout << p << "\n";
    if (v.Checks()) {
        for (const std::string& entry : in.Copied) {
            plat::crypto::Sha256Digest digest{};
            const std::string name = ZuPath(folder).JoinName(entry);
            if (!HashFile(name, digest) || !v.Matches(entry, digest)) {
                std::cout << plat::OneLine(v.DiffersMessage(name)) << "\n";
                status = 1;
            }
        }
    }
    std::cout << (status ? "refused: " : "accepted: ") << v.Summary() << "\n";
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage();
    const std::string command = argv[1];
    if (command == "keygen") return KeyGen(argv[2], argv[3]);
    if (command == "sign") return Sign(argv[2], argv[3]);
    if (command == "verify") return Verify(argv[2], argv[3]);
    return Usage();
}
