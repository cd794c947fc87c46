#include "platform/posix/PugiXmlParser.h"

#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <unordered_map>

namespace callvane {
namespace {

std::string_view LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}

// The first element of each local name, in document order (a reply is asked for a few dozen
// names: one walk instead of one per name).
using FirstElements = std::unordered_map<std::string_view, pugi::xml_node>;

// Stops at the first element past the bound (the root element is at depth 0); indexes the
// elements on the way.
class DepthCheck : public pugi::xml_tree_walker {
 public:
  explicit DepthCheck(FirstElements& first) : first_(first) {}
  bool for_each(pugi::xml_node& node) override {
    if (node.type() != pugi::node_element) return true;
    if (depth() >= PugiXmlParser::kMaxDepth) {
      too_deep = true;
      return false;
    }
    first_.try_emplace(LocalName(node.name()), node);
    return true;
  }
  bool too_deep = false;

 private:
  FirstElements& first_;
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
    first_.clear();
    const pugi::xml_parse_result result =
        doc_.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (!result) {
      error_ = std::string(result.description()) + " at offset " + std::to_string(result.offset);
      doc_.reset();
      return false;
    }
    DepthCheck check(first_);
    doc_.traverse(check);
    if (check.too_deep) {
      error_ = "Elements nested deeper than " + std::to_string(PugiXmlParser::kMaxDepth) + " levels";
      first_.clear();
      doc_.reset();
      return false;
    }
    return true;
  }

  std::string parseError() const override { return error_; }

  std::optional<std::string> selectText(std::string_view element_name) const override {
    const auto found = first_.find(element_name);
    if (found == first_.end()) return std::nullopt;
    TextGatherer gather;
    pugi::xml_node node = found->second;
    node.traverse(gather);
    return std::move(gather.text);
  }

 private:
  pugi::xml_document doc_;
  std::string error_;
  FirstElements first_;
};

}  // namespace

std::unique_ptr<XmlDocument> PugiXmlParser::createDocument() const {
  return std::make_unique<PugiXmlDocument>();
}

}  // namespace callvane
