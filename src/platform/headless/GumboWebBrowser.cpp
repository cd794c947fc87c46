/*
 * Loads pages without showing them: each navigation becomes a Load posted to the event loop, which
 * perform() later fetches from the web or a file, cuts to a bounded nesting and parses with Gumbo.
 * The resulting Document answers for the body and the forms until the next load replaces it. A
 * form is submitted by collecting its fields from the tree, together with values set by the
 * program, into a new Load. start() and stop() both raise generation_, so a posted load that has
 * been overtaken does nothing. Scripts are kept as text and not run.
 */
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

// Elements that have no content and no end tag: LimitNesting does not count them outside SVG and
// MathML, and InnerHtml writes no closing tag for them.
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
  // Clamping from to the text's length keeps the start iterator valid for any position passed in.
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                        what.begin(), what.end(), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                        });
  return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The end of a start or end tag whose name ends at i: the position of its '>' (npos when the
// markup ends first), with whether the tag closed itself ("/>"). Steps over attributes as the
// tokenizer does, so a '>' inside a quoted value does not end the tag.
std::size_t TagEnd(const std::string& html, std::size_t i, bool& self_closing) {
  const std::size_t n = html.size();
  self_closing = false;
  while (i < n) {
    const char c = html[i];
    if (c == '>') return i;
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    if (c == '/') {
      // The slash counts only directly before '>'; elsewhere in the tag it is stepped over like a
      // space.
      self_closing = i + 1 < n && html[i + 1] == '>';
      ++i;
      continue;
    }
    // An attribute name, then perhaps "=" and a value.
    self_closing = false;
    // The first character is taken whatever it is, so a stray '=' or quote still moves i forward
    // and the loop cannot hang.
    ++i;
    while (i < n && !IsSpace(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
    while (i < n && IsSpace(html[i])) ++i;
    if (i >= n || html[i] != '=') continue;
    ++i;
    while (i < n && IsSpace(html[i])) ++i;
    // In <a title="x>y"> the first '>' is skipped with the quoted value. An unquoted value runs on
    // through '/', so <a href=x/> has the value "x/" and does not close itself.
    if (i < n && (html[i] == '"' || html[i] == '\'')) {
      const std::size_t close = html.find(html[i], i + 1);
      if (close == std::string::npos) return std::string::npos;
      i = close + 1;
    } else {
      while (i < n && !IsSpace(html[i]) && html[i] != '>') ++i;
    }
  }
  return std::string::npos;
}

// The markup up to where its element nesting would pass the limit, so that hostile pages cannot
// make the parse take minutes; ordinary pages are never cut. Nesting is counted as the parser
// builds it: void elements and self-closed SVG or MathML elements hold nothing, and an end tag
// closes every element opened after the one it names.
std::string LimitNesting(const std::string& html, int limit) {
  std::vector<std::string> open;
  // How often each name is on the open stack. An end tag that matches nothing is thus ignored
  // without a search, and the loop that pops down to a name is sure to find it.
  std::map<std::string, int> open_count;
  int foreign = 0;  // open svg and math elements
  auto pop = [&] {
    // A reference into the stack's last entry, so the counts must be updated before pop_back()
    // destroys it.
    const std::string& name = open.back();
    if (name == "svg" || name == "math") --foreign;
    if (--open_count[name] == 0) open_count.erase(name);
    open.pop_back();
  };
  std::size_t i = 0;
  const std::size_t n = html.size();
  while (i < n) {
    if (html[i] != '<') {
      ++i;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", i + 4);
      // The rest is one unfinished comment and can open no element, so the whole text is returned.
      if (end == std::string::npos) break;
      i = end + 3;
      continue;
    }
    const bool closing = i + 1 < n && html[i + 1] == '/';
    std::size_t j = i + 1 + (closing ? 1 : 0);
    const std::size_t name_start = j;
    while (j < n && (std::isalnum(static_cast<unsigned char>(html[j])) || html[j] == '-' || html[j] == ':'))
      ++j;
    // A '<' without a name after it, as in "a < b" or a doctype, opens nothing; only that
    // character is skipped.
    if (j == name_start) {
      ++i;
      continue;
    }
    const std::string name = Lower(std::string_view(html).substr(name_start, j - name_start));
    bool self_closing = false;
    const std::size_t close = TagEnd(html, j, self_closing);
    if (close == std::string::npos) break;
    if (closing) {
      // For <div><b></div> the end tag pops b first and then div, as the parser would.
      if (open_count.count(name) != 0) {
        while (open.back() != name) pop();
        pop();
      }
    } else {
      const bool in_foreign = foreign > 0 || name == "svg" || name == "math";
      // <path/> inside an svg is complete, while <div/> in HTML still opens a div because the
      // slash has no effect there.
      const bool holds_nothing = in_foreign ? self_closing : IsVoid(name);
      if (!holds_nothing && !ClosesItself(name)) {
        // The cut falls just before the tag that would go too deep: with a limit of 2,
        // <div><div><div>x becomes <div><div>. The parser closes what is left open.
        if (static_cast<int>(open.size()) >= limit) return html.substr(0, i);
        open.push_back(name);
        ++open_count[name];
        if (name == "svg" || name == "math") ++foreign;
      }
    }
    i = close + 1;
    // Text inside a script, style or title may look like tags but builds no elements, so it is
    // skipped. i stops at the end tag itself, which the next round handles so that the element is
    // popped.
    if (!closing && foreign == 0 && (IsRawText(name) || name == "textarea" || name == "title")) {
      const std::size_t end = FindNoCase(html, "</" + name, i);
      if (end == std::string::npos) break;
      i = end;
    }
  }
  return html;
}

std::string TagName(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  // A tag unknown to Gumbo has no standard name, so it is read from the source text. That piece
  // points into the parsed string, which must therefore live as long as the tree.
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return Lower(std::string_view(piece.data, piece.length));
}

// Quotes are escaped only in attributes and angle brackets only in text: a<"b" becomes a&lt;"b" as
// text and a<&quot;b&quot; as an attribute. A no-break space is two bytes in UTF-8 (C2 A0), so i
// moves once more for it.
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

// Null for nodes that hold no children, such as text and comments; the walks below treat that as a
// leaf.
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
      // The bottom frame is the node asked about, whose own tags are not part of its inner HTML,
      // so just the frames above it write an end tag.
      if (stack.size() > 1) out += "</" + TagName(top.node->v.element) + ">";
      stack.pop_back();
      continue;
    }
    // next is advanced before anything is pushed, because push_back() may move the frames and
    // leave top dangling.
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
        // Script and style content goes out as it stands; escaping its '<' or '&' would change it.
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
  // The start node is visited too. Children are pushed last to first so that the first is popped
  // next, and f returning false ends the whole walk, not just one branch.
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
  // Joins the text below node in document order, leaving comments out. Gumbo has already decoded
  // the entities, so this is the plain text.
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
  // Unlike PercentEncode, a space becomes '+', '*' stays and '~' is escaped: "a b~" gives
  // "a+b%7E".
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
  // The base must be set first: curl resolves a relative address against what the handle already
  // holds, so c on page /a/b gives /a/c. Without a base a relative address fails and the result is
  // empty.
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

// Elements whose value a form sends.
bool IsField(GumboTag tag) {
  return tag == GUMBO_TAG_INPUT || tag == GUMBO_TAG_TEXTAREA || tag == GUMBO_TAG_SELECT;
}

bool IsWebAddress(const std::string& url) {
  const std::string l = Lower(url.substr(0, 8));
  return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

}  // namespace

// Owns the markup and the tree Gumbo builds over it. The tree points into html, so both live and
// die together, and copying is barred because two copies would free one tree twice.
struct GumboWebBrowser::Document {
  explicit Document(std::string text) : html(std::move(text)) {
    GumboOptions options = kGumboDefaultOptions;
    // Bounds the list of errors Gumbo collects, so badly broken markup does not pile them up.
    options.max_errors = 100;
    // Parses the member, not the moved-from parameter, so the tree's pointers stay valid.
    output = gumbo_parse_with_options(&options, html.data(), html.size());
    ForEachElement(output->root, [&](GumboNode* n) {
      if (n->v.element.tag == GUMBO_TAG_BODY) {
        body = n;
        return false;
      }
      return true;
    });
    // Serialised once, here. clearBody() later empties just this string, leaving the tree and its
    // forms usable.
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
    // A new page drops the entries ahead of the current one: with A, B, C and the position on A,
    // going to D leaves A, D.
    if (!history_.empty()) history_.resize(history_pos_ + 1);
    history_.push_back(load.url);
    history_pos_ = history_.size() - 1;
  }
  const std::uint64_t generation = ++generation_;
  // The task may run after this object is gone, so alive is tested before any member is read. A
  // later start() or stop() has changed generation_, and the load is then dropped.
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
    WebResponse r =
        session_.request(load.method, load.url, load.body,
                         load.method == "POST" ? "Content-Type: application/x-www-form-urlencoded" : "");
    // A failed load shows an empty page, as a browser's error page holds none of the site's text.
    if (r.error.empty()) {
      html = std::move(r.body);
      const std::string type = Lower(r.content_type);
      // Only the header's charset is looked at. Text declared as one of these two is converted;
      // anything else is parsed as UTF-8.
      if (type.find("iso-8859-1") != std::string::npos || type.find("windows-1252") != std::string::npos)
        html = AnsiToUtf8(html);
    }
    // After a redirect this is the address actually reached, and relative form actions must
    // resolve against it.
    if (!r.effective_url.empty()) location = r.effective_url;
  } else {
    // A local file, by path or file: address.
    const std::string path = load.url.rfind("file://", 0) == 0 ? load.url.substr(7) : load.url;
    // A file that cannot be opened reads as empty text and so becomes an empty page.
    std::ifstream in(path, std::ios::binary);
    html.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Replacing the document also discards the old nodes and the values set on them. The document
  // and location must both be in place before the event, as its handler may read them.
  document_ = std::make_unique<Document>(LimitNesting(html, kMaxNesting));
  location_ = location;
  if (onDocumentComplete) onDocumentComplete(location_);
}

bool GumboWebBrowser::goBack() {
  if (history_.empty() || history_pos_ == 0) return false;
  // The position moves at once, before the load runs: from the third entry, two calls in a row
  // reach the first, and only that one is loaded.
  --history_pos_;
  // The history holds addresses alone, so a page first reached by POST is requested again with
  // GET.
  start(Load{"GET", history_[history_pos_], {}}, false);
  return true;
}

bool GumboWebBrowser::goForward() {
  // Also true for an empty history, since any position plus one is at least 0.
  if (history_pos_ + 1 >= history_.size()) return false;
  ++history_pos_;
  start(Load{"GET", history_[history_pos_], {}}, false);
  return true;
}

void GumboWebBrowser::refresh() {
  // Reloads the page on show, not one still waiting to load, and does nothing before the first
  // page.
  if (!location_.empty()) start(Load{"GET", location_, {}}, false);
}

void GumboWebBrowser::stop() {
  // The posted task stays in the loop but finds its number outdated and returns.
  ++generation_;
}

std::string GumboWebBrowser::bodyInnerHtml() const {
  return document_ ? document_->body_html : std::string{};
}

void GumboWebBrowser::clearBody() {
  if (document_) document_->body_html.clear();
}

// The form index used by forms(), setFormValue() and submitForm() is the position in this list, so
// an index holds only until the next document is loaded.
std::vector<GumboNode*> GumboWebBrowser::FormNodes() const {
  std::vector<GumboNode*> nodes;
  if (!document_) return nodes;
  ForEachElement(document_->output->root, [&](GumboNode* n) {
    if (n->v.element.tag == GUMBO_TAG_FORM) nodes.push_back(n);
    return true;
  });
  return nodes;
}

std::string GumboWebBrowser::FormAction(const GumboNode* form) const {
  const char* action = Attribute(form, "action");
  // A missing or empty action sends the form to the page's own address.
  return Resolve(location_, action == nullptr || *action == '\0' ? location_ : std::string(action));
}

std::vector<WebBrowser::Form> GumboWebBrowser::forms() const {
  std::vector<Form> out;
  for (GumboNode* node : FormNodes()) {
    Form form{FormAction(node), {}};
    ForEachElement(node, [&](GumboNode* n) {
      const char* name = Attribute(n, "name");
      if (name != nullptr && *name != '\0' && IsField(n->v.element.tag)) form.fields.emplace_back(name);
      return true;
    });
    out.push_back(std::move(form));
  }
  return out;
}

bool GumboWebBrowser::setFormValue(std::size_t index, const std::string& name, const std::string& value) {
  const std::vector<GumboNode*> nodes = FormNodes();
  if (index >= nodes.size()) return false;
  const GumboNode* found = nullptr;
  ForEachElement(nodes[index], [&](GumboNode* n) {
    const char* n_name = Attribute(n, "name");
    if (n_name != nullptr && name == n_name && IsField(n->v.element.tag)) {
      found = n;
      // The first field of that name wins; later ones with the same name, as in a radio group, are
      // left alone.
      return false;
    }
    return true;
  });
  if (found == nullptr) return false;
  // Kept beside the tree, which is not changed, so the new value shows up in a submission but not
  // in bodyInnerHtml().
  document_->values[found] = value;
  return true;
}

bool GumboWebBrowser::submitForm(std::size_t index) {
  const std::vector<GumboNode*> nodes = FormNodes();
  if (index >= nodes.size()) return false;
  GumboNode* form = nodes[index];

  std::string fields;
  auto add = [&](const char* name, const std::string& value) {
    if (!fields.empty()) fields += '&';
    fields += FormEncode(name) + "=" + FormEncode(value);
  };
  ForEachElement(form, [&](GumboNode* n) {
    const char* name = Attribute(n, "name");
    // Fields without a name and disabled ones are not sent.
    if (name == nullptr || *name == '\0' || Attribute(n, "disabled") != nullptr) return true;
    const auto set = document_->values.find(n);
    const GumboTag tag = n->v.element.tag;
    if (tag == GUMBO_TAG_INPUT) {
      const char* type_attr = Attribute(n, "type");
      const std::string type = Lower(type_attr == nullptr ? "text" : type_attr);
      // No button was clicked, so none contributes its value.
      if (IsOneOf(type, {"submit", "button", "image", "reset", "file"})) return true;
      if ((type == "checkbox" || type == "radio") && Attribute(n, "checked") == nullptr) return true;
      const char* value = Attribute(n, "value");
      // A value set by the program goes first, then the value attribute; a ticked box without
      // either sends "on", other inputs an empty value.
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
        // The first option is the default until one marked selected replaces it and ends the walk:
        // of a, b (selected), c the choice is b, and with none marked it is a. A list without
        // options sends nothing.
        if (!have || Attribute(o, "selected") != nullptr) chosen = value;
        const bool selected = Attribute(o, "selected") != nullptr;
        have = true;
        return !selected;
      });
      if (have) add(name, set != document_->values.end() ? set->second : chosen);
    }
    return true;
  });

  const std::string action = FormAction(form);
  // A page cannot make the browser read local files through a form.
  if (!IsWebAddress(action)) return false;
  const char* method_attr = Attribute(form, "method");
  if (method_attr != nullptr && Lower(method_attr) == "post") {
    start(Load{"POST", action, fields}, true);
  } else {
    // The fields replace any query and fragment in the action: /find?x=1#top with q=a becomes
    // /find?q=a. Every method other than POST ends up here.
    const std::string target = action.substr(0, action.find_first_of("?#")) + "?" + fields;
    start(Load{"GET", target, {}}, true);
  }
  return true;
}

}  // namespace callvane
