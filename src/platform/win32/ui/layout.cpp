/*
 * Scales twip measurements to pixels at a given DPI and applies them to windows and child
 * controls. The per-DPI calls are looked up in user32 at run time and kept in function statics,
 * each with a system-wide call to fall back on. Callers read WindowDpi, pass that number to the
 * sizing and placing functions, and centre last, because centring works from the window's current
 * outer size.
 */
#include "platform/win32/ui/layout.h"

namespace navul::win32 {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using MetricForDpiFn = int(WINAPI*)(int, UINT);

// Windows 10 functions, looked up so that the program still starts on older systems.
template <typename Fn>
Fn User32Function(const char* name) {
  // The module handle is borrowed, so nothing is released; a missing function gives null, which
  // callers must test for.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (!user32) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

}  // namespace

int WindowDpi(HWND window) {
  static const auto getDpiForWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
  if (getDpiForWindow && window) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

int MetricForDpi(int index, int dpi) {
  static const auto metricForDpi = User32Function<MetricForDpiFn>("GetSystemMetricsForDpi");
  return metricForDpi ? metricForDpi(index, static_cast<UINT>(dpi)) : GetSystemMetrics(index);
}

void SetClientSize(HWND window, int widthTwips, int heightTwips, int dpi) {
  RECT rect{0, 0, TwipsToPixels(widthTwips, dpi), TwipsToPixels(heightTwips, dpi)};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  static const auto adjustForDpi = User32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  // Grows the rectangle from the client area to the whole window: 5100 twips at 96 DPI are 340
  // pixels, and the frame comes on top.
  if (!adjustForDpi || !adjustForDpi(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi))) {
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A caption that wraps or a menu bar can leave the client area off by a few pixels; correct it once.
  RECT client{};
  GetClientRect(window, &client);
  // If 340 pixels were asked for and 338 came out, dx is 2 and the outer width grows by 2.
  const int dx = TwipsToPixels(widthTwips, dpi) - (client.right - client.left);
  const int dy = TwipsToPixels(heightTwips, dpi) - (client.bottom - client.top);
  if (dx != 0 || dy != 0) {
    RECT outer{};
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + dx, outer.bottom - outer.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Position and size are rounded separately, so edges can differ by a pixel: at 144 DPI, left 105
// and width 105 twips give 11 + 11 = 22, while 210 twips give 21.
void PlaceChild(HWND child, const TwipsRect& rect, int dpi) {
  SetWindowPos(child, nullptr, TwipsToPixels(rect.left, dpi), TwipsToPixels(rect.top, dpi),
               TwipsToPixels(rect.width, dpi), TwipsToPixels(rect.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
}

void CentreOnScreen(HWND window) {
  RECT outer{};
  GetWindowRect(window, &outer);
  RECT area{};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
  if (monitor && GetMonitorInfoW(monitor, &info)) {
    area = info.rcWork;
  } else if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
    area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  // The area's own origin is added because a second monitor need not start at 0: with left 1920,
  // width 1920 and a 340 pixel window, x is 1920 + 790 = 2710.
  const int x = area.left + (area.right - area.left - width) / 2;
  const int y = area.top + (area.bottom - area.top - height) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT DefaultGuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

void SetControlFont(HWND control, HFONT font) {
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// Not shared: the system's shared copy would be one size for every request.
HICON LoadIconImage(HINSTANCE instance, int resourceId, int size) {
  // The caller owns the icon and releases it with DestroyIcon.
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

}  // namespace navul::win32
