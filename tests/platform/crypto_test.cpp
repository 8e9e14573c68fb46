// The system's cryptography through the platform service, in both builds
// (OpenSSL on Linux, CNG under wine): SHA-256 against known digests, PEM keys
// that openssl wrote (tests/fixtures/signed/make.sh), the DER form of
// signatures, and signatures that openssl made.
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/errors.h"

namespace {

using namespace plat::crypto;

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(UPDATER_SOURCE_DIR) + "/tests/fixtures/signed/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << name;
    return s.str();
}

std::string Hex(const std::string& bytes) {
    Sha256Digest d;
    EXPECT_TRUE(HashBytes(bytes.data(), bytes.size(), d));
    return ToHex(d);
}

TEST(CryptoTest, Sha256GivesTheKnownDigests) {
    EXPECT_EQ(Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(CryptoTest, Sha256InPiecesEqualsOneCallAndStartsOverAfterInit) {
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    Sha256 hash;
    Sha256Digest pieces, again;
    ASSERT_TRUE(hash.Init());
    for (size_t pos = 0, step = 1; pos < data.size(); pos += step, step = step * 3 + 1)
        ASSERT_TRUE(hash.Update(data.data() + pos, std::min(step, data.size() - pos)));
    ASSERT_TRUE(hash.Final(pieces));
    EXPECT_EQ(ToHex(pieces), Hex(data));
    ASSERT_TRUE(hash.Init());
    ASSERT_TRUE(hash.Update("abc", 3));
    ASSERT_TRUE(hash.Final(again));
    EXPECT_EQ(ToHex(again), Hex("abc"));
    // Without Init nothing is hashed.
    Sha256 fresh;
    EXPECT_FALSE(fresh.Update("x", 1));
}

TEST(CryptoTest, ReadsTheKeysOpensslWrote) {
    std::vector<PublicKey> keys;
    ASSERT_TRUE(ParsePublicKeys(Fixture("a.pub"), keys));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].Fingerprint(), Fixture("a.fingerprint").substr(0, 64));
    // Two keys with comments around them; CR LF line ends.
    std::string two = "# the publisher's key\n" + Fixture("b.pub") + "\n# the offline key\n" + Fixture("a.pub");
    ASSERT_TRUE(ParsePublicKeys(two, keys));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].Fingerprint(), Fixture("a.fingerprint").substr(0, 64));
    std::string crlf;
    for (char c : Fixture("a.pub")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(ParsePublicKeys(crlf, keys));
}

TEST(CryptoTest, RefusesEveryTextThatIsNotP256Keys) {
    const std::string a = Fixture("a.pub");
    const size_t body = a.find('\n') + 1;
    std::string manyKeys;
    for (size_t i = 0; i <= kMaxPemKeys; ++i) manyKeys += a;
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"garbage", "\x7f" "ELF\x02\x01\x01 not a key at all"},
        {"comments only", "# no key here\n"},
        {"no end line", a.substr(0, a.find("-----END"))},
        {"truncated body", a.substr(0, body + 30) + "\n-----END PUBLIC KEY-----\n"},
        {"a character outside base64", a.substr(0, body + 10) + "!" + a.substr(body + 11)},
        {"padding in the middle", a.substr(0, body + 8) + "====" + a.substr(body + 12)},
        {"a private key block", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"},
        {"a good key and a bad one", a + "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"},
        {"more keys than the limit", manyKeys},
        {"longer than the limit", std::string(kMaxPemText + 1, '#')},
        {"a compressed point", Fixture("compressed.pub")},
        {"a P-384 key", Fixture("p384.pub")},
        {"an RSA key", Fixture("rsa.pub")},
    };
    for (const auto& [what, text] : cases) {
        std::vector<PublicKey> keys(1);
        plat::SetLastError(0);
        EXPECT_FALSE(ParsePublicKeys(text, keys)) << what;
        EXPECT_TRUE(keys.empty()) << what;
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_DATA) << what;
    }
}

// A point that is not on the curve: OpenSSL and Windows refuse it when it is
// read; CNG under wine takes it, and no signature then verifies with it.
TEST(CryptoTest, APointOffTheCurveVerifiesNothing) {
    const std::string a = Fixture("a.pub");
    const size_t body = a.find('\n') + 1;
    std::string changed = a;
    changed[body + 60] = changed[body + 60] == 'A' ? 'B' : 'A';  // a byte of the point's X
    std::vector<PublicKey> keys;
    if (!ParsePublicKeys(changed, keys)) {
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_DATA);
        return;
    }
    ASSERT_EQ(keys.size(), 1u);
    const std::string manifest = Fixture("src/Update.sha256");
    const std::string sig = Fixture("src/Update.sha256.sig");
    bool valid = true;
    EXPECT_TRUE(VerifySignature(keys[0], manifest.data(), manifest.size(), sig.data(), sig.size(), valid));
    EXPECT_FALSE(valid);
}

