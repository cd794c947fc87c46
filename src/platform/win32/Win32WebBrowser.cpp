/*
 * Hosts the system's WebBrowser control in a window and drives it through COM. Create builds
 * window, site, control and event connection in that order, and the destructor takes down whatever
 * part of it was reached. Events come from the site object into callbacks that track load failures
 * and report finished documents. Form work starts with forms(), whose result is kept: filling and
 * submitting are checked against it, and a new load or a submit discards it. A finished document
 * reported during a call into the control is posted to the event loop instead of being delivered
 * at once.
 */
#include "platform/win32/Win32WebBrowser.h"

#include <windows.h>

#include <exdisp.h>
#include <mshtml.h>
#include <ocidl.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <cctype>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "platform/EventLoop.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32BrowserSite.h"
#include "platform/win32/Win32WindowClass.h"

namespace callvane {

using Microsoft::WRL::ComPtr;

namespace {

// TakeKey also finds this class's windows by this name.
constexpr wchar_t kWindowClass[] = L"CallvaneBrowser";
// The longest address the system's browser takes.
constexpr DWORD kLongestUrl = 2084;

// A string the control hands over, freed with the object.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::wstring& text)
      : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  // For a getter to fill. It overwrites the pointer without freeing it, so use it once, on an
  // empty object.
  BSTR* out() { return &text_; }
  BSTR get() const { return text_; }
  // A null BSTR stands for an empty string, and getters may return one.
  std::wstring wide() const {
    return text_ != nullptr ? std::wstring(text_, SysStringLen(text_)) : std::wstring();
  }
  std::string utf8() const { return WideToUtf8(wide()); }

