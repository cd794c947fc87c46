#include "gui/web/WebEngineBrowser.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLayout>
#include <QVBoxLayout>
#include <QVariant>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>

#include "gui/web/SilentWebEnginePage.h"
#include "gui/web/SiteCookieBridge.h"

namespace callvane {
namespace {

// The program's scripts run here, where the page's own scripts cannot change what they call.
constexpr quint32 kWorld = QWebEngineScript::ApplicationWorld;

// Element lookups go through the prototypes: on a page, a form field or image named "action",
// "submit" or "body" shadows the property of that name on its form or document.
constexpr const char* kHelpers = R"JS(
  var D = Document.prototype, F = HTMLFormElement.prototype;
  var body = Object.getOwnPropertyDescriptor(D, 'body').get.call(document);
  var all = D.getElementsByTagName.call(document, '*');
  var forms = D.getElementsByTagName.call(document, 'form');
  var action = Object.getOwnPropertyDescriptor(F, 'action').get;
  function fields(form) {
    return Element.prototype.querySelectorAll.call(form, 'input, textarea, select');
  }
  function field(form, n) {
    var list = fields(form);
    for (var i = 0; i < list.length; ++i)
      if (list[i].getAttribute('name') === n) return list[i];
    return null;
  }
  // The form at index i as it was read, if the page's scripts have not sent it elsewhere since.
  function form(i, sent_to) {
    var f = forms[i];
    return f && String(action.call(f)) === sent_to ? f : null;
  }
)JS";

// The document as the program reads it: body, the first element of each name or id with its
// value, and the forms with their resolved actions and the names of their fields.
const QString kReadDocument = QString(R"JS((function () {
  %1
  var r = {html: body ? body.innerHTML : '', fields: [], forms: []};
  var seen = new Set();
  for (var i = 0; i < all.length; ++i) {
    var e = all[i];
    var keys = [e.getAttribute('name'), e.getAttribute('id')];
    for (var k = 0; k < 2; ++k) {
      var n = keys[k];
      if (!n || seen.has(n)) continue;
      seen.add(n);
      var v = e.value;
      r.fields.push([n, typeof v === 'string' ? v : '']);
    }
  }
  for (var f = 0; f < forms.length; ++f) {
    var names = [], list = fields(forms[f]);
    for (var j = 0; j < list.length; ++j) {
      var name = list[j].getAttribute('name');
      if (name) names.push(name);
    }
    r.forms.push({action: String(action.call(forms[f])), fields: names});
  }
  return r;
})())JS")
                                  .arg(kHelpers);

// A script call with its arguments as JSON (which is a JavaScript literal).
QString Call(const char* function_body, const QJsonArray& args) {
  const QString json = QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
  return QString("(function (a) {\n%1\n%2\n})(%3)").arg(kHelpers, function_body, json);
}

bool IsWebAddress(const std::string& address) {
  const QUrl url(QString::fromStdString(address));
  return url.isValid() && (url.scheme() == "http" || url.scheme() == "https");
}

// Web addresses, file: addresses and "about:blank" as they are; anything else names a local file.
QUrl ToUrl(const std::string& address) {
  const QString text = QString::fromStdString(address);
  if (address == "about:blank") return QUrl(text);
  const QUrl url(text);
  if (url.isValid() && (url.scheme() == "http" || url.scheme() == "https" || url.scheme() == "file"))
    return url;
  return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
}

std::string Text(const QVariant& value) {
  return value.toString().toStdString();
}

}  // namespace

WebEngineBrowser::WebEngineBrowser(WebSession& session, QWidget* host)
    : profile_(std::make_unique<QWebEngineProfile>()) {  // no storage name: in memory only
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  QWebEngineSettings* settings = profile_->settings();
  // The site's page icon would be fetched on every page.
  settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  settings->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
  // A failed load shows an empty page rather than the engine's error text.
  settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  // Let a page ask for a window, so that the request is seen and refused.
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);

  cookies_ = std::make_unique<SiteCookieBridge>(*profile_->cookieStore(), session);
  page_ = std::make_unique<SilentWebEnginePage>(profile_.get());
  page_->onNewWindow = [this] {
    if (onNewWindow) onNewWindow();
  };
  QObject::connect(page_.get(), &QWebEnginePage::loadStarted, page_.get(), [this] { loadStarted(); });
  QObject::connect(page_.get(), &QWebEnginePage::loadFinished, page_.get(),
                   [this](bool ok) { loadFinished(ok); });

  view_ = new QWebEngineView(host);
  view_->setPage(page_.get());
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  if (host != nullptr) {
    QLayout* layout = host->layout();
    if (layout == nullptr) {
      layout = new QVBoxLayout(host);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(view_);
  }
}

