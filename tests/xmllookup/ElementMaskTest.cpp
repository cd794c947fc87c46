#include "xmllookup/ElementMask.h"

#include <gtest/gtest.h>

namespace callvane::test {
namespace {

TEST(MaskElementContents, HidesEveryFormTheContentsTakeInTheText) {
  struct Case {
    const char* text;
    const char* expect;
  };
  const Case kCases[] = {
      {"<Session><Key>abc</Key></Session>", "<Session><Key>#</Key></Session>"},
      // Escaped and character references stay hidden as they stand.
      {"<Key>a&amp;b&#60;c</Key>", "<Key>#</Key>"},
      {"<Key><![CDATA[a</Key>b]]></Key>", "<Key>#</Key>"},
      {"<q:Key xmlns:q=\"urn:x\">abc</q:Key>", "<q:Key xmlns:q=\"urn:x\">#</q:Key>"},
      {"<Key a='>'>abc</Key >", "<Key a='>'>#</Key >"},
      {"<Key>one</Key><x/><Key>two</Key>", "<Key>#</Key><x/><Key>#</Key>"},
      // Other names, empty elements and markup that only looks like the element.
      {"<SessionKey>abc</SessionKey><KeyRing>d</KeyRing>",
       "<SessionKey>abc</SessionKey><KeyRing>d</KeyRing>"},
      {"<Key/><Key></Key>", "<Key/><Key></Key>"},
      {"<!-- <Key>x</Key> --><![CDATA[<Key>y</Key>]]><?p <Key>z</Key>?>",
       "<!-- <Key>x</Key> --><![CDATA[<Key>y</Key>]]><?p <Key>z</Key>?>"},
      // Text that is not well-formed: to the next tag, or to the end.
      {"<Key>abc<Callsign>", "<Key>#<Callsign>"},
      {"<Session><Key>abc", "<Session><Key>#"},
      {"<Key attr=\"never closed", "<Key attr=\"never closed"},
      {"no markup at all", "no markup at all"},
  };
  for (const Case& c : kCases) EXPECT_EQ(MaskElementContents(c.text, "Key", "#"), c.expect) << c.text;
}

}  // namespace
}  // namespace callvane::test
