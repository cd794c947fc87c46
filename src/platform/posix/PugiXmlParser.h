#pragma once

#include <memory>

#include "platform/XmlDocument.h"

namespace callvane {

// XmlDocument over pugixml. Element names are compared by their local part, so a prefix or a
// default namespace in the reply changes nothing.
class PugiXmlParser : public XmlParser {
 public:
  std::unique_ptr<XmlDocument> createDocument() const override;
};

}  // namespace callvane