 private:
  BSTR text_ = nullptr;
};

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

bool StartsWith(const std::string& text, const char* prefix) {
  const std::size_t n = std::char_traits<char>::length(prefix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool IsWebAddress(const std::string& address) {
  return StartsWith(address, "http://") || StartsWith(address, "https://");
}

// Web addresses, file: addresses and "about:blank" as they are; anything else names a local
// file, which goes to the control as a file: address.
std::wstring ToAddress(const std::string& address) {
  if (address == "about:blank" || IsWebAddress(address) || StartsWith(address, "file:"))
    return Utf8ToWide(address);
  std::error_code ec;
  // A relative name is taken from the process's current folder.
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(Utf8ToWide(address)), ec);
  if (ec) path = std::filesystem::path(Utf8ToWide(address));
  std::wstring url(kLongestUrl, L'\0');
  DWORD length = kLongestUrl;
  if (FAILED(UrlCreateFromPathW(path.c_str(), url.data(), &length, 0))) return path.wstring();
  url.resize(std::wcslen(url.c_str()));
  return url;
}

// Holds a plain number, so nobody has to clear it.
VARIANT Index(long i) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = i;
  return v;
}

// Null before a first document and for content that is not HTML, such as a file shown by another
// viewer; callers must test it.
ComPtr<IHTMLDocument2> Document(IWebBrowser2* browser) {
  ComPtr<IHTMLDocument2> document;
  ComPtr<IDispatch> dispatch;
  if (browser != nullptr && SUCCEEDED(browser->get_Document(&dispatch)) && dispatch) dispatch.As(&document);
  return document;
}

// Null when the index is past the end or the item is not a form.
ComPtr<IHTMLFormElement> FormAt(IHTMLDocument2& document, std::size_t index) {
  ComPtr<IHTMLElementCollection> forms;
  ComPtr<IDispatch> item;
  ComPtr<IHTMLFormElement> form;
  VARIANT none;
  VariantInit(&none);
  if (SUCCEEDED(document.get_forms(&forms)) && forms &&
      SUCCEEDED(forms->item(Index(static_cast<long>(index)), none, &item)) && item)
    item.As(&form);
  return form;
}

// Where the form is sent: its action against the page's address; the page's own without one.
std::string ActionOf(IHTMLDocument2& document, IHTMLFormElement& form) {
  Bstr page, action;
  document.get_URL(page.out());
  form.get_action(action.out());
  if (action.wide().empty()) return page.utf8();
  std::wstring resolved(kLongestUrl, L'\0');
  DWORD length = kLongestUrl;
  // On a page at /x/y.html, the action "send" becomes /x/send on the same host.
  HRESULT result = UrlCombineW(page.wide().c_str(), action.wide().c_str(), resolved.data(), &length, 0);
  if (result == E_POINTER) {
    // Longer than the usual limit: the size it needs is in length.
    resolved.assign(length + 1, L'\0');
    result = UrlCombineW(page.wide().c_str(), action.wide().c_str(), resolved.data(), &length, 0);
  }
  // The action as written: a relative one is then no web address, and submitForm refuses it.
  if (FAILED(result)) return action.utf8();
  resolved.resize(std::wcslen(resolved.c_str()));
  return WideToUtf8(resolved);
}

// The form's fields (input, text area, list) with a name, in document order.
template <typename Visit>
void ForEachField(IHTMLFormElement& form, Visit visit) {
  // The count is taken once at the start, and items that cannot be read are skipped. The visitor
  // returns false to stop the walk.
  long count = 0;
  if (FAILED(form.get_length(&count))) return;
  VARIANT none;
  VariantInit(&none);
  for (long i = 0; i < count; ++i) {
    ComPtr<IDispatch> item;
    ComPtr<IHTMLElement> element;
    if (FAILED(form.item(Index(i), none, &item)) || !item || FAILED(item.As(&element))) continue;
    Bstr tag;
    element->get_tagName(tag.out());
    // HTML documents report tag names in capitals, hence the lowering.
    const std::wstring kind = Lower(tag.wide());
    if (kind != L"input" && kind != L"textarea" && kind != L"select") continue;
    VARIANT name;
    VariantInit(&name);
    Bstr attribute(L"name");
    if (SUCCEEDED(element->getAttribute(attribute.get(), 0, &name)) && name.vt == VT_BSTR &&
        name.bstrVal != nullptr && SysStringLen(name.bstrVal) > 0) {
      // The name is copied before the variant that owns it is cleared. The element is only lent
      // for the visit.
      const bool more =
          visit(WideToUtf8(std::wstring(name.bstrVal, SysStringLen(name.bstrVal))), *element.Get());
      VariantClear(&name);
      if (!more) return;
      continue;
    }
    VariantClear(&name);
  }
}

bool SetValue(IHTMLElement& field, const std::string& value) {
  Bstr text(Utf8ToWide(value));
  ComPtr<IHTMLInputElement> input;
  ComPtr<IHTMLTextAreaElement> area;
  ComPtr<IHTMLSelectElement> list;
  // Each kind of field has its own interface with its own put_value, so they are tried in turn.
  // Only the value changes: a check box is not ticked by this.
  if (SUCCEEDED(field.QueryInterface(IID_PPV_ARGS(&input)))) return SUCCEEDED(input->put_value(text.get()));
  if (SUCCEEDED(field.QueryInterface(IID_PPV_ARGS(&area)))) return SUCCEEDED(area->put_value(text.get()));
  if (SUCCEEDED(field.QueryInterface(IID_PPV_ARGS(&list)))) return SUCCEEDED(list->put_value(text.get()));
  return false;
}

std::string Failure(const char* what, HRESULT result) {
  return std::string(what) + " (" + SystemErrorText(static_cast<unsigned long>(result)) + ")";
}

LRESULT CALLBACK BrowserWindowProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The window's user data is zero until open() is done and again from the start of the
  // destructor, so sizes sent in those times reach no half-built object.
  if (msg == WM_SIZE)
    if (auto* browser = reinterpret_cast<Win32WebBrowser*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      browser->resized();
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool RegisterBrowserWindowClass() {
  // Runs once per process, and a failure is remembered as well.
  static const bool registered = RegisterPlainWindowClass(kWindowClass, BrowserWindowProcedure, COLOR_WINDOW);
  return registered;
}

}  // namespace

// The control's interfaces, kept out of the header. They must all be released before OLE is left
// on this thread.
struct Win32WebBrowser::Com {
  bool ole_entered = false;
  ComPtr<IOleObject> object;
  ComPtr<IOleInPlaceObject> in_place;
  ComPtr<IWebBrowser2> browser;
  ComPtr<IConnectionPoint> events;
  DWORD events_cookie = 0;
};

class Win32WebBrowser::Calling {
 public:
  // A counter rather than a flag, so that calls may nest: 0, 1, 2, then back to 0. It holds a
  // reference, so the browser must outlive the guard.
  explicit Calling(Win32WebBrowser& browser) : depth_(browser.calling_) { ++depth_; }
  ~Calling() { --depth_; }
  Calling(const Calling&) = delete;
  Calling& operator=(const Calling&) = delete;

