#pragma once

// The XML parser the platform's program uses, for tests of the core over real XML.
#ifdef _WIN32
#include "platform/win32/MsXmlParser.h"
#include "win32/ComApartment.h"

namespace callvane::test {

// MSXML, with the thread in a COM apartment while the parser lives.
class NativeXmlParser : public MsXmlParser {
 private:
  ComApartment com_;
};

}  // namespace callvane::test
#else
#include "platform/posix/PugiXmlParser.h"

namespace callvane::test {

using NativeXmlParser = PugiXmlParser;

}  // namespace callvane::test
#endif
