#pragma once
// A top-level window owned by a C++ object, with one dispatch routine per window.

#include <windows.h>

#include <optional>

namespace navul::win32 {

class WindowBase {
 public:
  WindowBase() = default;
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;
  virtual ~WindowBase();

  HWND Hwnd() const { return hwnd_; }

 protected:
  // Registers the class (with the icon resource as its large and small icon) on first use and creates
  // the window hidden; the object receives every message from WM_NCCREATE on.
  void Create(HINSTANCE instance, const wchar_t* className, int iconId, const wchar_t* caption, DWORD style,
              DWORD exStyle, HWND owner);
  // The same, owned by a window of its own that is never shown: no taskbar button, and not a tool
  // window. The owner goes with the window.
  void CreateWithHiddenOwner(HINSTANCE instance, const wchar_t* className, int iconId, const wchar_t* caption,
                             DWORD style, DWORD exStyle);
  // Returns a result for the messages the window handles itself; nothing lets DefWindowProc run.
  virtual std::optional<LRESULT> Dispatch(UINT message, WPARAM wParam, LPARAM lParam) = 0;

  // WM_ACTIVATE: a plain window keeps no focus of its own between activations, so the control that had
  // it is remembered and given it back (fallback when it is gone or disabled).
  void KeepFocusAcrossActivation(WPARAM activateParam, HWND fallback);
  // Places and sizes the window's controls for dpi; on WM_DPICHANGED the window is laid out again and
  // moved to the place the system suggests, keeping its size.
  virtual void Layout(int dpi) = 0;

  HWND focus_ = nullptr;

 private:
  void MoveToSuggestedPlace(LPARAM suggestedRect);

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
  HWND hiddenOwner_ = nullptr;
};

// A window that is never shown, to own windows that are to have no taskbar button.
HWND CreateHiddenOwner(HINSTANCE instance);

// Removes the sizing, minimise and maximise items from a fixed dialog's system menu.
void TrimSystemMenu(HWND window);

}  // namespace navul::win32
