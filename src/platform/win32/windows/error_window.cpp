/*
 * Shows lines of text in a list box with one button below it and reports the user's actions to an
 * ErrorEvents object. The constructor creates the window, then its controls, and lays them out;
 * AppendLine fills the list and Show brings the window to the front. The button, the close box and
 * the end of the session all end as calls on the events object, and nothing here hides or destroys
 * the window in answer to them.
 */
#include "platform/win32/windows/error_window.h"

#include "core/texts.h"
#include "platform/win32/windows/layout.h"
#include "platform/win32/windows/window_base.h"
#include "res/resource.h"

namespace navul::win32 {

namespace {

// Starting at 201 keeps these apart from IDOK, which is 1 and which Dispatch handles separately;
// kCommand1 is 202.
enum ControlId : int { kList1 = 201, kCommand1 };

// Sizes are in twips, 1440 to the inch, which makes 15 to the pixel at 96 dpi: 6030 by 3810 is 402
// by 254 pixels there.
constexpr int kClientWidth = 6030;
constexpr int kClientHeight = 3810;
constexpr TwipsRect kList1Rect{15, 30, 5985, 3180};
constexpr TwipsRect kCommand1Rect{1920, 3330, 2400, 390};
constexpr int kListFontPoints = 12;

class ErrorWindow final : public WindowBase, public ErrorView {
 public:
  ErrorWindow(ErrorEvents& events, HINSTANCE instance, HWND owner) : events_(events) {
    Create(instance, L"NavulErrors", IDI_NAVUL_ERROR, texts::kErrorCaption,
           WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, WS_EX_DLGMODALFRAME, owner);
    // Not sorted, one selectable line, a vertical scroll bar only: long lines are cut at the edge.
    list_ = CreateControl(Hwnd(), instance, L"LISTBOX", L"",
                          WS_TABSTOP | WS_GROUP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                          WS_EX_CLIENTEDGE, kList1);
    // Not the default button: Enter and Escape leave the window as it is.
    ok_ = CreateControl(Hwnd(), instance, L"BUTTON", texts::kOk, WS_TABSTOP | BS_PUSHBUTTON, 0, kCommand1);
    SetControlFont(ok_, DefaultGuiFont());
    TrimSystemMenu(Hwnd());
    Layout(WindowDpi(Hwnd()));
    CentreOnScreen(Hwnd());
  }

  ~ErrorWindow() override {
    if (listFont_) DeleteObject(listFont_);
  }

  void AppendLine(const std::wstring& line) override {
    // The index -1 puts the line at the end of the list.
    SendMessageW(list_, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(line.c_str()));
  }

  void Show() override {
    CentreOnScreen(Hwnd());
    ShowWindow(Hwnd(), SW_SHOWNORMAL);
    SetForegroundWindow(Hwnd());
    SetFocus(list_);
  }

 private:
  void Layout(int dpi) {
    SetClientSize(Hwnd(), kClientWidth, kClientHeight, dpi);
    // A negative height asks for the height of the characters rather than of the cell: 12 points
    // give -16 at 96 dpi and -24 at 144 dpi.
    HFONT font = CreateFontW(-MulDiv(kListFontPoints, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, texts::kGothicFont);
    if (font) {
      SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
      // A list box does not own its font, so the old one may go only after the list has been given
      // the new one. When CreateFontW fails, the old font simply stays in use.
      if (listFont_) DeleteObject(listFont_);
      listFont_ = font;
    }
    PlaceChild(list_, kList1Rect, dpi);
    PlaceChild(ok_, kCommand1Rect, dpi);
  }

  std::optional<LRESULT> Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_COMMAND:
        if (LOWORD(wParam) == kCommand1 && HIWORD(wParam) == BN_CLICKED) events_.Command1_Click();
        // Enter presses the button only while it has the focus; Escape does nothing.
        if (LOWORD(wParam) == IDOK && GetFocus() == ok_) events_.Command1_Click();
        return 0;
      case WM_CLOSE:
        // DefWindowProcW would destroy the window; returning 0 keeps it alive and leaves the
        // decision to the events object.
        events_.Form_QueryUnload();
        return 0;
      case WM_QUERYENDSESSION:
        // While hidden the window is not closed by the system's end: the main window answers that.
        if (IsWindowVisible(Hwnd())) events_.Form_QueryUnload();
        return TRUE;
      case WM_ENDSESSION:
        // wParam is zero when the session does not end after all. A window hidden since
        // WM_QUERYENDSESSION is not reported a second time.
        if (wParam && IsWindowVisible(Hwnd())) events_.Form_QueryUnload();
        return 0;
      case WM_ACTIVATE:
        KeepFocusAcrossActivation(wParam, list_);
        return 0;
      case WM_DPICHANGED:
        Layout(LOWORD(wParam));
        MoveToSuggestedPlace(lParam);
        return 0;
      default:
        return std::nullopt;
    }
  }

  ErrorEvents& events_;
  HWND list_ = nullptr;
  HWND ok_ = nullptr;
  HFONT listFont_ = nullptr;
};

}  // namespace

std::unique_ptr<ErrorView> CreateErrorWindow(ErrorEvents& events, HINSTANCE instance, HWND owner) {
  return std::make_unique<ErrorWindow>(events, instance, owner);
}

}  // namespace navul::win32
