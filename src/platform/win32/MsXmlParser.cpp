/*
 * Loads XML through MSXML and finds the text of elements by local name. The document object is
 * created and configured in its constructor, loadXml() fills it, and selectText() answers only
 * while loaded_ is set. Nesting depth is checked twice, on the raw bytes before parsing where the
 * encoding allows it and on the finished tree afterwards. Small owner classes release the COM
 * pointers and strings on every return path.
 */
#include "platform/win32/MsXmlParser.h"

#include <windows.h>

#include <msxml2.h>
#include <oleauto.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32/WideText.h"

namespace callvane {
namespace {

// {2933BF95-7B36-11D2-B20E-00C04F983E60}: not in MinGW's import libraries.
constexpr GUID kIXMLDOMDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// Owns one COM reference and releases it at the end of its scope. Copying is off because two
// owners would release the same reference twice.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  // For calls that return an already counted pointer: the old one is released first, and the new
  // one is taken over without another AddRef.
  T** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Owns one BSTR, which must be freed with SysFreeString; that call accepts null, so an empty Bstr
// needs no special case.
class Bstr {
 public:
  explicit Bstr(const std::wstring& text)
      : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr() = default;
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }
  BSTR* put() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  std::string utf8() const {
    // The length comes from the BSTR's own prefix, so a zero character inside does not cut the
    // text short.
    return b_ == nullptr ? std::string() : WideToUtf8(std::wstring_view(b_, SysStringLen(b_)));
  }

