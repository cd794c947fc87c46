#include "platform/headless/GumboWebBrowser.h"

#include <curl/curl.h>
#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "platform/CodePage.h"
#include "platform/EventLoop.h"
#include "platform/headless/WebSession.h"

namespace callvane {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsVoid(std::string_view tag) {
  return IsOneOf(tag, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img",
                       "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose text is serialised without escaping.
bool IsRawText(std::string_view tag) {
  return IsOneOf(tag, {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext", "noscript"});
}

// Elements closed by the parser on its own, which do not deepen the tree.
bool ClosesItself(std::string_view tag) {
  return IsOneOf(
      tag, {"p",  "li",  "dt",    "dd",    "tr",    "td",       "th",      "option", "optgroup", "rb",  "rp",
            "rt", "rtc", "tbody", "thead", "tfoot", "colgroup", "caption", "html",   "head",     "body"});
}

std::size_t FindNoCase(const std::string& text, std::string_view what, std::size_t from) {
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                        what.begin(), what.end(), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                        });
  return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

// The markup up to where its element nesting would pass the limit. A rough scan of tags, enough
// to keep hostile pages from making the parse take minutes; ordinary pages are never cut.
std::string LimitNesting(const std::string& html, int limit) {
  int depth = 0;
  std::size_t i = 0;
  const std::size_t n = html.size();
  while (i < n) {
    if (html[i] != '<') {
      ++i;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", i + 4);
      if (end == std::string::npos) break;
      i = end + 3;
      continue;
    }
    const bool closing = i + 1 < n && html[i + 1] == '/';
    std::size_t j = i + 1 + (closing ? 1 : 0);
    const std::size_t name_start = j;
    while (j < n && std::isalnum(static_cast<unsigned char>(html[j]))) ++j;
    if (j == name_start) {
      ++i;
      continue;
    }
    const std::string name = Lower(std::string_view(html).substr(name_start, j - name_start));
    const std::size_t close = html.find('>', j);
    if (close == std::string::npos) break;
    const bool counted = !IsVoid(name) && !ClosesItself(name);
    if (closing) {
      if (counted && depth > 0) --depth;
    } else if (counted && ++depth > limit) {
      return html.substr(0, i);
    }
    i = close + 1;
    if (!closing && (IsRawText(name) || name == "textarea" || name == "title")) {
      const std::size_t end = FindNoCase(html, "</" + name, i);
      if (end == std::string::npos) break;
      i = end;
    }
  }
  return html;
}

std::string TagName(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return Lower(std::string_view(piece.data, piece.length));
}

void Escape(std::string& out, std::string_view text, bool attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += "&nbsp;";
      ++i;
    } else if (attribute && c == '"') {
      out += "&quot;";
    } else if (!attribute && c == '<') {
      out += "&lt;";
    } else if (!attribute && c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
}

const GumboVector* Children(const GumboNode* node) {
  if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) return &node->v.element.children;
  if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
  return nullptr;
}

// The children of node as innerHTML gives them. Iterative: hostile pages nest deeply.
std::string InnerHtml(const GumboNode* node) {
  std::string out;
  struct Frame {
    const GumboNode* node;
    unsigned next;
  };
  std::vector<Frame> stack{{node, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboVector* kids = Children(top.node);
    if (kids == nullptr || top.next >= kids->length) {
      if (stack.size() > 1) out += "</" + TagName(top.node->v.element) + ">";
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(kids->data[top.next++]);
    switch (child->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& e = child->v.element;
        const std::string tag = TagName(e);
        out += "<" + tag;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
          const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
          out += " ";
          out += a->name;
          out += "=\"";
          Escape(out, a->value, true);
          out += "\"";
        }
        out += ">";
        if (!IsVoid(tag)) stack.push_back({child, 0});
        break;
      }
      case GUMBO_NODE_COMMENT:
        out += "<!--";
        out += child->v.text.text;
        out += "-->";
        break;
      default: {
        const bool raw = top.node->type == GUMBO_NODE_ELEMENT && IsRawText(TagName(top.node->v.element));
        if (raw)
          out += child->v.text.text;
        else
          Escape(out, child->v.text.text, false);
        break;
      }
    }
  }
  return out;
}

// Every element under node in document order. Iterative, as above.
template <typename F>
void ForEachElement(GumboNode* node, F&& f) {
  std::vector<GumboNode*> stack{node};
  while (!stack.empty()) {
    GumboNode* n = stack.back();
    stack.pop_back();
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
      if (!f(n)) return;
    }
    if (const GumboVector* kids = Children(n))
      for (unsigned i = kids->length; i > 0; --i) stack.push_back(static_cast<GumboNode*>(kids->data[i - 1]));
  }
}

const char* Attribute(const GumboNode* node, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
  return a == nullptr ? nullptr : a->value;
}

std::string TextContent(GumboNode* node) {
  std::string out;
  std::vector<GumboNode*> stack{node};
  while (!stack.empty()) {
    GumboNode* n = stack.back();
    stack.pop_back();
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA)
      out += n->v.text.text;
    if (const GumboVector* kids = Children(n))
      for (unsigned i = kids->length; i > 0; --i) stack.push_back(static_cast<GumboNode*>(kids->data[i - 1]));
  }
  return out;
}

// application/x-www-form-urlencoded, as a browser sends a form.
std::string FormEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// ref against base, as a link on the page at base points; "" when it cannot be resolved.
std::string Resolve(const std::string& base, const std::string& ref) {
  CURLU* u = curl_url();
  if (u == nullptr) return {};
  std::string out;
  if (!base.empty() && base != "about:blank") curl_url_set(u, CURLUPART_URL, base.c_str(), 0);
  if (curl_url_set(u, CURLUPART_URL, ref.c_str(), 0) == CURLUE_OK) {
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && full != nullptr) {
      out = full;
      curl_free(full);
    }
  }
  curl_url_cleanup(u);
  return out;
}

