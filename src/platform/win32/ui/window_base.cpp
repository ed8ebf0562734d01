/*
 * Ties a C++ object to a top-level window. Create registers the class and passes the object to
 * CreateWindowExW, Procedure stores it in the window's user data at WM_NCCREATE, and later
 * messages go from there to the object's Dispatch. What Dispatch leaves unanswered goes to
 * DefWindowProcW. Messages already arrive while Create is running, so a Dispatch must cope with
 * controls that do not exist yet.
 */
#include "platform/win32/ui/window_base.h"

#include "platform/win32/ui/layout.h"

namespace navul::win32 {

namespace {

constexpr const wchar_t* kOwnerClass = L"NavulOwner";

}  // namespace

WindowBase::~WindowBase() {
  if (hwnd_) {
    // DestroyWindow sends further messages before it returns. The derived part of the object is
    // already gone here, so the link is cut first and those messages go to DefWindowProcW instead
    // of a pure virtual Dispatch.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (hiddenOwner_) DestroyWindow(hiddenOwner_);
}

HWND CreateHiddenOwner(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // A class name can be registered only once per instance, so later owners reuse the first
  // registration.
  if (!GetClassInfoExW(instance, kOwnerClass, &existing)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = kOwnerClass;
    RegisterClassExW(&wc);
  }
  return CreateWindowExW(0, kOwnerClass, L"NAVUL", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
}

void WindowBase::CreateWithHiddenOwner(HINSTANCE instance, const wchar_t* className, int iconId, const wchar_t* caption,
                                       DWORD style, DWORD exStyle) {
  hiddenOwner_ = CreateHiddenOwner(instance);
  Create(instance, className, iconId, caption, style, exStyle, hiddenOwner_);
}

void WindowBase::Create(HINSTANCE instance, const wchar_t* className, int iconId, const wchar_t* caption, DWORD style,
                        DWORD exStyle, HWND owner) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (!GetClassInfoExW(instance, className, &existing)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WindowBase::Procedure;
    wc.hInstance = instance;
    wc.hIcon = LoadIconImage(instance, iconId, GetSystemMetrics(SM_CXICON));
    wc.hIconSm = LoadIconImage(instance, iconId, GetSystemMetrics(SM_CXSMICON));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A system colour is given as a class brush by its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = className;
    RegisterClassExW(&wc);
  }
  // Procedure sets hwnd_ at WM_NCCREATE, before this call returns, so handlers that run during
  // creation can already use Hwnd().
  CreateWindowExW(exStyle, className, caption, style, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, owner, nullptr, instance,
                  this);
}

LRESULT CALLBACK WindowBase::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO; these fall through
  // to DefWindowProcW.
  auto* self = reinterpret_cast<WindowBase*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    self = static_cast<WindowBase*>(create->lpCreateParams);
    self->hwnd_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (self) {
    // Nothing may unwind through the system's callback: a failing handler leaves the message handled.
    try {
      if (message == WM_DPICHANGED) {
        // The low word of wParam is the new DPI, for example 144 at 150 percent scaling. The
        // message is finished here and does not reach Dispatch.
        self->Layout(LOWORD(wParam));
        self->MoveToSuggestedPlace(lParam);
        return 0;
      }
      if (const std::optional<LRESULT> result = self->Dispatch(message, wParam, lParam)) return *result;
    } catch (...) {
      return 0;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void WindowBase::KeepFocusAcrossActivation(WPARAM activateParam, HWND fallback) {
  if (LOWORD(activateParam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    // A focus outside this window, or none at all, leaves the remembered control as it was.
    if (focus && IsChild(hwnd_, focus)) focus_ = focus;
  } else {
    SetFocus(focus_ && IsWindowEnabled(focus_) ? focus_ : fallback);
  }
}

void WindowBase::MoveToSuggestedPlace(LPARAM suggestedRect) {
  const auto* suggested = reinterpret_cast<const RECT*>(suggestedRect);
  if (!suggested) return;
  SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TrimSystemMenu(HWND window) {
  // FALSE asks for this window's own copy of the menu, so the deletions leave other windows alone.
  HMENU menu = GetSystemMenu(window, FALSE);
  if (!menu) return;
  for (const UINT item : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) DeleteMenu(menu, item, MF_BYCOMMAND);
}

}  // namespace navul::win32
