#pragma once
// Windows, message boxes and the end of the program on Windows.

#include <windows.h>

#include "platform/desktop.h"

namespace navul::win32 {

class Win32Desktop final : public Desktop {
 public:
  explicit Win32Desktop(HINSTANCE instance);
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  std::unique_ptr<MainView> CreateMainWindow(MainEvents& events) override;
  std::unique_ptr<ErrorView> CreateErrorWindow(ErrorEvents& events) override;
  std::unique_ptr<VersionView> CreateVersionWindow(VersionEvents& events) override;
  bool AskOkCancel(WindowHandle owner, const std::wstring& question, const std::wstring& title) override;
  void ShowError(WindowHandle owner, const std::wstring& text, const std::wstring& title) override;
  void ProcessPendingMessages() override;
  [[noreturn]] void EndProgram() override;

  // The hidden window that owns the main and error windows.
  HWND Owner() const { return owner_; }

 private:
  HINSTANCE instance_;
  HWND owner_ = nullptr;
};

}  // namespace navul::win32
