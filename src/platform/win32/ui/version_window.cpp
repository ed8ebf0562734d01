#include "platform/win32/ui/version_window.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "core/texts.h"
#include "platform/win32/ui/version_layout.h"
#include "resource.h"

namespace navul::win32 {

namespace {

constexpr wchar_t kClassName[] = L"NavulVersionWindow";
// Not IDOK or IDCANCEL: a dialog-style message loop turns Enter and Escape into those.
enum ControlId : int { kLabel1Id = 101, kImage1Id, kLabel2Id, kText1Id, kCommand1Id, kCommand2Id };

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

template <class Function>
Function UserEntry(const char* name) {
  FARPROC proc = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

// The per-monitor calls exist from Windows 10 1607 on; older systems get the system DPI.
UINT SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT WindowDpi(HWND window) {
  using Fn = UINT(WINAPI*)(HWND);
  static const Fn getDpiForWindow = UserEntry<Fn>("GetDpiForWindow");
  if (getDpiForWindow) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi > 0) return dpi;
  }
  return SystemDpi();
}

RECT OuterRect(int clientWidth, int clientHeight, UINT dpi) {
  using Fn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const Fn adjustForDpi = UserEntry<Fn>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, clientWidth, clientHeight};
  if (!adjustForDpi || !adjustForDpi(&rect, kStyle, FALSE, kExStyle, dpi)) {
    AdjustWindowRectEx(&rect, kStyle, FALSE, kExStyle);
  }
  return rect;
}

int MetricForDpi(int index, UINT dpi) {
  using Fn = int(WINAPI*)(int, UINT);
  static const Fn metricForDpi = UserEntry<Fn>("GetSystemMetricsForDpi");
  return metricForDpi ? metricForDpi(index, dpi) : GetSystemMetrics(index);
}

HFONT NamedFont(const wchar_t* face, int centipoints, bool italic, UINT dpi) {
  return CreateFontW(about_layout::FontHeight(centipoints, dpi), 0, 0, 0, FW_NORMAL, italic ? TRUE : FALSE,
                     FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face);
}

// Text1 keeps the arrows and characters; Tab, Enter and Escape go to the window as they would
// from a one-line box. A multi-line box in a dialog-style loop would otherwise close the window
// on Escape.
LRESULT CALLBACK LockedTextProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                     DWORD_PTR) {
  switch (message) {
    case WM_GETDLGCODE:
      return DefSubclassProc(window, message, wParam, lParam) & ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
    case WM_KEYDOWN:
    case WM_CHAR:
      if (wParam == VK_ESCAPE) return 0;
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

class VersionWindow final : public VersionView {
 public:
  VersionWindow(VersionEvents& events, HINSTANCE instance);
  ~VersionWindow() override;
  VersionWindow(const VersionWindow&) = delete;
  VersionWindow& operator=(const VersionWindow&) = delete;

  void SetAboutText(const std::wstring& text) override;
  void Show() override;
  WindowHandle Handle() override { return window_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  // Places and sizes everything, fonts and icons included, for dpi.
  void Layout(UINT dpi);
  void CentreOnScreen();
  void Paint();
  void DrawBanner(const DRAWITEMSTRUCT& item);
  void ReleaseFonts();

  VersionEvents& events_;
  HINSTANCE instance_;
  HWND owner_ = nullptr;
  HWND window_ = nullptr;
  HWND label1_ = nullptr, image1_ = nullptr, label2_ = nullptr, text1_ = nullptr;
  HWND command1_ = nullptr, command2_ = nullptr;
  HFONT defaultFont_ = nullptr, gothic_ = nullptr, mincho_ = nullptr;
  HICON bigIcon_ = nullptr, smallIcon_ = nullptr;
  HBITMAP banner_ = nullptr;
  HBRUSH background_ = nullptr;
  UINT dpi_ = 96;
};

VersionWindow::VersionWindow(VersionEvents& events, HINSTANCE instance) : events_(events), instance_(instance) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  if (!GetClassInfoExW(instance_, kClassName, &windowClass)) {
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &VersionWindow::Procedure;
    windowClass.hInstance = instance_;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);
  }

  background_ = CreateSolidBrush(about_layout::kBackground);
  banner_ = static_cast<HBITMAP>(
      LoadImageW(instance_, MAKEINTRESOURCEW(IDB_NAVUL_BANNER), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));

  // A hidden owner keeps the window off the taskbar without making it a tool window.
  owner_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance_, nullptr);
  window_ = CreateWindowExW(kExStyle, kClassName, texts::kAboutCaption, kStyle, 0, 0, 0, 0, owner_, nullptr,
                            instance_, this);
  if (!window_) return;
  // A fixed dialog's menu: move and close only.
  if (HMENU menu = GetSystemMenu(window_, FALSE)) {
    for (UINT command : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) DeleteMenu(menu, command, MF_BYCOMMAND);
  }
  CreateControls();
  Layout(WindowDpi(window_));
  CentreOnScreen();
}

