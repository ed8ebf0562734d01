#include "platform/win32/ui/main_window.h"

#include <array>

#include "core/texts.h"
#include "platform/win32/ui/controls.h"
#include "platform/win32/ui/layout.h"
#include "platform/win32/ui/window_base.h"
#include "res/resource.h"

namespace navul::win32 {

namespace {

enum ControlId : int {
  kCombo1 = 101,
  kLabel1,
  kCommand1,
  kCommand2,
  kCommand3,
  kCommand4,
  kCheck1,
  kFrame1,
  kCheck2,
  kCheck3,
};

constexpr int kClientWidth = 5415;
constexpr int kClientHeight = 1725;
constexpr TwipsRect kFrame1Rect{60, 1050, 3870, 600};

struct ControlEntry {
  int id;
  const wchar_t* className;
  const wchar_t* text;
  DWORD style;
  TwipsRect rect;  // in the client area; Frame1's children already moved by the frame's place
};

// In tab order. The label and the frame take no focus.
const std::array<ControlEntry, 10> kControls{{
    {kCombo1, L"COMBOBOX", L"", WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
     {75, 360, 3930, 300}},
    {kLabel1, L"STATIC", texts::kMainLabel, SS_LEFT | SS_NOPREFIX, {120, 120, 1725, 180}},
    {kCommand1, L"BUTTON", texts::kOk, WS_TABSTOP | BS_DEFPUSHBUTTON, {4140, 45, 1200, 345}},
    {kCommand2, L"BUTTON", texts::kCancel, WS_TABSTOP | BS_PUSHBUTTON, {4140, 450, 1200, 345}},
    {kCommand3, L"BUTTON", texts::kBrowse, WS_TABSTOP | BS_PUSHBUTTON, {4155, 900, 1200, 345}},
    {kCommand4, L"BUTTON", texts::kClearHistory, WS_TABSTOP | BS_PUSHBUTTON, {4140, 1350, 1200, 330}},
    {kCheck1, L"BUTTON", texts::kMakeFolderOption, WS_TABSTOP | BS_3STATE, {165, 795, 3465, 225}},
    {kFrame1, L"BUTTON", L"", BS_GROUPBOX, kFrame1Rect},
    // Check2 stands on the frame's top edge, where a caption would be.
    {kCheck2, L"BUTTON", texts::kOpenFolderOption, WS_TABSTOP | BS_3STATE,
     {kFrame1Rect.left + 105, kFrame1Rect.top + 0, 2490, 225}},
    {kCheck3, L"BUTTON", texts::kExplorerOption, WS_TABSTOP | WS_DISABLED | BS_3STATE,
     {kFrame1Rect.left + 405, kFrame1Rect.top + 270, 2535, 225}},
}};

class MainWindow final : public WindowBase, public MainView {
 public:
  MainWindow(MainEvents& events, HINSTANCE instance, HWND owner) : events_(events) {
    // No WS_CLIPCHILDREN: the frame paints no background of its own, the window paints it.
    Create(instance, L"NavulMain", IDI_NAVUL_MAIN, texts::kMainCaption, WS_CAPTION | WS_SYSMENU,
           WS_EX_DLGMODALFRAME, owner);
    for (std::size_t i = 0; i < kControls.size(); ++i) {
      const ControlEntry& entry = kControls[i];
      controls_[i] = CreateControl(Hwnd(), instance, entry.className, entry.text, entry.style, 0, entry.id);
      SetControlFont(controls_[i], DefaultGuiFont());
    }
    // The frame lies beneath the boxes it holds, so that it never paints over them.
    SetWindowPos(Control(kFrame1), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    combo_.Attach(Control(kCombo1));
    check1_.Attach(Control(kCheck1), nullptr);
    check2_.Attach(Control(kCheck2), [this] { events_.OnOpenFolderBoxClicked(); });
    check3_.Attach(Control(kCheck3), nullptr);
    TrimSystemMenu(Hwnd());
    Layout(WindowDpi(Hwnd()));
    CentreOnScreen(Hwnd());
    focus_ = Control(kCombo1);
  }

  ComboBox& DestinationBox() override { return combo_; }
  CheckBox& MakeFolderBox() override { return check1_; }
  CheckBox& OpenFolderBox() override { return check2_; }
  CheckBox& FolderTreeBox() override { return check3_; }

  void Show() override {
    CentreOnScreen(Hwnd());
    ShowWindow(Hwnd(), SW_SHOWNORMAL);
    SetForegroundWindow(Hwnd());
    focus_ = Control(kCombo1);
    SetFocus(focus_);
  }

  void Hide() override { ShowWindow(Hwnd(), SW_HIDE); }

  WindowHandle Handle() override { return Hwnd(); }

 private:
  HWND Control(int id) const { return controls_[static_cast<std::size_t>(id - kCombo1)]; }

  void Layout(int dpi) {
    SetClientSize(Hwnd(), kClientWidth, kClientHeight, dpi);
    for (std::size_t i = 0; i < kControls.size(); ++i) PlaceChild(controls_[i], kControls[i].rect, dpi);
    SizeLabelToText();
    SizeComboField(kControls[0].rect, dpi);
  }

  // The label is as wide and high as its text.
  void SizeLabelToText() {
    HWND label = Control(kLabel1);
    HDC dc = GetDC(label);
    if (!dc) return;
    HGDIOBJ old = SelectObject(dc, DefaultGuiFont());
    const std::wstring text = texts::kMainLabel;
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // A drop-down combo box's height is its text field's; the list below it gets room of its own.
  void SizeComboField(const TwipsRect& rect, int dpi) {
    HWND combo = Control(kCombo1);
    const int fieldHeight = TwipsToPixels(rect.height, dpi);
    const int listHeight = fieldHeight * 8;
    SetWindowPos(combo, nullptr, 0, 0, TwipsToPixels(rect.width, dpi), fieldHeight + listHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Set the field's item height until the closed box is as high as asked; the height asked for and
    // the one reported back need not agree, so only the box's own rectangle is trusted.
    auto item = SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    if (item == CB_ERR) return;
    for (int attempt = 0; attempt < 4; ++attempt) {
      RECT shown{};
      GetWindowRect(combo, &shown);
      const int difference = fieldHeight - static_cast<int>(shown.bottom - shown.top);
      if (difference == 0 || item + difference <= 0) break;
      item += difference;
      SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), item);
    }
  }

  std::optional<LRESULT> Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) Clicked(LOWORD(wParam));
        return 0;
      case DM_GETDEFID:
        // Enter presses OK whenever no other button has the focus, also from the combo box's field.
        return MAKELRESULT(kCommand1, DC_HASDEFID);
      case WM_CLOSE:
        events_.OnClose();
        return 0;
      case WM_QUERYENDSESSION:
        events_.OnClose();
        return TRUE;
      case WM_ENDSESSION:
        if (wParam) events_.OnClose();
        return 0;
      case WM_ACTIVATE:
        KeepFocusAcrossActivation(wParam, Control(kCombo1));
        return 0;
      case WM_DPICHANGED:
        Layout(LOWORD(wParam));
        MoveToSuggestedPlace(lParam);
        return 0;
      default:
        return std::nullopt;
    }
  }

  void Clicked(int id) {
    switch (id) {
      case kCommand1: events_.OnOk(); break;
      case kCommand2: events_.OnCancel(); break;
      case kCommand3: events_.OnBrowse(); break;
      case kCommand4: events_.OnClearHistory(); break;
      case kCheck1: check1_.UserClick(); break;
      case kCheck2: check2_.UserClick(); break;
      case kCheck3: check3_.UserClick(); break;
      default: break;  // IDCANCEL from Escape among them: no button answers it
    }
  }

  MainEvents& events_;
  std::array<HWND, kControls.size()> controls_{};
  Win32ComboBox combo_;
  Win32CheckBox check1_;
  Win32CheckBox check2_;
  Win32CheckBox check3_;
};

}  // namespace

std::unique_ptr<MainView> CreateMainWindow(MainEvents& events, HINSTANCE instance, HWND owner) {
  return std::make_unique<MainWindow>(events, instance, owner);
}

}  // namespace navul::win32
