/*
 * Puts the program's questions to the user through system dialogs, which hold the caller until
 * they are answered, and copies text to the clipboard. Text comes in as UTF-8 and is widened for
 * the W functions. The methods share no state; just the colour dialog's custom colours outlive a
 * call.
 */
#include "platform/win32/Win32Dialogs.h"

#include <windows.h>

#include <commdlg.h>

#include <cstring>

#include "platform/win32/WideText.h"

namespace callvane {

Dialogs::Answer Win32Dialogs::messageBox(const std::string& text, Buttons buttons, Icon icon,
                                         const std::string& title) {
  UINT type = MB_OK;
  if (buttons == Buttons::OkCancel) type = MB_OKCANCEL;
  if (buttons == Buttons::YesNo) type = MB_YESNO;
  if (icon == Icon::Information) type |= MB_ICONINFORMATION;
  if (icon == Icon::Exclamation) type |= MB_ICONEXCLAMATION;
  if (icon == Icon::Critical) type |= MB_ICONERROR;
  // Topmost: Callvane's own windows often are (a panel, the browser face, the extended window),
  // and a box beneath them could not be answered.
  const int result = MessageBoxW(nullptr, Utf8ToWide(text).c_str(), Utf8ToWide(title).c_str(),
                                 type | MB_SETFOREGROUND | MB_TOPMOST);
  switch (result) {
    case IDCANCEL:
      return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    case IDYES:
      return Answer::Yes;
    case IDNO:
      return Answer::No;
    case IDOK:
      return Answer::Ok;
    default:  // the box could not be shown: the answer that changes nothing
      return buttons == Buttons::Ok ? Answer::Ok : (buttons == Buttons::YesNo ? Answer::No : Answer::Cancel);
  }
}

std::optional<std::uint32_t> Win32Dialogs::chooseColor(std::uint32_t initial) {
  // Static because the dialog writes the user's custom colours back here, so the next call still
  // offers them.
  static COLORREF custom[16] = {};
  CHOOSECOLORW choose{};
  choose.lStructSize = sizeof choose;
  // A COLORREF has a zero top byte: 0xFF336699 becomes 0x00336699, which is red 0x99, green 0x66,
  // blue 0x33.
  choose.rgbResult = initial & 0x00FFFFFF;
  choose.lpCustColors = custom;
  choose.Flags = CC_RGBINIT | CC_FULLOPEN;
  if (!ChooseColorW(&choose)) return std::nullopt;
  return static_cast<std::uint32_t>(choose.rgbResult);
}

void Win32Dialogs::setClipboardText(const std::string& text) {
  const std::wstring wide = Utf8ToWide(text);
  // Fails while another program has the clipboard open; the old contents then stay.
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  // The terminating null is copied too: "Hi" takes (2 + 1) * 2 = 6 bytes.
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* target = GlobalLock(memory)) {
      std::memcpy(target, wide.c_str(), bytes);
      GlobalUnlock(memory);
      // On success the system owns the memory, so it is freed here just on failure.
      if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

}  // namespace callvane