VersionWindow::~VersionWindow() {
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (owner_) DestroyWindow(owner_);
  ReleaseFonts();
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
  if (banner_) DeleteObject(banner_);
  if (background_) DeleteObject(background_);
}

void VersionWindow::CreateControls() {
  auto child = [this](DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style, int id) {
    return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  };
  label1_ = child(0, L"STATIC", texts::kAboutLabel, SS_LEFT | SS_NOPREFIX, kLabel1Id);
  image1_ = child(0, L"STATIC", L"", SS_OWNERDRAW, kImage1Id);
  label2_ = child(0, L"STATIC", texts::kVersionLabel, SS_LEFT | SS_NOPREFIX, kLabel2Id);
  // Locked: the text can be read, selected and scrolled, not changed.
  text1_ = child(WS_EX_CLIENTEDGE, L"EDIT", L"",
                 WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_LEFT, kText1Id);
  SetWindowSubclass(text1_, &LockedTextProcedure, 1, 0);
  command1_ = child(0, L"BUTTON", texts::kAboutOk, WS_TABSTOP | BS_PUSHBUTTON, kCommand1Id);
  command2_ = child(0, L"BUTTON", texts::kHelp, WS_TABSTOP | BS_PUSHBUTTON, kCommand2Id);
}

void VersionWindow::ReleaseFonts() {
  for (HFONT* font : {&defaultFont_, &gothic_, &mincho_}) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
  }
}

void VersionWindow::Layout(UINT dpi) {
  dpi_ = dpi;
  HFONT oldFonts[] = {defaultFont_, gothic_, mincho_};
  defaultFont_ = NamedFont(texts::kGothicFont, about_layout::kDefaultFontCentipoints, false, dpi);
  gothic_ = NamedFont(texts::kGothicFont, about_layout::kFontCentipoints, false, dpi);
  mincho_ = NamedFont(texts::kMinchoFont, about_layout::kFontCentipoints, true, dpi);

  auto px = [dpi](int twips) { return about_layout::ToPixels(twips, dpi); };
  auto place = [&](HWND control, const about_layout::Rect& rect, HFONT font) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    MoveWindow(control, px(rect.left), px(rect.top), px(rect.width), px(rect.height), FALSE);
  };
  // A label takes the size of its text in its own font. Where a substitute font runs wider than
  // the design's, the label moves left rather than lose its last letters at the window's edge.
  auto placeLabel = [&](HWND control, const about_layout::Rect& rect, HFONT font, const wchar_t* text) {
    SIZE size{0, 0};
    if (HDC dc = GetDC(control)) {
      HGDIOBJ old = SelectObject(dc, font);
      GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
      SelectObject(dc, old);
      ReleaseDC(control, dc);
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    const int left = std::max(0, std::min(px(rect.left), px(about_layout::kClientWidth) - static_cast<int>(size.cx)));
    MoveWindow(control, left, px(rect.top), size.cx, size.cy, FALSE);
  };
  placeLabel(label1_, about_layout::kLabel1, gothic_, texts::kAboutLabel);
  place(image1_, about_layout::kImage1, defaultFont_);
  placeLabel(label2_, about_layout::kLabel2, defaultFont_, texts::kVersionLabel);
  place(text1_, about_layout::kText1, defaultFont_);
  place(command1_, about_layout::kCommand1, mincho_);
  place(command2_, about_layout::kCommand2, mincho_);
  for (HFONT font : oldFonts) {
    if (font) DeleteObject(font);
  }

  HICON oldBig = bigIcon_, oldSmall = smallIcon_;
  bigIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_NAVUL_ABOUT), IMAGE_ICON,
                                           MetricForDpi(SM_CXICON, dpi), MetricForDpi(SM_CYICON, dpi), 0));
  smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_NAVUL_ABOUT), IMAGE_ICON,
                                             MetricForDpi(SM_CXSMICON, dpi), MetricForDpi(SM_CYSMICON, dpi), 0));
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  if (oldBig) DestroyIcon(oldBig);
  if (oldSmall) DestroyIcon(oldSmall);

  const RECT outer = OuterRect(px(about_layout::kClientWidth), px(about_layout::kClientHeight), dpi);
  SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(window_, nullptr, TRUE);
}