bool IsWebAddress(const std::string& url) {
  const std::string l = Lower(url.substr(0, 8));
  return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

}  // namespace

struct GumboWebBrowser::Document {
  explicit Document(std::string text) : html(std::move(text)) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 100;
    output = gumbo_parse_with_options(&options, html.data(), html.size());
    ForEachElement(output->root, [&](GumboNode* n) {
      if (n->v.element.tag == GUMBO_TAG_BODY) {
        body = n;
        return false;
      }
      return true;
    });
    body_html = body == nullptr ? std::string{} : InnerHtml(body);
  }
  ~Document() { gumbo_destroy_output(&kGumboDefaultOptions, output); }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  std::string html;
  GumboOutput* output = nullptr;
  GumboNode* body = nullptr;
  std::string body_html;
  // Values set by the program, by element.
  std::map<const GumboNode*, std::string> values;
};

GumboWebBrowser::GumboWebBrowser(EventLoop& loop, WebSession& session) : loop_(loop), session_(session) {}

GumboWebBrowser::~GumboWebBrowser() = default;

std::string GumboWebBrowser::BodyInnerHtml(const std::string& html) {
  return Document(LimitNesting(html, kMaxNesting)).body_html;
}

void GumboWebBrowser::navigate(const std::string& address) {
  start(Load{"GET", address, {}}, true);
}

void GumboWebBrowser::start(Load load, bool record_history) {
  if (record_history) {
    if (!history_.empty()) history_.resize(history_pos_ + 1);
    history_.push_back(load.url);
    history_pos_ = history_.size() - 1;
  }
  const std::uint64_t generation = ++generation_;
  loop_.post([this, alive = std::weak_ptr<bool>(alive_), generation, load = std::move(load)] {
    if (alive.expired() || generation != generation_) return;
    perform(load);
  });
}