TEST(CryptoTest, VerifiesOpensslSignaturesWithTheRightKeyOnly) {
    std::vector<PublicKey> a, b;
    ASSERT_TRUE(ParsePublicKeys(Fixture("a.pub"), a));
    ASSERT_TRUE(ParsePublicKeys(Fixture("b.pub"), b));
    const std::string manifest = Fixture("src/Update.sha256");
    const std::string byA = Fixture("src/Update.sha256.sig"), byB = Fixture("by-b.sig");
    bool valid = false;
    ASSERT_TRUE(VerifySignature(a[0], manifest.data(), manifest.size(), byA.data(), byA.size(), valid));
    EXPECT_TRUE(valid);
    ASSERT_TRUE(VerifySignature(b[0], manifest.data(), manifest.size(), byB.data(), byB.size(), valid));
    EXPECT_TRUE(valid);
    ASSERT_TRUE(VerifySignature(b[0], manifest.data(), manifest.size(), byA.data(), byA.size(), valid));
    EXPECT_FALSE(valid);
    ASSERT_TRUE(VerifySignature(a[0], manifest.data(), manifest.size(), byB.data(), byB.size(), valid));
    EXPECT_FALSE(valid);
    // Every single byte of the message counts.
    for (size_t i : {size_t(0), manifest.size() / 2, manifest.size() - 1}) {
        std::string changed = manifest;
        changed[i] ^= 1;
        ASSERT_TRUE(VerifySignature(a[0], changed.data(), changed.size(), byA.data(), byA.size(), valid));
        EXPECT_FALSE(valid) << i;
    }
    // A well-formed signature with other numbers: checked, and not valid.
    std::string other = byA;
    other[other.size() - 1] ^= 1;
    ASSERT_TRUE(VerifySignature(a[0], manifest.data(), manifest.size(), other.data(), other.size(), valid));
    EXPECT_FALSE(valid);
}

TEST(CryptoTest, ReadsStrictDerSignaturesOnly) {
    const std::string sig = Fixture("src/Update.sha256.sig");
    std::array<uint8_t, 32> r{}, s{};
    ASSERT_TRUE(ParseDerSignature(sig.data(), sig.size(), r, s));
    // A signature built by hand: r = 1 .. 32, s = 0x80 followed by 31 bytes (needs its leading zero).
    std::string good = "\x30\x45\x02\x20";
    for (int i = 1; i <= 32; ++i) good += static_cast<char>(i);
    good += std::string("\x02\x21\x00\x80", 4) + std::string(31, '\x11');
    ASSERT_TRUE(ParseDerSignature(good.data(), good.size(), r, s));
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[31], 32);
    EXPECT_EQ(s[0], 0x80);
    // Short numbers are placed at the right.
    const std::string small("\x30\x06\x02\x01\x05\x02\x01\x07", 8);
    ASSERT_TRUE(ParseDerSignature(small.data(), small.size(), r, s));
    EXPECT_EQ(r[31], 5);
    EXPECT_EQ(r[30], 0);
    EXPECT_EQ(s[31], 7);

    const std::pair<const char*, std::string> refused[] = {
        {"empty", ""},
        {"truncated", sig.substr(0, sig.size() - 1)},
        {"half", sig.substr(0, sig.size() / 2)},
        {"a byte after it", sig + std::string(1, '\0')},
        {"garbage", std::string(70, '\x55')},
        {"not a sequence", "\x31" + good.substr(1)},
        {"a long length form", std::string("\x30\x81\x06\x02\x01\x05\x02\x01\x07", 9)},
        {"a length beyond the bytes", std::string("\x30\x07\x02\x01\x05\x02\x01\x07", 8)},
        {"a negative number", std::string("\x30\x06\x02\x01\x85\x02\x01\x07", 8)},
        {"a zero", std::string("\x30\x06\x02\x01\x00\x02\x01\x07", 8)},
        {"a leading zero it does not need", std::string("\x30\x07\x02\x02\x00\x05\x02\x01\x07", 9)},
        {"a number of 33 bytes", std::string("\x30\x27\x02\x21", 4) + std::string(33, '\x01') + "\x02\x01\x07"},
        {"an integer of length zero", std::string("\x30\x05\x02\x00\x02\x01\x07", 7)},
        {"one integer only", std::string("\x30\x03\x02\x01\x05", 5)},
        {"three integers", std::string("\x30\x09\x02\x01\x05\x02\x01\x07\x02\x01\x01", 11)},
    };
    for (const auto& [what, bytes] : refused) EXPECT_FALSE(ParseDerSignature(bytes.data(), bytes.size(), r, s)) << what;

    // VerifySignature refuses them too, with ERROR_INVALID_DATA, instead of answering.
    std::vector<PublicKey> a;
    ASSERT_TRUE(ParsePublicKeys(Fixture("a.pub"), a));
    bool valid = true;
    const std::string truncated = sig.substr(0, 10);
    EXPECT_FALSE(VerifySignature(a[0], "m", 1, truncated.data(), truncated.size(), valid));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_DATA);
    EXPECT_FALSE(valid);
}

}  // namespace
