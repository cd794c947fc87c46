#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace callvane {

// The embedded web browser. Called on the UI thread; events arrive on it, always after
// the call that started the navigation has returned. Visibility and placement belong to
// the window's view (the control WebBrowser1), not to this port.
class WebBrowser {
 public:
  virtual ~WebBrowser() = default;

  // Starts loading an address (web address, local file path or "about:blank"); returns at once.
  virtual void navigate(const std::string& address) = 0;
  // History and loading commands; false when there is nothing to do (no earlier page, ...).
  virtual bool goBack() = 0;
  virtual bool goForward() = 0;
  virtual void refresh() = 0;
  virtual void stop() = 0;
  // No script-error dialogs when silent.
  virtual void setSilent(bool silent) = 0;

  // The address of the page on show ("" before the first navigation).
  virtual std::string locationUrl() const = 0;
  // The body's inner HTML as a browser serialises it; "" without a document.
  virtual std::string bodyInnerHtml() const = 0;
  virtual void clearBody() = 0;
  // One form of the document: the address it is sent to (its action resolved against the page's
  // address, as the browser would send it) and the names of its fields, in document order.
  struct Form {
    std::string action;
    std::vector<std::string> fields;
  };
  // The document's forms in document order; none without a document.
  virtual std::vector<Form> forms() const = 0;
  // Sets the value of the named field of the form at that index of forms(); false when there is none.
  virtual bool setFormValue(std::size_t form, const std::string& name, const std::string& value) = 0;
  // Submits the form at that index of forms() as the page would; false when there is none.
  virtual bool submitForm(std::size_t form) = 0;

  // Raised once per loaded document, after its body can be read.
  std::function<void(const std::string& address)> onDocumentComplete;
  // Raised when a page asks for a new window; the handler returns true to cancel it.
  std::function<bool()> onNewWindow;
};

}  // namespace callvane
