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

// Stops at the first element past the bound (the root element is at depth 0).
class DepthCheck : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& node) override {
    if (node.type() == pugi::node_element && depth() >= PugiXmlParser::kMaxDepth) too_deep = true;
    return !too_deep;
  }
  bool too_deep = false;
};

// The text of an element: every text and CDATA node below it, in document order.
class TextGatherer : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& node) override {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) text += node.value();
    return true;
  }
  std::string text;
};

class PugiXmlDocument : public XmlDocument {
 public:
  bool loadXml(std::string_view text) override {
    error_.clear();
    const pugi::xml_parse_result result =
        doc_.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (!result) {
      error_ = std::string(result.description()) + " at offset " + std::to_string(result.offset);
      doc_.reset();
      return false;
    }
    DepthCheck check;
    doc_.traverse(check);
    if (check.too_deep) {
      error_ = "Elements nested deeper than " + std::to_string(PugiXmlParser::kMaxDepth) + " levels";
      doc_.reset();
      return false;
    }
    return true;
  }

  std::string parseError() const override { return error_; }

  std::optional<std::string> selectText(std::string_view element_name) const override {
    pugi::xml_node found = doc_.find_node([&](const pugi::xml_node& node) {
      return node.type() == pugi::node_element && LocalName(node.name()) == element_name;
    });
    if (!found) return std::nullopt;
    TextGatherer gather;
    found.traverse(gather);
    return std::move(gather.text);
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
