#include "platform/win32/ui/error_window.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "core/shown_line.h"
#include "forms/window_layouts.h"
#include "platform/win32/ui/described_controls.h"
#include "platform/win32/ui/layout.h"
#include "platform/win32/ui/window_base.h"
#include "res/resource.h"

namespace navul::win32 {

namespace {

using forms::ControlRole;

const forms::WindowDescription& Description() { return forms::ErrorWindowDescription(); }

class ErrorWindow final : public WindowBase, public ErrorView {
 public:
  ErrorWindow(ErrorEvents& events, HINSTANCE instance, HWND owner) : events_(events) {
    Create(instance, L"NavulErrors", IDI_NAVUL_ERROR, Description().caption, WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
           WS_EX_DLGMODALFRAME, owner);
    controls_.emplace(Hwnd(), instance, Description(),
                      ControlMaking{.firstId = 201, .clipSiblings = true, .groupFirstTabStop = true});
    // The list is drawn here, so that a line too long for it keeps its cause and file name and loses
    // the middle of its path; it still holds the whole line.
    list_ = controls_->Get(ControlRole::ErrorList);
    listId_ = controls_->IdOf(ControlRole::ErrorList);
    SetWindowSubclass(list_, &ErrorWindow::ListProcedure, 0, reinterpret_cast<DWORD_PTR>(this));
    MakeTooltip(instance);
    ok_ = controls_->Get(ControlRole::ErrorOkButton);
    okId_ = controls_->IdOf(ControlRole::ErrorOkButton);
    TrimSystemMenu(Hwnd());
    Layout(WindowDpi(Hwnd()));
    CentreOnScreen(Hwnd());
  }

  ~ErrorWindow() override {
    if (list_) RemoveWindowSubclass(list_, &ErrorWindow::ListProcedure, 0);
    if (tooltip_) DestroyWindow(tooltip_);
  }

  void AppendLine(const std::wstring& line) override {
    SendMessageW(list_, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(line.c_str()));
  }

  void Show() override {
    CentreOnScreen(Hwnd());
    ShowWindow(Hwnd(), SW_SHOWNORMAL);
    SetForegroundWindow(Hwnd());
    SetFocus(list_);
  }

 private:
  void Layout(int dpi) override {
    SetClientSize(Hwnd(), Description().clientWidth, Description().clientHeight, dpi);
    controls_->Layout(dpi);
    listFont_ = reinterpret_cast<HFONT>(SendMessageW(list_, WM_GETFONT, 0, 0));
    if (listFont_) {
      // A list drawn by its owner keeps the height it was measured with: give it the height a plain
      // list takes from its font.
      HDC dc = GetDC(list_);
      HGDIOBJ old = SelectObject(dc, listFont_);
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc, &metrics);
      SelectObject(dc, old);
      ReleaseDC(list_, dc);
      SendMessageW(list_, LB_SETITEMHEIGHT, 0, MAKELPARAM(metrics.tmHeight, 0));
      InvalidateRect(list_, nullptr, TRUE);
    }
  }

