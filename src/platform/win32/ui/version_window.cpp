/*
 * Shows the about window: a banner, a locked text box and two buttons on a coloured ground with a
 * two-tone rule. The constructor makes the brush and bitmap, then the window, then its controls,
 * and finally runs Layout, which stores the DPI that Paint later scales by. Dispatch answers the
 * window's messages, passing button presses and close requests to the VersionEvents object and
 * painting the ground, rule and banner itself. The GDI objects and icons belong to the window
 * object and are released in its destructor.
 */
#include "platform/win32/ui/version_window.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <string>

#include "forms/window_layouts.h"
#include "platform/win32/ui/described_controls.h"
#include "platform/win32/ui/layout.h"
#include "platform/win32/ui/window_base.h"
#include "res/resource.h"

namespace navul::win32 {

namespace {

using forms::ControlRole;

const forms::WindowDescription& Description() { return forms::AboutWindowDescription(); }

COLORREF Colour(const forms::Rgb& rgb) {
  return RGB(static_cast<BYTE>(rgb.red), static_cast<BYTE>(rgb.green), static_cast<BYTE>(rgb.blue));
}

// The about text keeps the arrows and characters; Tab, Enter and Escape go to the window as they would
// from a one-line box. A multi-line box in a dialog-style loop would otherwise close the window
// on Escape.
LRESULT CALLBACK LockedTextProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_GETDLGCODE:
      // Clearing the two bits lets the dialog keys act on Tab, Enter and Escape while the arrow
      // and character bits stay: a reply of 0x8D becomes 0x89.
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

class VersionWindow final : public WindowBase, public VersionView {
 public:
  VersionWindow(VersionEvents& events, HINSTANCE instance) : events_(events), instance_(instance) {
    INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&common);
    // Made before the window, because the erase and static colour handlers use this brush once
    // messages arrive.
    background_ = CreateSolidBrush(Colour(forms::AboutWindowDecoration().ground));
    banner_ = static_cast<HBITMAP>(
        LoadImageW(instance_, MAKEINTRESOURCEW(IDB_NAVUL_BANNER), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    CreateWithHiddenOwner(instance, L"NavulVersionWindow", IDI_NAVUL_ABOUT, Description().caption,
                          WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
    // Without a window, controls_ stays empty and the control handles stay null, which is why the
    // destructor tests each handle first.
    if (!Hwnd()) return;
    TrimSystemMenu(Hwnd());
    // Ids 101 on, not IDOK or IDCANCEL: a dialog-style message loop turns Enter and Escape into those.
    // The controls do not clip each other: the version label stands over the banner's corner.
    controls_.emplace(Hwnd(), instance, Description(),
                      ControlMaking{.firstId = 101, .clipSiblings = false, .groupFirstTabStop = false});
    text_ = controls_->Get(ControlRole::AboutText);
    bannerControl_ = controls_->Get(ControlRole::Banner);
    // The procedure and the id 1 together identify the subclass, so the destructor must pass the
    // same pair to remove it.
    SetWindowSubclass(text_, &LockedTextProcedure, 1, 0);
    // Needs controls_ to be filled, and must come before centring, which depends on the final
    // size.
    Layout(WindowDpi(Hwnd()));
    CentreOnScreen(Hwnd());
  }

  ~VersionWindow() override {
    if (text_) RemoveWindowSubclass(text_, &LockedTextProcedure, 1);
    if (bigIcon_) DestroyIcon(bigIcon_);
    if (smallIcon_) DestroyIcon(smallIcon_);
    if (banner_) DeleteObject(banner_);
    if (background_) DeleteObject(background_);
  }

  void SetAboutText(const std::wstring& text) override { SetWindowTextW(text_, text.c_str()); }

  void Show() override {
    ShowWindow(Hwnd(), SW_SHOW);
    // Paints at once instead of waiting for the queue to run empty.
    UpdateWindow(Hwnd());
    SetForegroundWindow(Hwnd());
    // Focus starts on the OK button, so the keyboard can press it straight away.
    SetFocus(controls_->Get(ControlRole::AboutOkButton));
  }

  WindowHandle Handle() override { return Hwnd(); }

 private:
  // Places and sizes everything, fonts and icons included, for dpi.
  void Layout(int dpi) override {
    dpi_ = dpi;
    controls_->Layout(dpi);
    // The old icons are kept until WM_SETICON has put the new ones in place; destroying them
    // sooner would leave the window holding dead handles. On the first call both are null.
    HICON oldBig = bigIcon_, oldSmall = smallIcon_;
    bigIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_NAVUL_ABOUT), IMAGE_ICON,
                                             MetricForDpi(SM_CXICON, dpi), MetricForDpi(SM_CYICON, dpi), 0));
    smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_NAVUL_ABOUT), IMAGE_ICON,
                                               MetricForDpi(SM_CXSMICON, dpi), MetricForDpi(SM_CYSMICON, dpi), 0));
    SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    if (oldBig) DestroyIcon(oldBig);
    if (oldSmall) DestroyIcon(oldSmall);
    SetClientSize(Hwnd(), Description().clientWidth, Description().clientHeight, dpi);
    // The rule is drawn from dpi_ and not by a control, so the whole client area has to be
    // repainted at the new scale.
    InvalidateRect(Hwnd(), nullptr, TRUE);
  }

  void Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(Hwnd(), &paint);
    if (!dc) return;
    const forms::AboutDecoration& look = forms::AboutWindowDecoration();
    // One pixel at 96 DPI, as thick as the scale makes it.
    const int thickness = std::max(1, TwipsToPixels(look.ruleThickness, dpi_));
    auto rule = [&](int topTwips, const forms::Rgb& colour) {
      const int top = TwipsToPixels(topTwips, dpi_);
      RECT line{0, top, TwipsToPixels(Description().clientWidth, dpi_), top + thickness};
      SetBkColor(dc, Colour(colour));
      // With ETO_OPAQUE and no text, this fills the rectangle with the background colour just set,
      // so no brush has to be made and deleted.
      ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &line, nullptr, 0, nullptr);
    };
    rule(look.darkRuleTop, look.darkRule);
    rule(look.lightRuleTop, look.lightRule);
    EndPaint(Hwnd(), &paint);
  }

  void DrawBanner(const DRAWITEMSTRUCT& item) {
    // The ground goes down first, so that a banner that failed to load leaves a plain area.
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
      // HALFTONE stretching uses a brush, and setting that mode calls for the brush origin to be
      // set again, or the pattern may be misaligned.
      SetBrushOrgEx(item.hDC, 0, 0, nullptr);
      StretchBlt(item.hDC, item.rcItem.left, item.rcItem.top, width, height, source, 0, 0, info.bmWidth, info.bmHeight,
                 SRCCOPY);
    }
    // The bitmap must be out of the memory DC before that DC goes, since banner_ is selected again
    // at the next draw and deleted in the destructor.
    SelectObject(source, old);
    DeleteDC(source);
  }

  // A value means the message was answered here; nullopt leaves it to the caller.
  std::optional<LRESULT> Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_COMMAND:
        // A zero lParam means that no control sent the command. Escape arrives that way, as no
        // button has the id IDCANCEL, and is dropped here.
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0 && controls_) {
          const HWND from = reinterpret_cast<HWND>(lParam);
          if (from == controls_->Get(ControlRole::AboutOkButton)) {
            events_.OnOk();
          } else if (from == controls_->Get(ControlRole::HelpButton)) {
            events_.OnHelp();
          }
        }
        return 0;
      case WM_CLOSE:
        events_.OnClose();
        return 0;
      case WM_ENDSESSION:
        // wParam is zero when the session end was called off, and the window then stays open.
        if (wParam) events_.OnClose();
        return 0;
      case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(Hwnd(), &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, background_);
        // Nonzero tells Windows that the background is done, so BeginPaint does not ask for
        // another erase.
        return 1;
      }
      case WM_PAINT:
        Paint();
        return 0;
      case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // A read-only edit box asks for its colours through the static message, so it has to be
        // told apart from the labels by handle.
        if (reinterpret_cast<HWND>(lParam) == text_) {
          // Locked, not disabled: the text box keeps the colours of one that can be edited.
          SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
          SetBkColor(dc, GetSysColor(COLOR_WINDOW));
          // System colour brushes belong to Windows and must not be deleted.
          return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, Colour(forms::AboutWindowDecoration().ground));
        // Labels get the window's own brush, so they blend into the ground; it stays owned by this
        // object.
        return reinterpret_cast<LRESULT>(background_);
      }
      case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item && item->hwndItem == bannerControl_) {
          DrawBanner(*item);
          return TRUE;
        }
        return std::nullopt;
      }
      default:
        return std::nullopt;
    }
  }

  VersionEvents& events_;
  HINSTANCE instance_;
  std::optional<DescribedControls> controls_;
  // Both handles are borrowed from controls_ for quick comparison in Dispatch.
  HWND text_ = nullptr;
  HWND bannerControl_ = nullptr;
  HICON bigIcon_ = nullptr, smallIcon_ = nullptr;
  HBITMAP banner_ = nullptr;
  HBRUSH background_ = nullptr;
  int dpi_ = 96;
};

}  // namespace

std::unique_ptr<VersionView> CreateVersionWindow(VersionEvents& events, HINSTANCE instance) {
  return std::make_unique<VersionWindow>(events, instance);
}

}  // namespace navul::win32