 private:
  int& depth_;
};

std::unique_ptr<Win32WebBrowser> Win32WebBrowser::Create(EventLoop& loop, void* place, std::string& error) {
  std::unique_ptr<Win32WebBrowser> browser(new Win32WebBrowser(loop));
  // On failure the destructor undoes the steps that open() had completed.
  if (!browser->open(place, error)) return nullptr;
  return browser;
}

Win32WebBrowser::Win32WebBrowser(EventLoop& loop) : loop_(loop), com_(std::make_unique<Com>()) {}

bool Win32WebBrowser::open(void* place, std::string& error) {
  // In-place activation wants OLE on the thread, not only COM.
  const HRESULT ole = OleInitialize(nullptr);
  if (FAILED(ole)) {
    error = Failure("OLE cannot be started on this thread", ole);
    return false;
  }
  // Each successful OleInitialize, even on a thread already started, needs its own
  // OleUninitialize; the destructor goes by this flag.
  com_->ole_entered = true;
  if (!RegisterBrowserWindowClass()) {
    error = "the browser's window class cannot be registered";
    return false;
  }
  // The size used when there is no place to fill.
  RECT area{0, 0, 1024, 768};
  if (place != nullptr) GetClientRect(static_cast<HWND>(place), &area);
  own_window_ = place == nullptr;
  // The window without a parent lacks WS_VISIBLE, so it stays hidden.
  const DWORD style = own_window_ ? WS_POPUP | WS_CLIPCHILDREN : WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
  HWND hwnd =
      CreateWindowExW(0, kWindowClass, L"", style, 0, 0, area.right - area.left, area.bottom - area.top,
                      static_cast<HWND>(place), nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd == nullptr) {
    error = "the browser's window cannot be made (" + SystemErrorText(GetLastError()) + ")";
    return false;
  }
  // Stored at once, so that a failure further down still destroys the window.
  window_ = hwnd;
  // The reference held here is given up in the destructor.
  site_ = new Win32BrowserSite(hwnd);

  HRESULT result =
      CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&com_->object));
  if (FAILED(result)) {
    error = Failure("the system's WebBrowser control cannot be made", result);
    return false;
  }
  // The site has to be known before activation, since the control asks it for its window. From
  // here each step runs only if the one before succeeded, so the first failure is the one
  // reported.
  result = com_->object->SetClientSite(static_cast<IOleClientSite*>(site_));
  if (SUCCEEDED(result)) OleSetContainedObject(com_->object.Get(), TRUE);
  RECT client{};
  GetClientRect(hwnd, &client);
  if (SUCCEEDED(result))
    result = com_->object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_), 0,
                                  hwnd, &client);
  if (SUCCEEDED(result)) result = com_->object.As(&com_->browser);
  if (FAILED(result)) {
    error = Failure("the WebBrowser control cannot be placed in the window", result);
    return false;
  }
  com_->object.As(&com_->in_place);
  // Called directly, because WM_SIZE does not reach this object yet.
  resized();

  ComPtr<IConnectionPointContainer> points;
  result = com_->object.As(&points);
  if (SUCCEEDED(result)) result = points->FindConnectionPoint(DIID_DWebBrowserEvents2, &com_->events);
  if (SUCCEEDED(result))
    result = com_->events->Advise(static_cast<IOleClientSite*>(site_), &com_->events_cookie);
  if (FAILED(result)) {
    // Otherwise the destructor would end a connection that was never made.
    com_->events.Reset();
    error = Failure("the WebBrowser control's events cannot be received", result);
    return false;
  }
  site_->onDocumentComplete = [this](IDispatch* frame, const std::string& address) {
    documentComplete(frame, address);
  };
  // The handler is looked up when the event comes, so it may be set after Create. With none, the
  // answer is true.
  site_->onNewWindow = [this] { return onNewWindow ? onNewWindow() : true; };
  site_->onBeforeNavigate = [this](IDispatch* frame, const std::string& address) {
    // The control's own error page is not a new load.
    if (isTop(frame) && !StartsWith(address, "res:")) failed_ = false;
  };
  site_->onNavigateError = [this](IDispatch* frame, long status) {
    // An HTTP error still brings the server's page; a failed transfer brings none.
    if (isTop(frame) && (status < 100 || status > 599)) failed_ = true;
  };
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // A file dropped on the page would take its place.
  com_->browser->put_RegisterAsDropTarget(VARIANT_FALSE);
  return true;
}

