#include "platform/win32/ui/main_window.h"

#include <optional>

#include "forms/window_layouts.h"
#include "platform/win32/ui/win32_controls.h"
#include "platform/win32/ui/described_controls.h"
#include "platform/win32/ui/layout.h"
#include "platform/win32/ui/window_base.h"
#include "res/resource.h"

namespace navul::win32 {

namespace {

using forms::ControlRole;

const forms::WindowDescription& Description() { return forms::MainWindowDescription(); }

class MainWindow final : public WindowBase, public MainView {
 public:
  MainWindow(MainEvents& events, HINSTANCE instance, HWND owner) : events_(events) {
    // No WS_CLIPCHILDREN: the frame paints no background of its own, the window paints it.
    Create(instance, L"NavulMain", IDI_NAVUL_MAIN, Description().caption, WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME,
           owner);
    controls_.emplace(Hwnd(), instance, Description(),
                      ControlMaking{.firstId = 101, .clipSiblings = true, .groupFirstTabStop = true});
    // The frame lies beneath the boxes it holds, so that it never paints over them.
    SetWindowPos(Control(ControlRole::OpenFolderFrame), HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    destination_.Attach(Control(ControlRole::DestinationBox));
    makeFolder_.Attach(Control(ControlRole::MakeFolderBox), nullptr);
    openFolder_.Attach(Control(ControlRole::OpenFolderBox), [this] { events_.OnOpenFolderBoxClicked(); });
    folderTree_.Attach(Control(ControlRole::FolderTreeBox), nullptr);
    TrimSystemMenu(Hwnd());
    Layout(WindowDpi(Hwnd()));
    CentreOnScreen(Hwnd());
    focus_ = Control(ControlRole::DestinationBox);
  }

  ComboBox& DestinationBox() override { return destination_; }
  CheckBox& MakeFolderBox() override { return makeFolder_; }
  CheckBox& OpenFolderBox() override { return openFolder_; }
  CheckBox& FolderTreeBox() override { return folderTree_; }

  void Show() override {
    CentreOnScreen(Hwnd());
    ShowWindow(Hwnd(), SW_SHOWNORMAL);
    SetForegroundWindow(Hwnd());
    focus_ = Control(ControlRole::DestinationBox);
    SetFocus(focus_);
  }

  void Hide() override { ShowWindow(Hwnd(), SW_HIDE); }

  WindowHandle Handle() override { return Hwnd(); }

 private:
  HWND Control(ControlRole role) const { return controls_->Get(role); }

  void Layout(int dpi) override {
    SetClientSize(Hwnd(), Description().clientWidth, Description().clientHeight, dpi);
    controls_->Layout(dpi);
    SizeComboField(forms::ControlOf(Description(), ControlRole::DestinationBox).rect, dpi);
  }

  // A drop-down combo box's height is its text field's; the list below it gets room of its own.
  void SizeComboField(const forms::TwipsRect& rect, int dpi) {
    HWND combo = Control(ControlRole::DestinationBox);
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

  std::optional<LRESULT> Dispatch(UINT message, WPARAM wParam, LPARAM) override {
    switch (message) {
      case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) Clicked(LOWORD(wParam));
        return 0;
      case DM_GETDEFID:
        // Enter presses OK whenever no other button has the focus, also from the combo box's field.
        return MAKELRESULT(controls_->IdOf(ControlRole::OkButton), DC_HASDEFID);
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
        KeepFocusAcrossActivation(wParam, Control(ControlRole::DestinationBox));
        return 0;
      default:
        return std::nullopt;
    }
  }

  void Clicked(int id) {
    ControlRole role{};
    if (!controls_->RoleOf(id, role)) return;  // IDCANCEL from Escape among them: no button answers it
    switch (role) {
      case ControlRole::OkButton:
        events_.OnOk();
        break;
      case ControlRole::CancelButton:
        events_.OnCancel();
        break;
      case ControlRole::BrowseButton:
        events_.OnBrowse();
        break;
      case ControlRole::ClearHistoryButton:
        events_.OnClearHistory();
        break;
      case ControlRole::MakeFolderBox:
        makeFolder_.UserClick();
        break;
      case ControlRole::OpenFolderBox:
        openFolder_.UserClick();
        break;
      case ControlRole::FolderTreeBox:
        folderTree_.UserClick();
        break;
      default:
        break;
    }
  }

  MainEvents& events_;
  std::optional<DescribedControls> controls_;
  Win32ComboBox destination_;
  Win32CheckBox makeFolder_;
  Win32CheckBox openFolder_;
  Win32CheckBox folderTree_;
};

}  // namespace

std::unique_ptr<MainView> CreateMainWindow(MainEvents& events, HINSTANCE instance, HWND owner) {
  return std::make_unique<MainWindow>(events, instance, owner);
}

}  // namespace navul::win32
