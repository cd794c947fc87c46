#pragma once

#include "platform/XmlDocument.h"

namespace callvane {

// MSXML 3 (DOMDocument 3.0) through COM, the XML parser every Windows has. The thread must
// have entered COM (CoInitializeEx) before the first document is made. The bytes are handed
// over as they arrived, so the document's own encoding declaration decides how they read.
// DTDs and outside entities are neither fetched nor resolved.
class MsXmlParser : public XmlParser {
 public:
  std::unique_ptr<XmlDocument> createDocument() const override;
};

}  // namespace callvane
