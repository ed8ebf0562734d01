#include "platform/win32/ui/error_window.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // The list is drawn here, so that a line too long for it takes rows: its cause, then its path
    // with the folders giving way; it still holds the whole line.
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
    // The list measures the item while it inserts it, before its text can be asked for.
    inserting_ = &line;
    SendMessageW(list_, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(line.c_str()));
    inserting_ = nullptr;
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
    dpi_ = dpi;
    listFont_ = reinterpret_cast<HFONT>(SendMessageW(list_, WM_GETFONT, 0, 0));
    if (listFont_) {
      // A list drawn by its owner keeps the heights its items were measured with: a row is as tall
      // as a plain list's item in that font, and every item is measured again at the new size.
      FontDc dc(list_, listFont_);
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc.dc, &metrics);
      rowHeight_ = static_cast<int>(metrics.tmHeight);
      const LRESULT count = SendMessageW(list_, LB_GETCOUNT, 0, 0);
      for (LRESULT i = 0; i < count; ++i) {
        SendMessageW(list_, LB_SETITEMHEIGHT, static_cast<WPARAM>(i), MAKELPARAM(ItemHeight(dc.dc, ItemText(i)), 0));
      }
      InvalidateRect(list_, nullptr, TRUE);
    }
  }

  // A DC of a window with the given font chosen.
  struct FontDc {
    FontDc(HWND of, HFONT font) : window(of), dc(GetDC(of)), old(SelectObject(dc, font)) {}
    ~FontDc() {
      SelectObject(dc, old);
      ReleaseDC(window, dc);
    }
    FontDc(const FontDc&) = delete;
    FontDc& operator=(const FontDc&) = delete;
    HWND window;
    HDC dc;
    HGDIOBJ old;
  };

  static TextWidth WidthIn(HDC dc) {
    return [dc](std::wstring_view text) {
      SIZE size{};
      GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
      return static_cast<int>(size.cx);
    };
  }

  // How wide a row's text may be: the list's inside less the vertical scroll bar, whether that shows
  // or not (so that no item changes its rows when it comes), less a pixel on either side.
  int RowTextWidth() const {
    RECT client{};
    GetClientRect(list_, &client);
    const bool bar = (GetWindowLongPtrW(list_, GWL_STYLE) & WS_VSCROLL) != 0;
    return static_cast<int>(client.right) - (bar ? 0 : MetricForDpi(SM_CXVSCROLL, dpi_)) - 2;
  }

  std::vector<std::wstring> Rows(HDC dc, const std::wstring& line) const {
    return ShownRows(line, RowTextWidth(), WidthIn(dc));
  }

  // Rows of the list's font; a list box's item is at most 255 pixels tall.
  int ItemHeight(HDC dc, const std::wstring& line) const {
    return std::min(255, rowHeight_ * static_cast<int>(Rows(dc, line).size()));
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
      case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (!item || item->CtlType != ODT_LISTBOX || item->CtlID != static_cast<UINT>(listId_) || !listFont_) {
          return std::nullopt;
        }
        FontDc dc(list_, listFont_);
        item->itemHeight = static_cast<UINT>(ItemHeight(dc.dc, inserting_ ? *inserting_ : ItemText(item->itemID)));
        return TRUE;
      }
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
        tipText_ = tipItem_ >= 0 ? TipText(ItemText(tipItem_)) : std::wstring();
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

  // As the plain list draws an item (text one pixel in, the rectangle filled, the focus dotted), a
  // line that fits too; one that does not fit is drawn in its rows, one under the other.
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
    const std::vector<std::wstring> rows = Rows(dc, line);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The first fills the whole item.
      ExtTextOutW(dc, box.left + 1, box.top + static_cast<int>(i) * rowHeight_, (i == 0 ? ETO_OPAQUE : 0) | ETO_CLIPPED,
                  &box, rows[i].c_str(), static_cast<UINT>(rows[i].size()), nullptr);
    }
    if (oldFont) SelectObject(dc, oldFont);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &box);
  }

  // The whole line, in rows that the tooltip shows within the work area of the list's monitor (and no
  // wider than a line is easily read): the tooltip itself breaks only at blanks.
  std::wstring TipText(const std::wstring& line) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    int widest = MulDiv(600, dpi_, 96);
    if (GetMonitorInfoW(MonitorFromWindow(list_, MONITOR_DEFAULTTONEAREST), &monitor)) {
      widest = std::min<int>(widest, monitor.rcWork.right - monitor.rcWork.left - MulDiv(32, dpi_, 96));
    }
    widest = std::max(widest, MulDiv(100, dpi_, 96));
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, widest);
    auto font = reinterpret_cast<HFONT>(SendMessageW(tooltip_, WM_GETFONT, 0, 0));
    FontDc dc(tooltip_, font ? font : DefaultGuiFont());
    std::wstring text;
    for (const std::wstring& row : BrokenRows(line, widest - MulDiv(8, dpi_, 96), L"", WidthIn(dc.dc))) {
      if (!text.empty()) text += L"\r\n";
      text += row;
    }
    return text;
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
  int rowHeight_ = 16;
  int dpi_ = 96;
  const std::wstring* inserting_ = nullptr;  // the line being inserted, while the list measures it
};

}  // namespace

std::unique_ptr<ErrorView> CreateErrorWindow(ErrorEvents& events, HINSTANCE instance, HWND owner) {
  return std::make_unique<ErrorWindow>(events, instance, owner);
}

}  // namespace navul::win32
