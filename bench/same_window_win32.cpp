// navul.exe's main window and nothing else: the same frame, the same ten controls with the same texts,
// font, places and version 6 controls, shown the same way, with no settings, no screening and no
// program behind it. It tells what the window itself costs Win32 (here Wine) to show, so that the
// rest of navul.exe's start-up is what the program adds.

#include <windows.h>
#include <commctrl.h>

#include "core/texts.h"

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

struct Control {
  const wchar_t* className;
  const wchar_t* text;
  DWORD style;
  int left, top, width, height;  // twips in the client area
};

const Control kControls[] = {
    {L"COMBOBOX", L"", WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 75, 360, 3930, 2700},
    {L"STATIC", navul::texts::kMainLabel, SS_LEFT | SS_NOPREFIX, 120, 120, 1725, 180},
    {L"BUTTON", navul::texts::kOk, WS_TABSTOP | BS_DEFPUSHBUTTON, 4140, 45, 1200, 345},
    {L"BUTTON", navul::texts::kCancel, WS_TABSTOP | BS_PUSHBUTTON, 4140, 450, 1200, 345},
    {L"BUTTON", navul::texts::kBrowse, WS_TABSTOP | BS_PUSHBUTTON, 4155, 900, 1200, 345},
    {L"BUTTON", navul::texts::kClearHistory, WS_TABSTOP | BS_PUSHBUTTON, 4140, 1350, 1200, 330},
    {L"BUTTON", navul::texts::kMakeFolderOption, WS_TABSTOP | BS_3STATE, 165, 795, 3465, 225},
    {L"BUTTON", L"", BS_GROUPBOX, 60, 1050, 3870, 600},
    {L"BUTTON", navul::texts::kOpenFolderOption, WS_TABSTOP | BS_3STATE, 165, 1050, 2490, 225},
    {L"BUTTON", navul::texts::kExplorerOption, WS_TABSTOP | WS_DISABLED | BS_3STATE, 465, 1320, 2535, 225},
};

int Px(int twips) { return MulDiv(twips, 1, 15); }

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"NavulBenchSame";
  if (RegisterClassExW(&wc) == 0) return 1;
  const DWORD style = WS_CAPTION | WS_SYSMENU;
  RECT rect{0, 0, Px(5415), Px(1725)};
  AdjustWindowRectEx(&rect, style, FALSE, WS_EX_DLGMODALFRAME);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HWND window =
      CreateWindowExW(WS_EX_DLGMODALFRAME, wc.lpszClassName, L"navul bench same window", style,
                      (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width,
                      height, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HWND first = nullptr;
  for (const Control& c : kControls) {
    HWND child = CreateWindowExW(0, c.className, c.text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | c.style, Px(c.left),
                                 Px(c.top), Px(c.width), Px(c.height), window, nullptr, instance, nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (first == nullptr) first = child;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  SetFocus(first);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