  std::optional<LRESULT> Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_COMMAND:
        if (LOWORD(wParam) == okId_ && HIWORD(wParam) == BN_CLICKED) events_.OnOk();
        // Enter presses the button only while it has the focus; Escape does nothing.
        if (LOWORD(wParam) == IDOK && GetFocus() == ok_) events_.OnOk();
        return 0;
      case WM_CLOSE:
        events_.OnClose();
        return 0;
      case WM_QUERYENDSESSION:
        // While hidden the window is not closed by the system's end: the main window answers that.
        if (IsWindowVisible(Hwnd())) events_.OnClose();
        return TRUE;
      case WM_ENDSESSION:
        if (wParam && IsWindowVisible(Hwnd())) events_.OnClose();
        return 0;
      case WM_ACTIVATE:
        KeepFocusAcrossActivation(wParam, list_);
        return 0;
      case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (!item || item->CtlID != static_cast<UINT>(listId_)) return std::nullopt;
        DrawLine(*item);
        return TRUE;
      }
      case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (!header || header->hwndFrom != tooltip_ || header->code != TTN_GETDISPINFOW) return std::nullopt;
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        tipText_ = tipItem_ >= 0 ? ItemText(tipItem_) : std::wstring();
        info->lpszText = tipText_.data();
        return 0;
      }
      default:
        return std::nullopt;
    }
  }

  std::wstring ItemText(LRESULT index) const {
    const LRESULT length = SendMessageW(list_, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(list_, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == LB_ERR ? 0 : static_cast<std::size_t>(copied));
    return text;
  }

  // As the plain list draws an item (text one pixel in, the rectangle filled, the focus dotted), except
  // that a line wider than the list keeps "<cause>-" whole and shortens its path as the system does.
  void DrawLine(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    RECT box = item.rcItem;
    if (item.itemAction == ODA_FOCUS) {
      DrawFocusRect(dc, &box);
      return;
    }
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const COLORREF oldBack = SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const COLORREF oldText = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    HGDIOBJ oldFont = listFont_ ? SelectObject(dc, listFont_) : nullptr;
    const std::wstring line = item.itemID == static_cast<UINT>(-1) ? std::wstring() : ItemText(item.itemID);
    const int width = static_cast<int>(box.right - box.left) - 1;
    SIZE whole{};
    GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &whole);
    const std::size_t start = PathStart(line);
    SIZE cause{};
    if (start != std::wstring::npos) GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(start), &cause);
    // A cause so long that not even the file name fits after it gives way at its end instead, as long
    // as enough of it stays to be read; the file name stays whole.
    const std::size_t separator = line.find_last_of(L"\\/");
    std::wstring tail;
    SIZE tailSize{};
    if (start != std::wstring::npos && separator != std::wstring::npos && separator > start) {
      tail = L"-\u2026" + line.substr(separator);
      GetTextExtentPoint32W(dc, tail.c_str(), static_cast<int>(tail.size()), &tailSize);
      if (cause.cx + tailSize.cx <= width || width - tailSize.cx < width / 3) tail.clear();
    }
    if (whole.cx <= width || start == std::wstring::npos || (cause.cx >= width && tail.empty())) {
      ExtTextOutW(dc, box.left + 1, box.top, ETO_OPAQUE | ETO_CLIPPED, &box, line.c_str(),
                  static_cast<UINT>(line.size()), nullptr);
    } else if (!tail.empty()) {
      ExtTextOutW(dc, box.left + 1, box.top, ETO_OPAQUE | ETO_CLIPPED, &box, L"", 0, nullptr);
      RECT causeBox = box;
      causeBox.left += 1;
      causeBox.right = causeBox.left + (width - tailSize.cx);
      // Room for the ellipsis that the shortened text may take; the tail follows what was drawn.
      std::wstring shortCause = line.substr(0, start - 1) + std::wstring(4, L'\0');
      DrawTextW(dc, shortCause.data(), static_cast<int>(start - 1), &causeBox,
                DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_LEFT | DT_TOP);
      shortCause.resize(shortCause.find(L'\0') == std::wstring::npos ? shortCause.size() : shortCause.find(L'\0'));
      SIZE drawn{};
      GetTextExtentPoint32W(dc, shortCause.c_str(), static_cast<int>(shortCause.size()), &drawn);
      ExtTextOutW(dc, causeBox.left + std::min<int>(drawn.cx, causeBox.right - causeBox.left), box.top, ETO_CLIPPED,
                  &box, tail.c_str(), static_cast<UINT>(tail.size()), nullptr);
    } else {
      ExtTextOutW(dc, box.left + 1, box.top, ETO_OPAQUE | ETO_CLIPPED, &box, line.c_str(), static_cast<UINT>(start),
                  nullptr);
      RECT path = box;
      path.left += 1 + cause.cx;
      std::wstring rest = line.substr(start);
      DrawTextW(dc, rest.data(), static_cast<int>(rest.size()), &path,
                DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_LEFT | DT_TOP);
    }
    if (oldFont) SelectObject(dc, oldFont);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &box);
  }

  // Ctrl+C and WM_COPY: the selected line, or every line when none is selected.
  void CopyLines() {
    const LRESULT selected = SendMessageW(list_, LB_GETCURSEL, 0, 0);
    std::wstring text;
    if (selected != LB_ERR) {
      text = ItemText(selected);
    } else {
      const LRESULT count = SendMessageW(list_, LB_GETCOUNT, 0, 0);
      for (LRESULT i = 0; i < count; ++i) {
        if (i > 0) text += L"\r\n";
        text += ItemText(i);
      }
    }
    if (!OpenClipboard(Hwnd())) return;
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (void* bytes = memory ? GlobalLock(memory) : nullptr) {
      std::memcpy(bytes, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
      GlobalUnlock(memory);
      if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    } else if (memory) {
      GlobalFree(memory);
    }
    CloseClipboard();
  }

  // The whole line of the item under the mouse, asked for when the tip shows.
  void MakeTooltip(HINSTANCE instance) {
    tooltip_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Hwnd(), nullptr, instance, nullptr);
    if (!tooltip_) return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Hwnd();
    tool.uId = reinterpret_cast<UINT_PTR>(list_);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }

  void TrackTooltip(LPARAM point) {
    const LRESULT hit = SendMessageW(list_, LB_ITEMFROMPOINT, 0, point);
    const int item = HIWORD(hit) ? -1 : static_cast<int>(LOWORD(hit));
    if (item == tipItem_) return;
    tipItem_ = item;
    if (tooltip_) SendMessageW(tooltip_, TTM_UPDATE, 0, 0);
  }

  static LRESULT CALLBACK ListProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR data) {
    auto* self = reinterpret_cast<ErrorWindow*>(data);
    try {
      switch (message) {
        case WM_COPY:
          self->CopyLines();
          return 0;
        case WM_CHAR:
          if (wParam == 0x03) {  // Ctrl+C, as the edit controls take it
            self->CopyLines();
            return 0;
          }
          break;
        case WM_MOUSEMOVE:
          self->TrackTooltip(lParam);
          break;
        default:
          break;
      }
    } catch (...) {
      return 0;
    }
    return DefSubclassProc(list, message, wParam, lParam);
  }

  ErrorEvents& events_;
  std::optional<DescribedControls> controls_;
  HWND list_ = nullptr;
  int listId_ = 0;
  int okId_ = 0;
  HWND tooltip_ = nullptr;
  int tipItem_ = -1;
  std::wstring tipText_;
  HWND ok_ = nullptr;
  HFONT listFont_ = nullptr;  // the controls' own
};

}  // namespace

std::unique_ptr<ErrorView> CreateErrorWindow(ErrorEvents& events, HINSTANCE instance, HWND owner) {
  return std::make_unique<ErrorWindow>(events, instance, owner);
}

}  // namespace navul::win32