 private:
  BSTR b_ = nullptr;
};

// Takes over value: whatever it holds, such as the string made by TextVariant, is freed here, and
// the caller must not clear it again.
void SetProperty(IXMLDOMDocument2* doc, const wchar_t* name, VARIANT value) {
  Bstr property(name);
  doc->setProperty(property.get(), value);  // an older MSXML without the property is fine
  VariantClear(&value);
}

VARIANT TextVariant(const wchar_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

VARIANT IntVariant(int value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT BoolVariant(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so a plain bool must not be stored here.
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// An element name is only letters, digits and a few marks; anything else could change the query.
bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-' || c == '.'))
      return false;
  return true;
}

// Whether the markup nests elements deeper than limit, read from the bytes before any parser
// sees them (an ASCII-compatible encoding; other documents are measured after parsing).
bool MarkupDeeperThan(std::string_view text, int limit) {
  // Gives the position just after the end mark, or the end of the text when the mark is missing,
  // which also ends the scan.
  auto skip_past = [&](std::size_t from, std::string_view end) {
    const std::size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
  };
  int depth = 0;
  for (std::size_t i = text.find('<'); i < text.size(); i = text.find('<', i)) {
    const std::string_view rest = text.substr(i);
    if (rest.substr(0, 4) == "<!--") {
      i = skip_past(i + 4, "-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      i = skip_past(i + 9, "]]>");
    } else if (rest.substr(0, 2) == "<?") {
      i = skip_past(i + 2, "?>");
    } else if (rest.substr(0, 2) == "</") {
      --depth;
      i = skip_past(i + 2, ">");
    } else {
      // A start tag (or a declaration): to its '>', quoted values passed over.
      char quote = 0;
      std::size_t j = i + 1;
      // A '>' inside quotes does not end the tag: in <a t="x>y"> only the second one does.
      for (; j < text.size(); ++j) {
        const char c = text[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      const bool self_closed = j < text.size() && text[j - 1] == '/';
      // Declarations such as <!DOCTYPE are passed over without counting as a level.
      if (rest.size() > 1 && rest[1] != '!') {
        // An element closed in its own tag is measured but opens no level. With limit 1,
        // <a><b/></a> is too deep: a raises depth to 1, and b would be at 2.
        if (depth + 1 > limit) return true;
        if (!self_closed) ++depth;
      }
      i = j + 1;
    }
  }
  return false;
}

bool AsciiCompatible(std::string_view text) {
  // UTF-16 and UTF-32 put a zero byte next to the first '<' or start with their mark.
  if (text.size() >= 2 &&
      ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF')))
    return false;
  // One zero byte anywhere is enough to leave the measuring to NestedDeeperThan().
  return text.find('\0') == std::string_view::npos;
}

bool IsElement(IXMLDOMNode* node) {
  DOMNodeType type = NODE_INVALID;
  return SUCCEEDED(node->get_nodeType(&type)) && type == NODE_ELEMENT;
}

// Whether elements nest deeper than limit, walked without recursion (MSXML may not enforce
// its own MaxElementDepth: Wine's ignores it).
bool NestedDeeperThan(IXMLDOMDocument2* doc, int limit) {
  // Walks the tree depth first. node holds one counted reference, released before each step to
  // another node and before each return. With limit 2, <a><b><c/></b></a> is found at c, where
  // depth is 3.
  ComPtr<IXMLDOMElement> root;
  if (doc->get_documentElement(root.put()) != S_OK || !root) return false;
  IXMLDOMNode* node = root.get();
  // root releases its own reference at the end, so the one the loop releases by hand has to be
  // added.
  node->AddRef();
  int depth = 1;
  for (;;) {
    const bool element = IsElement(node);
    // Only elements count: text inside an element at the limit sits one level lower and is
    // allowed.
    if (element && depth > limit) {
      node->Release();
      return true;
    }
    IXMLDOMNode* next = nullptr;
    if (element && node->get_firstChild(&next) == S_OK && next != nullptr) {
      node->Release();
      node = next;
      ++depth;
      continue;
    }
    // Up until a node with a next sibling.
    for (;;) {
      next = nullptr;
      if (node->get_nextSibling(&next) == S_OK && next != nullptr) {
        node->Release();
        node = next;
        break;
      }
      IXMLDOMNode* parent = nullptr;
      // Depth reaches 0 when the top level has no further sibling, which means the whole tree was
      // seen.
      if (--depth == 0 || node->get_parentNode(&parent) != S_OK || parent == nullptr) {
        node->Release();
        return false;
      }
      node->Release();
      node = parent;
    }
  }
}

class MsXmlDocument : public XmlDocument {
 public:
  // A failure here leaves doc_ empty and is reported only by the next loadXml().
  MsXmlDocument() {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid))) return;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIXMLDOMDocument2,
                                reinterpret_cast<void**>(doc_.put()))))
      return;
    // With async off, load() returns only once the document is parsed.
    doc_->put_async(VARIANT_FALSE);
    doc_->put_validateOnParse(VARIANT_FALSE);
    doc_->put_resolveExternals(VARIANT_FALSE);
    doc_->put_preserveWhiteSpace(VARIANT_TRUE);
    SetProperty(doc_.get(), L"ProhibitDTD", BoolVariant(true));
    // MSXML 3 uses an older pattern language by default, which does not know the local-name() that
    // selectText() relies on.
    SetProperty(doc_.get(), L"SelectionLanguage", TextVariant(L"XPath"));
    SetProperty(doc_.get(), L"MaxElementDepth", IntVariant(XmlParser::kMaxDepth));
  }

  bool loadXml(std::string_view text) override {
    // Cleared first, so that after a failed load selectText() does not answer from an earlier
    // document.
    loaded_ = false;
    error_.clear();
    if (!doc_) {
      error_ = "MSXML 3 is not available";
      return false;
    }
    // Done before load(), so a deeply nested document in such an encoding never reaches MSXML.
    if (AsciiCompatible(text) && MarkupDeeperThan(text, XmlParser::kMaxDepth)) {
      error_ = tooDeep();
      return false;
    }
    // The raw bytes as a byte array: MSXML reads the encoding from the document itself.
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(text.size()));
    if (bytes == nullptr) {
      error_ = "Out of memory";
      return false;
    }
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(bytes, &data))) {
      if (!text.empty()) std::memcpy(data, text.data(), text.size());
      SafeArrayUnaccessData(bytes);
    }
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_ARRAY | VT_UI1;
    source.parray = bytes;
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = doc_->load(source, &ok);
    // The variant owns the byte array by now, so clearing it frees the array as well.
    VariantClear(&source);
    // load() can return S_FALSE, which SUCCEEDED accepts, so the flag has to be checked too.
    if (SUCCEEDED(hr) && ok == VARIANT_TRUE) {
      if (NestedDeeperThan(doc_.get(), XmlParser::kMaxDepth)) {
        error_ = tooDeep();
        // loaded_ is still false here, so the parsed but refused tree cannot be queried.
        return false;
      }
      loaded_ = true;
      return true;
    }
    error_ = describeError();
    return false;
  }

  std::string parseError() const override { return error_; }

  std::optional<std::string> selectText(std::string_view element_name) const override {
    // The name goes between quotes in the query below; IsPlainName() lets no quote through.
    if (!loaded_ || !IsPlainName(element_name)) return std::nullopt;
    const std::wstring query = L"//*[local-name()='" + Utf8ToWide(element_name) + L"']";
    Bstr xpath(query);
    ComPtr<IXMLDOMNode> node;
    // The first match in document order is used. No match gives S_FALSE and so nothing, while an
    // element without text gives an empty string.
    if (doc_->selectSingleNode(xpath.get(), node.put()) != S_OK || !node) return std::nullopt;
    // The text below it without the text nodes that are only blanks, as the pugixml adapter
    // reads it ("<Message>  </Message>" is empty).
    ComPtr<IXMLDOMNodeList> parts;
    Bstr part_query(L".//text()");
    if (FAILED(node->selectNodes(part_query.get(), parts.put())) || !parts) return std::nullopt;
    long count = 0;
    parts->get_length(&count);
    std::string text;
    for (long i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> part;
      Bstr value;
      if (parts->get_item(i, part.put()) != S_OK || !part || FAILED(part->get_text(value.put()))) continue;
      const std::string piece = value.utf8();
      // Pieces are joined untrimmed: <a>x<b> </b>y</a> gives "xy", but " x " keeps its blanks.
      if (piece.find_first_not_of(" \t\r\n") != std::string::npos) text += piece;
    }
    return text;
  }

 private:
  static std::string tooDeep() {
    return "Elements nested deeper than " + std::to_string(XmlParser::kMaxDepth) + " levels";
  }

  std::string describeError() const {
    ComPtr<IXMLDOMParseError> error;
    if (FAILED(doc_->get_parseError(error.put())) || !error) return "The document could not be read";
    Bstr reason;
    error->get_reason(reason.put());
    long line = 0;
    long column = 0;
    error->get_line(&line);
    error->get_linepos(&column);
    std::string text = reason.utf8();
    // The reason may end in a line break, which would split the message before the position is
    // added.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
    if (text.empty()) text = "The document is not well-formed";
    return text + " at line " + std::to_string(line) + ", column " + std::to_string(column);
  }

  ComPtr<IXMLDOMDocument2> doc_;
  bool loaded_ = false;
  std::string error_;
};

}  // namespace

std::unique_ptr<XmlDocument> MsXmlParser::createDocument() const {
  return std::make_unique<MsXmlDocument>();
}

}  // namespace callvane
