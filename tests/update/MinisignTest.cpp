// Signatures of update files, made by minisign itself (both kinds; at test time, or on Windows
// when the tests were built) and checked with the platform's libsodium adapter: good ones
// pass, any change or another key fails.
#include "update/Minisign.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "support/TempDir.h"
#include "update/VerifiedFile.h"

#ifdef _WIN32
#include "platform/win32/Win32SignatureVerifier.h"
#else
#include "platform/posix/SodiumSignatureVerifier.h"
#include "support/Subprocess.h"
#endif

namespace callvane {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

#ifdef _WIN32
using NativeSignatureVerifier = Win32SignatureVerifier;

// Windows runs no minisign: the same key pairs and signatures of the same content, made by
// minisign when the tests were built (make-minisign-fixtures.sh).
struct KeyPair {
  KeyPair(const std::filesystem::path&, const std::string& name)
      : name(name), pub(std::filesystem::path(MINISIGN_FIXTURES) / (name + ".pub")) {}
  std::string Sign(const std::filesystem::path&, bool legacy, const std::string& trusted = "release") const {
    std::string tag = trusted;
    for (char& c : tag) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    const auto sig =
        std::filesystem::path(MINISIGN_FIXTURES) / (name + (legacy ? "-Ed-" : "-ED-") + tag + ".minisig");
    EXPECT_TRUE(std::filesystem::exists(sig)) << sig.string();
    return ReadFile(sig);
  }
  MinisignPublicKey Key() const {
    auto key = ParseMinisignPublicKey(ReadFile(pub));
    EXPECT_TRUE(key.has_value());
    return key.value_or(MinisignPublicKey{});
  }
  std::string name;
  std::filesystem::path pub;
};
#else
using NativeSignatureVerifier = SodiumSignatureVerifier;
using test::RunProgram;

// A key pair of minisign's, without a password on the secret key.
struct KeyPair {
  KeyPair(const std::filesystem::path& dir, const std::string& name)
      : pub(dir / (name + ".pub")), sec(dir / (name + ".key")) {
    std::string out, err;
    EXPECT_EQ(RunProgram(MINISIGN_BIN, {"-G", "-W", "-p", pub.string(), "-s", sec.string()}, &out, &err), 0)
        << err;
  }
  // Signs the file; legacy is the plain kind, else the prehashed one. The signature file's text.
  std::string Sign(const std::filesystem::path& file, bool legacy,
                   const std::string& trusted = "release") const {
    std::vector<std::string> args{"-S", "-s", sec.string(), "-t", trusted, "-m", file.string()};
    if (legacy) args.insert(args.begin() + 1, "-l");
    std::string out, err;
    EXPECT_EQ(RunProgram(MINISIGN_BIN, args, &out, &err), 0) << err;
    return ReadFile(file.string() + ".minisig");
  }
  MinisignPublicKey Key() const {
    auto key = ParseMinisignPublicKey(ReadFile(pub));
    EXPECT_TRUE(key.has_value());
    return key.value_or(MinisignPublicKey{});
  }
  std::filesystem::path pub, sec;
};
#endif

class MinisignTest : public testing::Test {
 protected:
  MinisignTest() { WriteFile(file, content); }

  SignatureResult Verify(const std::string& data, const std::string& sig,
                         const MinisignPublicKey& key) const {
    return VerifyMinisign(sodium, key, data, sig);
  }

  TempDir dir;
  NativeSignatureVerifier sodium;
  KeyPair publisher{dir.path(), "publisher"};
  KeyPair stranger{dir.path(), "stranger"};
  std::filesystem::path file = dir / "Callvane.zip";
  std::string content = std::string("PK\x03\x04", 4) + std::string(100000, 'z') + "end";
};

TEST_F(MinisignTest, BothKindsOfSignatureAreCheckedAgainstTheFile) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "plain (Ed)" : "prehashed (ED)");
    const std::string sig = publisher.Sign(file, legacy);
    EXPECT_EQ(Verify(content, sig, publisher.Key()), SignatureResult::Good);

    std::string changed = content;
    changed[50000] ^= 1;
    EXPECT_EQ(Verify(changed, sig, publisher.Key()), SignatureResult::Bad);
    EXPECT_EQ(Verify(content + "x", sig, publisher.Key()), SignatureResult::Bad);
    EXPECT_EQ(Verify(content.substr(0, content.size() - 1), sig, publisher.Key()), SignatureResult::Bad);
    EXPECT_EQ(Verify("", sig, publisher.Key()), SignatureResult::Bad);

    // Another publisher's signature, or the right key id over another public key.
    EXPECT_EQ(Verify(content, stranger.Sign(file, legacy), publisher.Key()), SignatureResult::OtherKey);
    MinisignPublicKey forged = stranger.Key();
    forged.key_id = publisher.Key().key_id;
    EXPECT_EQ(Verify(content, sig, forged), SignatureResult::Bad);
  }
}