void VersionWindow::CentreOnScreen() {
  RECT rect;
  GetWindowRect(window_, &rect);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor)) area = monitor.rcWork;
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  const int left = area.left + (area.right - area.left - width) / 2;
  const int top = area.top + (area.bottom - area.top - height) / 2;
  SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void VersionWindow::SetAboutText(const std::wstring& text) { SetWindowTextW(text1_, text.c_str()); }

void VersionWindow::Show() {
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  SetForegroundWindow(window_);
  SetFocus(command1_);
}

void VersionWindow::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  if (!dc) return;
  RECT client;
  GetClientRect(window_, &client);
  // One pixel at 96 DPI, as thick as the scale makes it.
  const int thickness = std::max(1, about_layout::ToPixels(15, dpi_));
  auto rule = [&](int topTwips, COLORREF colour) {
    const int top = about_layout::ToPixels(topTwips, dpi_);
    RECT line{0, top, about_layout::ToPixels(about_layout::kClientWidth, dpi_), top + thickness};
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &line, nullptr, 0, nullptr);
  };
  rule(about_layout::kLine2Top, about_layout::kLine2Colour);
  rule(about_layout::kLine1Top, about_layout::kLine1Colour);
  EndPaint(window_, &paint);
}

void VersionWindow::DrawBanner(const DRAWITEMSTRUCT& item) {
  FillRect(item.hDC, &item.rcItem, background_);
  if (!banner_) return;
  BITMAP info{};
  GetObjectW(banner_, sizeof info, &info);
  HDC source = CreateCompatibleDC(item.hDC);
  if (!source) return;
  HGDIOBJ old = SelectObject(source, banner_);
  const int width = item.rcItem.right - item.rcItem.left, height = item.rcItem.bottom - item.rcItem.top;
  if (width == info.bmWidth && height == info.bmHeight) {
    BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, width, height, source, 0, 0, SRCCOPY);
  } else {
    // Scaled with the rest of the window at other DPIs.
    SetStretchBltMode(item.hDC, HALFTONE);
    SetBrushOrgEx(item.hDC, 0, 0, nullptr);
    StretchBlt(item.hDC, item.rcItem.left, item.rcItem.top, width, height, source, 0, 0, info.bmWidth,
               info.bmHeight, SRCCOPY);
  }
  SelectObject(source, old);
  DeleteDC(source);
}

LRESULT CALLBACK VersionWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<VersionWindow*>(create->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<VersionWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  // Nothing may unwind through the system's frames.
  try {
    return self->Dispatch(message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

LRESULT VersionWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
        const HWND from = reinterpret_cast<HWND>(lParam);
        if (from == command1_) events_.OnOk();
        else if (from == command2_) events_.OnHelp();
      }
      return 0;
    case WM_CLOSE:
      events_.OnClose();
      return 0;
    case WM_ENDSESSION:
      if (wParam) events_.OnClose();
      return 0;
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window_, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, background_);
      return 1;
    }
    case WM_PAINT:
      Paint();
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      if (reinterpret_cast<HWND>(lParam) == text1_) {
        // Locked, not disabled: the text box keeps the colours of one that can be edited.
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, about_layout::kBackground);
      return reinterpret_cast<LRESULT>(background_);
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item && item->hwndItem == image1_) {
        DrawBanner(*item);
        return TRUE;
      }
      break;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      Layout(HIWORD(wParam));
      if (suggested) {
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<VersionView> CreateVersionWindow(VersionEvents& events, HINSTANCE instance) {
  return std::make_unique<VersionWindow>(events, instance);
}

}  // namespace navul::win32
