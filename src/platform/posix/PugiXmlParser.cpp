#include "platform/posix/PugiXmlParser.h"

#include <cstring>
#include <pugixml.hpp>
#include <string>

namespace callvane {
namespace {

std::string_view LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}

// The text of an element: every text and CDATA node below it, in document order.
void AppendText(const pugi::xml_node& node, std::string& out) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      out += child.value();
    else if (child.type() == pugi::node_element)
      AppendText(child, out);
  }
}

class PugiXmlDocument : public XmlDocument {
 public:
  bool loadXml(std::string_view text) override {
    error_.clear();
    const pugi::xml_parse_result result =
        doc_.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (result) return true;
    error_ = std::string(result.description()) + " at offset " + std::to_string(result.offset);
    doc_.reset();
    return false;
  }

  std::string parseError() const override { return error_; }

  std::optional<std::string> selectText(std::string_view element_name) const override {
    const pugi::xml_node found = doc_.find_node([&](const pugi::xml_node& node) {
      return node.type() == pugi::node_element && LocalName(node.name()) == element_name;
    });
    if (!found) return std::nullopt;
    std::string text;
    AppendText(found, text);
    return text;
  }

 private:
  pugi::xml_document doc_;
  std::string error_;
};

}  // namespace

std::unique_ptr<XmlDocument> PugiXmlParser::createDocument() const {
  return std::make_unique<PugiXmlDocument>();
}

}  // namespace callvane
