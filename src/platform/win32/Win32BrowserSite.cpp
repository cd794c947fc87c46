/*
 * Hosts a web browser control in a window and turns its events into callbacks. The control asks
 * for the site's interfaces through QueryInterface(), learns the window and its area from
 * GetWindow() and GetWindowContext(), and reports events through Invoke(). Invoke() unpacks the
 * arguments and calls the matching callback if one is set. The object lives by its reference
 * count.
 */
#include "platform/win32/Win32BrowserSite.h"

#include <exdispid.h>

#include "platform/win32/WideText.h"

namespace callvane {
namespace {

// NewWindow3 comes before NewWindow2 where the control has it; refusing it stops both.
constexpr DISPID kNewWindow3 = 273;
constexpr DISPID kNavigateError = 271;

// An argument counted from the first, as the caller wrote them (the array holds them reversed).
VARIANT* Argument(DISPPARAMS* params, UINT index) {
  if (params == nullptr || index >= params->cArgs) return nullptr;
  // Of seven arguments, index 1 is found at rgvarg[5].
  return &params->rgvarg[params->cArgs - 1 - index];
}

// Reads a string held directly, by reference or inside another variant; any other type gives an
// empty text.
std::string Text(const VARIANT* v) {
  if (v == nullptr) return {};
  if (v->vt == (VT_VARIANT | VT_BYREF)) return Text(v->pvarVal);
  if (v->vt == VT_BSTR && v->bstrVal != nullptr)
    return WideToUtf8(std::wstring(v->bstrVal, SysStringLen(v->bstrVal)));
  if (v->vt == (VT_BSTR | VT_BYREF) && v->pbstrVal != nullptr && *v->pbstrVal != nullptr)
    return WideToUtf8(std::wstring(*v->pbstrVal, SysStringLen(*v->pbstrVal)));
  return {};
}

}  // namespace

Win32BrowserSite::Win32BrowserSite(HWND window) : window_(window) {}

// Each cast selects the base whose method table fits the interface asked for, so the pointer must
// not be stored without it. IUnknown is answered through IOleClientSite each time, since COM
// compares that pointer to tell whether two objects are the same.
STDMETHODIMP Win32BrowserSite::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (riid == IID_IUnknown || riid == IID_IOleClientSite)
    *object = static_cast<IOleClientSite*>(this);
  else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite)
    *object = static_cast<IOleInPlaceSite*>(this);
  else if (riid == IID_IOleInPlaceUIWindow || riid == IID_IOleInPlaceFrame)
    *object = static_cast<IOleInPlaceFrame*>(this);
  else if (riid == IID_IDispatch || riid == DIID_DWebBrowserEvents2)
    *object = static_cast<IDispatch*>(this);
  else
    return E_NOINTERFACE;
  // The pointer handed out counts as a reference, which the caller has to release.
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) Win32BrowserSite::AddRef() {
  return ++references_;
}

STDMETHODIMP_(ULONG) Win32BrowserSite::Release() {
  // Kept in a local because no member may be touched after the delete. The object must therefore
  // come from new.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP Win32BrowserSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP Win32BrowserSite::GetContainer(IOleContainer** container) {
  if (container != nullptr) *container = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP Win32BrowserSite::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = window_;
  return S_OK;
}

STDMETHODIMP Win32BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                                LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr || info == nullptr)
    return E_POINTER;
  *frame = static_cast<IOleInPlaceFrame*>(this);
  // The frame is this same object, and the caller releases it like any other returned interface.
  AddRef();
  *document = nullptr;
  // The control gets the whole client area, both as its position and as its clipping area.
  GetClientRect(window_, position);
  *clip = *position;
  info->fMDIApp = FALSE;
  info->hwndFrame = GetAncestor(window_, GA_ROOT);
  // No accelerator keys are offered to the control.
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

STDMETHODIMP Win32BrowserSite::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP Win32BrowserSite::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                      UINT*) {
  switch (id) {
    case DISPID_DOCUMENTCOMPLETE: {
      // (frame, address)
      const VARIANT* frame = Argument(params, 0);
      // The frame pointer is only lent for the call: a handler that keeps it must add its own
      // reference. Pages with frames raise this event for each frame, and the pointer tells them
      // apart.
      if (onDocumentComplete && frame != nullptr && frame->vt == VT_DISPATCH && frame->pdispVal != nullptr)
        onDocumentComplete(frame->pdispVal, Text(Argument(params, 1)));
      break;
    }
    case DISPID_BEFORENAVIGATE2: {
      // (frame, address, flags, target frame, posted data, headers, cancel)
      const VARIANT* frame = Argument(params, 0);
      if (onBeforeNavigate && frame != nullptr && frame->vt == VT_DISPATCH && frame->pdispVal != nullptr)
        onBeforeNavigate(frame->pdispVal, Text(Argument(params, 1)));
      break;
    }
    case kNavigateError: {
      // (frame, address, target frame, status, cancel)
      const VARIANT* frame = Argument(params, 0);
      const VARIANT* status = Argument(params, 3);
      // The status may come wrapped in a variant by reference or as a plain number; in any other
      // form the handler gets 0.
      long code = 0;
      if (status != nullptr && status->vt == (VT_VARIANT | VT_BYREF) && status->pvarVal != nullptr &&
          status->pvarVal->vt == VT_I4)
        code = status->pvarVal->lVal;
      else if (status != nullptr && status->vt == VT_I4)
        code = status->lVal;
      if (onNavigateError && frame != nullptr && frame->vt == VT_DISPATCH && frame->pdispVal != nullptr)
        onNavigateError(frame->pdispVal, code);
      break;
    }
    // Both new-window events carry cancel as their second argument: of two arguments that is
    // rgvarg[0], of five rgvarg[3].
    case DISPID_NEWWINDOW2:
      // (new window, cancel)
      newWindow(Argument(params, 1));
      break;
    case kNewWindow3:
      // (new window, cancel, flags, referring address, address)
      newWindow(Argument(params, 1));
      break;
    // Other events are accepted and ignored.
    default:
      break;
  }
  return S_OK;
}

// onNewWindow returns true to refuse. The answer is written through the control's own pointer,
// which it reads once Invoke() has returned.
void Win32BrowserSite::newWindow(VARIANT* cancel) {
  // Refused unless the program lets it open.
  const bool refuse = onNewWindow ? onNewWindow() : true;
  if (cancel != nullptr && cancel->vt == (VT_BOOL | VT_BYREF) && cancel->pboolVal != nullptr)
    *cancel->pboolVal = refuse ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace callvane
