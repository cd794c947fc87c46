#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/posix/PugiXmlParser.h"
#include "platform/posix/SodiumDataProtector.h"
#include "support/TempDir.h"

namespace callvane::test {
namespace {

std::optional<std::string> Select(const std::string& xml, const char* name) {
  auto doc = PugiXmlParser().createDocument();
  EXPECT_TRUE(doc->loadXml(xml)) << doc->parseError();
  return doc->selectText(name);
}

TEST(PugiXmlParser, FindsTheFirstElementOfALocalNameAnywhere) {
  struct Case {
    const char* xml;
    const char* name;
    std::optional<std::string> expect;
  };
  const Case kCases[] = {
      {R"(<QRZDatabase xmlns="http://xmldata.qrz.com"><Session><Key>abc</Key></Session></QRZDatabase>)",
       "Key", "abc"},
      {R"(<q:QRZDatabase xmlns:q="urn:x"><q:Callsign><q:call>ZZ9ZZZ</q:call></q:Callsign></q:QRZDatabase>)",
       "call", "ZZ9ZZZ"},
      {"<QRZDatabase><a><name>first</name></a><name>second</name></QRZDatabase>", "name", "first"},
      {"<QRZDatabase><bio>one <b>two</b><![CDATA[ <three>]]></bio></QRZDatabase>", "bio", "one two <three>"},
      {"<QRZDatabase><addr1/></QRZDatabase>", "addr1", ""},
      {"<QRZDatabase><addr1>x</addr1></QRZDatabase>", "addr2", std::nullopt},
      {"<QRZDatabase><Key>x</Key></QRZDatabase>", "key", std::nullopt},  // names are case-sensitive
      {"<QRZDatabase><fname>Jos&#233; &amp; Ann</fname></QRZDatabase>", "fname", "Jos\xC3\xA9 & Ann"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Select(c.xml, c.name), c.expect) << c.xml;
}

// One document object serves reply after reply: each load answers from its own text alone.
TEST(PugiXmlParser, AReloadedDocumentAnswersFromTheNewTextOnly) {
  auto doc = PugiXmlParser().createDocument();
  ASSERT_TRUE(doc->loadXml("<QRZDatabase><call>ZZ1A</call><fname>Ann</fname></QRZDatabase>"));
  ASSERT_TRUE(doc->loadXml("<QRZDatabase><call>ZZ2B</call></QRZDatabase>"));
  EXPECT_EQ(doc->selectText("call"), "ZZ2B");
  EXPECT_FALSE(doc->selectText("fname").has_value());
  EXPECT_FALSE(doc->loadXml("<QRZDatabase><call>ZZ3C</QRZDatabase>"));
  EXPECT_FALSE(doc->selectText("call").has_value());
}

TEST(PugiXmlParser, ReadsADeclaredLatin1Reply) {
  EXPECT_EQ(
      Select(
          "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><QRZDatabase><name>M\xFCller</name></QRZDatabase>",
          "name"),
      "M\xC3\xBCller");
}

TEST(PugiXmlParser, DescribesAParseErrorAndSelectsNothing) {
  auto doc = PugiXmlParser().createDocument();
  EXPECT_FALSE(doc->loadXml("<QRZDatabase><Key>abc</Session>"));
  EXPECT_NE(doc->parseError().find("offset"), std::string::npos) << doc->parseError();
  EXPECT_FALSE(doc->selectText("Key").has_value());
  EXPECT_FALSE(doc->loadXml("<html>not closed"));
  EXPECT_FALSE(doc->parseError().empty());
}

std::string Nested(std::size_t depth, const std::string& inner) {
  std::string xml;
  for (std::size_t i = 0; i < depth; ++i) xml += "<a>" + std::to_string(i % 10);
  xml += inner;
  for (std::size_t i = 0; i < depth; ++i) xml += "</a>";
  return xml;
}

// Deep nesting is refused whole, whatever the depth, and never costs the stack a frame per
// level; up to the bound the text of every level is gathered in document order.
TEST(PugiXmlParser, RefusesNestingPastItsBound) {
  const std::size_t bound = PugiXmlParser::kMaxDepth;
  struct Case {
    std::size_t depth;
    bool accepted;
  };
  for (const Case& c :
       {Case{bound, true}, Case{bound + 1, false}, Case{60000, false}, Case{1000000, false}}) {
    auto doc = PugiXmlParser().createDocument();
    const std::string xml = "<QRZDatabase><Key>k" + Nested(c.depth - 2, "!") + "</Key></QRZDatabase>";
    ASSERT_EQ(doc->loadXml(xml), c.accepted) << c.depth;
    if (c.accepted) {
      std::string expect = "k";
      for (std::size_t i = 0; i < c.depth - 2; ++i) expect += std::to_string(i % 10);
      EXPECT_EQ(doc->selectText("Key"), expect + "!");
    } else {
      EXPECT_NE(doc->parseError().find("nested deeper than"), std::string::npos) << doc->parseError();
      EXPECT_FALSE(doc->selectText("Key").has_value());
    }
  }
}

TEST(SodiumDataProtector, RoundTripsWithAPrivateKeyFile) {
  TempDir dir;
  const auto folder = dir / "config" / "callvane";
  SodiumDataProtector protector(folder);
  for (const std::string& plain : {std::string(), std::string("pw"), std::string(1000, 'x')}) {
    const auto blob = protector.protect(plain);
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->find(plain.empty() ? std::string("\x01\x02") : plain), std::string::npos);
    EXPECT_EQ(protector.unprotect(*blob), plain);
  }
  struct stat st {};
  ASSERT_EQ(::stat(protector.keyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Two nonces: the same secret never seals to the same blob.
  EXPECT_NE(protector.protect("same"), protector.protect("same"));
}

TEST(SodiumDataProtector, AnotherRunOfTheSameUserOpensTheBlob) {
  TempDir dir;
  const auto blob = SodiumDataProtector(dir.path()).protect("secret");
  ASSERT_TRUE(blob);
  EXPECT_EQ(SodiumDataProtector(dir.path()).unprotect(*blob), "secret");
}

TEST(SodiumDataProtector, RefusesChangedForeignAndShortBlobs) {
  TempDir a, b;
  SodiumDataProtector protector(a.path());
  auto blob = *protector.protect("secret");
  EXPECT_FALSE(SodiumDataProtector(b.path()).unprotect(blob).has_value());
  std::string changed = blob;
  changed.back() = static_cast<char>(changed.back() ^ 1);
  EXPECT_FALSE(protector.unprotect(changed).has_value());
  EXPECT_FALSE(protector.unprotect(blob.substr(0, 10)).has_value());
  EXPECT_FALSE(protector.unprotect("").has_value());
}

TEST(SodiumDataProtector, ABrokenKeyFileIsNotUsed) {
  TempDir dir;
  WriteFile(dir / "secret.key", "short");
  SodiumDataProtector protector(dir.path());
  EXPECT_FALSE(protector.protect("pw").has_value());
}

}  // namespace
}  // namespace callvane::test