Win32WebBrowser::~Win32WebBrowser() {
  HWND hwnd = static_cast<HWND>(window_);
  // The window may already be gone with its parent, hence IsWindow. Clearing the pointer first
  // keeps the window procedure and TakeKey away from an object being taken down.
  if (hwnd != nullptr && IsWindow(hwnd)) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (site_ != nullptr) {
    site_->onDocumentComplete = nullptr;
    site_->onNewWindow = nullptr;
  }
  // Events end before the load is stopped, so that stopping reports nothing here.
  if (com_->events) com_->events->Unadvise(com_->events_cookie);
  if (com_->browser) com_->browser->Stop();
  if (com_->in_place) com_->in_place->InPlaceDeactivate();
  if (com_->object) {
    com_->object->Close(OLECLOSE_NOSAVE);
    // Makes the control let go of the site before the site is released below.
    com_->object->SetClientSite(nullptr);
  }
  // Copied out because the reset destroys the flag along with the interfaces, and those must go
  // before OLE does.
  const bool ole_entered = com_->ole_entered;
  com_.reset();
  if (hwnd != nullptr && IsWindow(hwnd)) DestroyWindow(hwnd);
  if (site_ != nullptr) site_->Release();
  if (ole_entered) OleUninitialize();
}

bool Win32WebBrowser::TakeKey(const void* message) {
  const MSG& msg = *static_cast<const MSG*>(message);
  if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST || msg.hwnd == nullptr) return false;
  // The focus is usually in a window the control made inside ours, so the search climbs through
  // the parents until it meets our class.
  for (HWND w = msg.hwnd; w != nullptr; w = GetParent(w)) {
    wchar_t name[32] = {};
    GetClassNameW(w, name, 32);
    if (lstrcmpW(name, kWindowClass) != 0) continue;
    auto* browser = reinterpret_cast<Win32WebBrowser*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    ComPtr<IOleInPlaceActiveObject> active;
    // The pointer is null while the browser is being set up or taken down; the key is then
    // dispatched as usual.
    if (browser == nullptr || !browser->com_->object || FAILED(browser->com_->object.As(&active)))
      return false;
    return active->TranslateAccelerator(const_cast<MSG*>(&msg)) == S_OK;
  }
  return false;
}

void Win32WebBrowser::resized() {
  // Sizes can arrive before the control is in place.
  if (!com_ || !com_->in_place) return;
  RECT client{};
  GetClientRect(static_cast<HWND>(window_), &client);
  com_->in_place->SetObjectRects(&client, &client);
}

void Win32WebBrowser::navigate(const std::string& address) {
  Calling calling(*this);
  // Indexes read from the old page mean nothing on the next one.
  read_forms_.clear();
  VARIANT url, none;
  VariantInit(&url);
  VariantInit(&none);
  Bstr text(ToAddress(address));
  url.vt = VT_BSTR;
  // Borrowed from text, which frees it; clearing the variant as well would free it twice.
  url.bstrVal = text.get();
  com_->browser->Navigate2(&url, &none, &none, &none, &none);
}

bool Win32WebBrowser::goBack() {
  Calling calling(*this);
  // Fails with no earlier page.
  return SUCCEEDED(com_->browser->GoBack());
}

bool Win32WebBrowser::goForward() {
  Calling calling(*this);
  return SUCCEEDED(com_->browser->GoForward());
}

void Win32WebBrowser::refresh() {
  Calling calling(*this);
  com_->browser->Refresh();
}

void Win32WebBrowser::stop() {
  Calling calling(*this);
  com_->browser->Stop();
}

void Win32WebBrowser::setSilent(bool silent) {
  com_->browser->put_Silent(silent ? VARIANT_TRUE : VARIANT_FALSE);
}

std::string Win32WebBrowser::locationUrl() const {
  Bstr location;
  if (FAILED(com_->browser->get_LocationURL(location.out()))) return {};
  return location.utf8();
}

std::string Win32WebBrowser::bodyInnerHtml() const {
  if (failed_) return {};
  ComPtr<IHTMLDocument2> document = Document(com_->browser.Get());
  ComPtr<IHTMLElement> body;
  Bstr html;
  if (!document || FAILED(document->get_body(&body)) || !body || FAILED(body->get_innerHTML(html.out())))
    return {};
  return html.utf8();
}

void Win32WebBrowser::clearBody() {
  Calling calling(*this);
  ComPtr<IHTMLDocument2> document = Document(com_->browser.Get());
  ComPtr<IHTMLElement> body;
  Bstr empty(L"");
  // Only the body's content goes; the document and its address stay.
  if (document && SUCCEEDED(document->get_body(&body)) && body) body->put_innerHTML(empty.get());
}

