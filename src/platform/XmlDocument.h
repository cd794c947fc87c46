#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace callvane {

// A parsed XML document (the DOM document of the program's replies). Namespaces are ignored.
class XmlDocument {
 public:
  virtual ~XmlDocument() = default;
  // False when the text is not well-formed; parseError() then describes why.
  virtual bool loadXml(std::string_view text) = 0;
  virtual std::string parseError() const = 0;
  // The text of the first element of that local name anywhere below the root ("//name"),
  // or nothing when there is no such element.
  virtual std::optional<std::string> selectText(std::string_view element_name) const = 0;
};

class XmlParser {
 public:
  // The service's replies are a few elements deep; every adapter refuses a document nested
  // deeper than this as not well-formed.
  static constexpr int kMaxDepth = 256;

  virtual ~XmlParser() = default;
  virtual std::unique_ptr<XmlDocument> createDocument() const = 0;
};

}  // namespace callvane