void GumboWebBrowser::perform(const Load& load) {
  std::string html;
  std::string location = load.url;
  if (load.url == "about:blank") {
    // An empty page.
  } else if (IsWebAddress(load.url)) {
    WebResponse r = session_.request(load.method, load.url, load.body,
                                     load.method == "POST" ? "application/x-www-form-urlencoded" : "");
    // A failed load shows an empty page, as a browser's error page holds none of the site's text.
    if (r.error.empty()) {
      html = std::move(r.body);
      const std::string type = Lower(r.content_type);
      if (type.find("iso-8859-1") != std::string::npos || type.find("windows-1252") != std::string::npos)
        html = AnsiToUtf8(html);
    }
    if (!r.effective_url.empty()) location = r.effective_url;
  } else {
    // A local file, by path or file: address.
    const std::string path = load.url.rfind("file://", 0) == 0 ? load.url.substr(7) : load.url;
    std::ifstream in(path, std::ios::binary);
    html.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  document_ = std::make_unique<Document>(LimitNesting(html, kMaxNesting));
  location_ = location;
  if (onDocumentComplete) onDocumentComplete(location_);
}

bool GumboWebBrowser::goBack() {
  if (history_.empty() || history_pos_ == 0) return false;
  --history_pos_;
  start(Load{"GET", history_[history_pos_], {}}, false);
  return true;
}

bool GumboWebBrowser::goForward() {
  if (history_pos_ + 1 >= history_.size()) return false;
  ++history_pos_;
  start(Load{"GET", history_[history_pos_], {}}, false);
  return true;
}

void GumboWebBrowser::refresh() {
  if (!location_.empty()) start(Load{"GET", location_, {}}, false);
}

void GumboWebBrowser::stop() {
  ++generation_;
}

std::string GumboWebBrowser::bodyInnerHtml() const {
  return document_ ? document_->body_html : std::string{};
}

void GumboWebBrowser::clearBody() {
  if (document_) document_->body_html.clear();
}

bool GumboWebBrowser::setElementValue(const std::string& name, const std::string& value) {
  if (!document_) return false;
  const GumboNode* found = nullptr;
  ForEachElement(document_->output->root, [&](GumboNode* n) {
    const char* n_name = Attribute(n, "name");
    const char* n_id = Attribute(n, "id");
    if ((n_name != nullptr && name == n_name) || (n_id != nullptr && name == n_id)) {
      found = n;
      return false;
    }
    return true;
  });
  if (found == nullptr) return false;
  document_->values[found] = value;
  return true;
}

bool GumboWebBrowser::submitFirstForm() {
  if (!document_) return false;
  GumboNode* form = nullptr;
  ForEachElement(document_->output->root, [&](GumboNode* n) {
    if (n->v.element.tag != GUMBO_TAG_FORM) return true;
    form = n;
    return false;
  });
  if (form == nullptr) return false;

  std::string fields;
  auto add = [&](const char* name, const std::string& value) {
    if (!fields.empty()) fields += '&';
    fields += FormEncode(name) + "=" + FormEncode(value);
  };
  ForEachElement(form, [&](GumboNode* n) {
    const char* name = Attribute(n, "name");
    if (name == nullptr || *name == '\0' || Attribute(n, "disabled") != nullptr) return true;
    const auto set = document_->values.find(n);
    const GumboTag tag = n->v.element.tag;
    if (tag == GUMBO_TAG_INPUT) {
      const char* type_attr = Attribute(n, "type");
      const std::string type = Lower(type_attr == nullptr ? "text" : type_attr);
      if (IsOneOf(type, {"submit", "button", "image", "reset", "file"})) return true;
      if ((type == "checkbox" || type == "radio") && Attribute(n, "checked") == nullptr) return true;
      const char* value = Attribute(n, "value");
      add(name, set != document_->values.end()            ? set->second
                : value != nullptr                        ? std::string(value)
                : (type == "checkbox" || type == "radio") ? std::string("on")
                                                          : std::string());
    } else if (tag == GUMBO_TAG_TEXTAREA) {
      add(name, set != document_->values.end() ? set->second : TextContent(n));
    } else if (tag == GUMBO_TAG_SELECT) {
      std::string chosen;
      bool have = false;
      ForEachElement(n, [&](GumboNode* o) {
        if (o->v.element.tag != GUMBO_TAG_OPTION) return true;
        const char* v = Attribute(o, "value");
        const std::string value = v != nullptr ? v : TextContent(o);
        if (!have || Attribute(o, "selected") != nullptr) chosen = value;
        const bool selected = Attribute(o, "selected") != nullptr;
        have = true;
        return !selected;
      });
      if (have) add(name, set != document_->values.end() ? set->second : chosen);
    }
    return true;
  });

  const char* action_attr = Attribute(form, "action");
  const std::string action = Resolve(
      location_, action_attr == nullptr || *action_attr == '\0' ? location_ : std::string(action_attr));
  // A page cannot make the browser read local files through a form.
  if (!IsWebAddress(action)) return false;
  const char* method_attr = Attribute(form, "method");
  if (method_attr != nullptr && Lower(method_attr) == "post") {
    start(Load{"POST", action, fields}, true);
  } else {
    const std::string target = action.substr(0, action.find_first_of("?#")) + "?" + fields;
    start(Load{"GET", target, {}}, true);
  }
  return true;
}

}  // namespace callvane