std::vector<WebBrowser::Form> Win32WebBrowser::forms() const {
  read_forms_.clear();
  if (failed_) return {};
  ComPtr<IHTMLDocument2> document = Document(com_->browser.Get());
  ComPtr<IHTMLElementCollection> all;
  long count = 0;
  // The kept list is already empty here, so setFormValue and submitForm refuse every index until a
  // later read succeeds.
  if (!document || FAILED(document->get_forms(&all)) || !all || FAILED(all->get_length(&count))) return {};
  for (long i = 0; i < count; ++i) {
    Form read;
    // A form that cannot be read keeps its index, with nothing in it.
    if (ComPtr<IHTMLFormElement> form = FormAt(*document.Get(), static_cast<std::size_t>(i))) {
      read.action = ActionOf(*document.Get(), *form.Get());
      ForEachField(*form.Get(), [&read](const std::string& name, IHTMLElement&) {
        read.fields.push_back(name);
        return true;
      });
    }
    read_forms_.push_back(std::move(read));
  }
  // A copy, so a caller that changes it does not alter what later calls are checked against.
  return read_forms_;
}

bool Win32WebBrowser::setFormValue(std::size_t form, const std::string& name, const std::string& value) {
  if (form >= read_forms_.size()) return false;
  const Form& read = read_forms_[form];
  // Checks the name as it was read, before the live page is consulted.
  if (std::find(read.fields.begin(), read.fields.end(), name) == read.fields.end()) return false;
  ComPtr<IHTMLDocument2> document = Document(com_->browser.Get());
  ComPtr<IHTMLFormElement> live = document ? FormAt(*document.Get(), form) : nullptr;
  // The page's scripts may have sent the form elsewhere since it was read.
  if (!live || ActionOf(*document.Get(), *live.Get()) != read.action) return false;
  bool set = false;
  ForEachField(*live.Get(), [&](const std::string& field, IHTMLElement& element) {
    // Only the first field of that name is set, even where several share it, as radio buttons do.
    // If it has gone since the read, the result stays false.
    if (field != name) return true;
    set = SetValue(element, value);
    return false;
  });
  return set;
}

bool Win32WebBrowser::submitForm(std::size_t form) {
  // A page cannot make the browser send its fields anywhere but to a web address.
  if (form >= read_forms_.size() || !IsWebAddress(read_forms_[form].action)) return false;
  ComPtr<IHTMLDocument2> document = Document(com_->browser.Get());
  ComPtr<IHTMLFormElement> live = document ? FormAt(*document.Get(), form) : nullptr;
  // The action is worked out again from the live page, so the address checked above is the one the
  // form has now.
  if (!live || ActionOf(*document.Get(), *live.Get()) != read_forms_[form].action) return false;
  Calling calling(*this);
  // One submit per read: a second needs forms() again. The list must not be used after this line.
  read_forms_.clear();
  return SUCCEEDED(live->submit());
}

bool Win32WebBrowser::isTop(void* frame) const {
  ComPtr<IUnknown> top, reported;
  // COM promises one fixed pointer per object only for IUnknown. Other interfaces of the same
  // object may have different addresses, so both sides are asked for it before comparing.
  return SUCCEEDED(com_->browser.As(&top)) &&
         SUCCEEDED(static_cast<IDispatch*>(frame)->QueryInterface(IID_PPV_ARGS(&reported))) &&
         top.Get() == reported.Get();
}

void Win32WebBrowser::documentComplete(void* frame, const std::string& address) {
  // Once per document: the frames inside a page complete too, each with its own control.
  if (!isTop(frame)) return;
  // The form list belongs to the document before this one.
  read_forms_.clear();
  // Zero means the event came from the message loop, and the handler can run now. If a page
  // completes inside Navigate2, the count is 1 and the handler waits until that call has returned.
  if (calling_ == 0) {
    if (onDocumentComplete) onDocumentComplete(address);
    return;
  }
  // The browser may be destroyed before the task runs. The weak pointer has then expired, and it
  // is tested before anything of this object is touched. The address is copied because the
  // caller's string may be gone by then.
  loop_.post([this, alive = std::weak_ptr<bool>(alive_), address] {
    if (!alive.expired() && onDocumentComplete) onDocumentComplete(address);
  });
}

}  // namespace callvane
