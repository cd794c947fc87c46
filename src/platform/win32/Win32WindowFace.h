#pragma once

#include <string>

#include "app/FormView.h"

namespace callvane::win32 {

// A top-level window's own properties on the system window `w` (an HWND), in twips where
// they are places and sizes. Each getter returns false when the window cannot say (it is
// minimized, maximized or gone), so that the caller keeps its own record.
void SetCaption(void* w, const std::string& caption);
bool GetGeometry(void* w, Rect& twips);
void SetGeometry(void* w, const Rect& twips);
bool GetClientSize(void* w, int& width, int& height);
bool GetState(void* w, WindowState& state);
// Applied only to a visible window; a hidden one takes it when shown.
void SetState(void* w, WindowState state);
bool IsShown(void* w);
void Show(void* w, bool visible, WindowState state);
void SetBorder(void* w, BorderStyle style);
void SetTopMost(void* w, bool on_top, const Rect& pixels);
void BringToTop(void* w);
void Redraw(void* w);
void Flash(void* w);

}  // namespace callvane::win32
