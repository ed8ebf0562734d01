#pragma once
// Window layout in twips (1440 to the inch, 15 to the pixel at 96 DPI), scaled to a window's DPI.

#include <windows.h>

#include "forms/window_layouts.h"

namespace navul::win32 {

using forms::TwipsRect;

inline int TwipsToPixels(int twips, int dpi) { return MulDiv(twips, dpi, 1440); }

// The DPI the window is shown at: its monitor's where the system tells it, else the screen's.
int WindowDpi(HWND window);

// A system metric (SM_...) at dpi, where the system gives it per DPI; else the system's.
int MetricForDpi(int index, int dpi);

// Sizes the window so that its client area is width by height twips, keeping its place.
void SetClientSize(HWND window, int widthTwips, int heightTwips, int dpi);

// Places a child at a rectangle given in twips from the parent's client area.
void PlaceChild(HWND child, const TwipsRect& rect, int dpi);

// Moves a top-level window to the middle of the work area of the screen that holds it.
void CentreOnScreen(HWND window);

// The stock font the controls use.
HFONT DefaultGuiFont();

// Sends the font to the control without redrawing it.
void SetControlFont(HWND control, HFONT font);

// An icon from the program's resources at the given pixel size; nullptr when absent.
HICON LoadIconImage(HINSTANCE instance, int resourceId, int size);

}  // namespace navul::win32