WebEngineBrowser::~WebEngineBrowser() {
  // The page before its profile, and the view before its page.
  page_->disconnect();
  delete view_.data();
  page_.reset();
  cookies_.reset();
}

QWebEngineView* WebEngineBrowser::view() const {
  return view_.data();
}

void WebEngineBrowser::navigate(const std::string& address) {
  cookies_->pushSessionCookies();
  page_->load(ToUrl(address));
}

bool WebEngineBrowser::goBack() {
  if (!page_->history()->canGoBack()) return false;
  cookies_->pushSessionCookies();
  page_->triggerAction(QWebEnginePage::Back);
  return true;
}

bool WebEngineBrowser::goForward() {
  if (!page_->history()->canGoForward()) return false;
  cookies_->pushSessionCookies();
  page_->triggerAction(QWebEnginePage::Forward);
  return true;
}

void WebEngineBrowser::refresh() {
  cookies_->pushSessionCookies();
  page_->triggerAction(QWebEnginePage::Reload);
}

void WebEngineBrowser::stop() {
  stopped_ = true;
  page_->triggerAction(QWebEnginePage::Stop);
}

void WebEngineBrowser::setSilent(bool silent) {
  page_->setSilent(silent);
}

void WebEngineBrowser::clearBody() {
  snapshot_.html.clear();
  runScript("if (body) body.innerHTML = '';");
}

bool WebEngineBrowser::setFormValue(std::size_t form, const std::string& name, const std::string& value) {
  if (form >= snapshot_.forms.size()) return false;
  const std::vector<std::string>& names = snapshot_.forms[form].fields;
  if (std::find(names.begin(), names.end(), name) == names.end()) return false;
  page_->runJavaScript(Call("var f = form(a[0], a[1]), e = f && field(f, a[2]); if (e) e.value = a[3];",
                            {static_cast<qint64>(form), QString::fromStdString(snapshot_.forms[form].action),
                             QString::fromStdString(name), QString::fromStdString(value)}),
                       kWorld);
  return true;
}

bool WebEngineBrowser::submitForm(std::size_t form) {
  // A page cannot make the browser send its fields anywhere but to a web address.
  if (form >= snapshot_.forms.size() || !IsWebAddress(snapshot_.forms[form].action)) return false;
  cookies_->pushSessionCookies();
  page_->runJavaScript(
      Call("var f = form(a[0], a[1]); if (f) F.submit.call(f);",
           {static_cast<qint64>(form), QString::fromStdString(snapshot_.forms[form].action)}),
      kWorld);
  return true;
}

std::string WebEngineBrowser::elementValue(const std::string& name) const {
  const auto it = snapshot_.values.find(name);
  return it == snapshot_.values.end() ? std::string() : it->second;
}

void WebEngineBrowser::runScript(const std::string& script) {
  page_->runJavaScript(Call(script.c_str(), {}), kWorld);
}

void WebEngineBrowser::loadStarted() {
  ++load_;
  stopped_ = false;
}

void WebEngineBrowser::loadFinished(bool ok) {
  const std::uint64_t load = load_;
  const std::string location = page_->url().toString().toStdString();
  if (!ok) {
    if (stopped_) return;
    // Whatever the view still shows belongs to another address.
    snapshot_ = Snapshot{location, {}, {}, {}};
    if (onDocumentComplete) onDocumentComplete(location);
    return;
  }
  page_->runJavaScript(kReadDocument, kWorld, [this, load, location](const QVariant& result) {
    // A newer load has started since: its own DocumentComplete follows.
    if (load != load_) return;
    const QVariantMap map = result.toMap();
    Snapshot snapshot{location, Text(map.value("html")), {}, {}};
    for (const QVariant& field : map.value("fields").toList()) {
      const QVariantList pair = field.toList();
      if (pair.size() != 2) continue;
      snapshot.values.emplace(Text(pair[0]), Text(pair[1]));
    }
    for (const QVariant& item : map.value("forms").toList()) {
      const QVariantMap form = item.toMap();
      Form read{Text(form.value("action")), {}};
      for (const QVariant& name : form.value("fields").toList()) read.fields.push_back(Text(name));
      snapshot.forms.push_back(std::move(read));
    }
    snapshot_ = std::move(snapshot);
    if (onDocumentComplete) onDocumentComplete(snapshot_.location);
  });
}

}  // namespace callvane