TEST_F(MinisignTest, ChangedTrustedCommentOrSignatureLineFails) {
  const std::string sig = publisher.Sign(file, false, "timestamp:1 file:Callvane.zip");
  std::string comment = sig;
  comment.replace(comment.find("file:Callvane.zip"), 17, "file:Callvane.exe");
  EXPECT_EQ(Verify(content, comment, publisher.Key()), SignatureResult::Bad);

  // A few bits of the signature itself, near the end of its line.
  std::string line = sig;
  const std::size_t second_line_end = line.find('\n', line.find('\n') + 1);
  char& c = line[second_line_end - 10];
  c = c == 'A' ? 'B' : 'A';
  EXPECT_EQ(Verify(content, line, publisher.Key()), SignatureResult::Bad);

  // Windows line breaks are still the same signature.
  std::string crlf;
  for (char ch : sig) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(Verify(content, crlf, publisher.Key()), SignatureResult::Good);
}

TEST_F(MinisignTest, MissingOrUnreadableSignaturesAreMalformed) {
  const std::string sig = publisher.Sign(file, false);
  const std::size_t first = sig.find('\n');
  for (const std::string& text : {std::string(), std::string("<html><body>404 Not Found</body></html>"),
                                  sig.substr(0, sig.find('\n', first + 1) + 1),  // no trusted part
                                  sig.substr(first + 1),                         // no comment line
                                  sig + "extra line\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Verify(content, text, publisher.Key()), SignatureResult::Malformed);
  }
}

TEST_F(MinisignTest, PublicKeyIsReadFromItsLineOrItsFile) {
  const std::string pub_file = ReadFile(publisher.pub);
  const std::string line = pub_file.substr(pub_file.find('\n') + 1);
  ASSERT_TRUE(ParseMinisignPublicKey(pub_file).has_value());
  const auto key = ParseMinisignPublicKey(line);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->key_id.size(), 8u);
  EXPECT_EQ(key->public_key.size(), 32u);
  EXPECT_EQ(key->public_key, publisher.Key().public_key);

  const std::string base64 = line.substr(0, line.find('\n'));
  for (const std::string& bad :
       {std::string(), std::string("Not Set"), base64.substr(0, base64.size() - 4), base64 + "AAAA",
        std::string("Q").append(base64, 1), base64 + "\n" + base64}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseMinisignPublicKey(bad).has_value());
  }
}

// A downloaded file is kept only when its signature is the publisher's; otherwise it is deleted
// and the user is told why. Without a usable key nothing passes.
TEST_F(MinisignTest, DownloadedFileIsKeptOnlyWhenVerified) {
  const std::string sig = publisher.Sign(file, false);
  const std::string pub_file = ReadFile(publisher.pub);
  const std::string key_line = pub_file.substr(pub_file.find('\n') + 1);
  struct Case {
    std::string name, key, content, signature;
    bool kept;
    std::string said;
  };
  std::string changed = content;
  changed[7] ^= 0x20;
  const Case cases[] = {
      {"good", key_line, content, sig, true, ""},
      {"key file as key", pub_file, content, sig, true, ""},
      {"tampered", key_line, changed, sig, false,
       "could not be verified: Callvane.zip: the signature does not match"},
      {"other key", key_line, content, stranger.Sign(file, false), false, "made with another key"},
      {"no signature", key_line, content, "", false, "the signature is missing or unreadable"},
      {"no key", "", content, sig, false,
       "No update can be installed: the publisher's key (UpdatePublisherKey)"},
      {"bad key", "RWQ", content, sig, false, "is missing or malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(file, c.content);
    const VerifyOutcome outcome = VerifyDownloadedFile(sodium, c.key, file, c.signature);
    EXPECT_EQ(outcome.verified, c.kept);
    EXPECT_EQ(std::filesystem::exists(file), c.kept);
    if (!c.kept) {
      EXPECT_NE(outcome.message.find(c.said), std::string::npos) << outcome.message;
    }
  }
  EXPECT_FALSE(VerifyDownloadedFile(sodium, key_line, dir / "absent.zip", sig).verified);
}

}  // namespace
}  // namespace callvane
