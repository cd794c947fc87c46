/*
 * Checks how secrets are turned into text for the settings file and read back. A protected secret
 * is a sealed blob written as Base64, and the older form is the text with each character shifted
 * by a fixed amount. The reader has to tell the two apart, so the Base64 tests cover both the
 * round trip and the strict refusals that this rests on.
 */
#include "app/StoredSecret.h"

#include <gtest/gtest.h>

#include "support/Fakes.h"

namespace callvane::test {
namespace {

// RFC 4648 test vectors, both ways.
TEST(Base64, RfcVectorsRoundTrip) {
  // Lengths 0 to 6 cover each padding case: one byte left over ends in "==", two in "=", none
  // without padding.
  const std::pair<const char*, const char*> kVectors[] = {{"", ""},
                                                          {"f", "Zg=="},
                                                          {"fo", "Zm8="},
                                                          {"foo", "Zm9v"},
                                                          {"foob", "Zm9vYg=="},
                                                          {"fooba", "Zm9vYmE="},
                                                          {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : kVectors) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    EXPECT_EQ(Base64Decode(encoded), std::string(plain));
  }
  // The length is given because the first byte is zero, which would otherwise end the string at
  // once.
  const std::string binary("\x00\xff\x10\x80", 4);
  EXPECT_EQ(Base64Decode(Base64Encode(binary)), binary);
}

// Wrong or missing padding, blanks, line breaks, a foreign character and data after the padding
// are each refused, not skipped over.
TEST(Base64, RefusesWhatIsNotBase64) {
  for (const char* text : {"Zg=", "Zg", "Z===", "Zm9v YmFy", "Zm9v\nYmFy", "Zg==Zg==", "Zm9*", "=Zm9"})
    EXPECT_FALSE(Base64Decode(text).has_value()) << text;
}

// One stored text has two expected readings, since a password in the older form is shifted back
// while a session key that is not sealed is taken as it stands.
struct RevealCase {
  const char* name;
  std::string stored;
  std::string password;
  std::string key;
};

TEST(StoredSecret, ReadsEveryStoredForm) {
  FakeDataProtector protector;
  const std::string sealed = *ProtectSecret(protector, "pa ss;word");
  // "ABCD" is valid Base64 but not a blob of ours: a password in the older form.
  const std::string base64_lookalike = ShiftToOlderForm(ShiftFromOlderForm("ABCD"));
  const RevealCase kCases[] = {
      {"protected", sealed, "pa ss;word", "pa ss;word"},
      {"older form", ShiftToOlderForm("hunter2"), "hunter2", ShiftToOlderForm("hunter2")},
      {"older form that looks like Base64", base64_lookalike, ShiftFromOlderForm("ABCD"), "ABCD"},
      {"not set", "Not Set", "Not Set", "Not Set"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RevealStoredPassword(protector, c.stored), c.password) << c.name;
    EXPECT_EQ(RevealStoredSessionKey(protector, c.stored), c.key) << c.name;
  }
}

TEST(StoredSecret, OlderFormShiftsEveryCharacterByOneAmount) {
  const std::string stored = ShiftToOlderForm("abc");
  ASSERT_EQ(stored.size(), 3u);
  // For "abc" the last character must be 'c' plus the shift, so position plays no part.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(stored[i], 'a' + i + kOlderFormShift);
  EXPECT_EQ(ShiftFromOlderForm(stored), "abc");
}

TEST(StoredSecret, ProtectedFormIsBase64OfTheBlob) {
  FakeDataProtector protector;
  const auto stored = ProtectSecret(protector, "key123");
  ASSERT_TRUE(stored);
  // Sealing the same text a second time must give the same blob for this comparison, which the
  // fake protector provides.
  EXPECT_EQ(Base64Decode(*stored), *protector.protect("key123"));
  EXPECT_EQ(stored->find("key123"), std::string::npos);
}

}  // namespace
}  // namespace callvane::test
