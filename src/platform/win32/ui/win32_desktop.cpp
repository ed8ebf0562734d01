/*
 * Creates the program's windows, shows message boxes, runs pending messages and ends the process.
 * The constructor makes one hidden owner for the main and error windows, while the about window
 * gets only the instance. Those two windows should be gone before this object is, because
 * destroying an owner also destroys the windows it owns.
 */
#include "platform/win32/ui/win32_desktop.h"

#include "platform/win32/ui/error_window.h"
#include "platform/win32/ui/main_window.h"
#include "platform/win32/ui/message_loop.h"
#include "platform/win32/ui/version_window.h"
#include "platform/win32/ui/window_base.h"

namespace navul::win32 {

Win32Desktop::Win32Desktop(HINSTANCE instance) : instance_(instance), owner_(CreateHiddenOwner(instance)) {}

Win32Desktop::~Win32Desktop() {
  if (owner_) DestroyWindow(owner_);
}

std::unique_ptr<MainView> Win32Desktop::CreateMainWindow(MainEvents& events) {
  return win32::CreateMainWindow(events, instance_, owner_);
}

std::unique_ptr<ErrorView> Win32Desktop::CreateErrorWindow(ErrorEvents& events) {
  return win32::CreateErrorWindow(events, instance_, owner_);
}

std::unique_ptr<VersionView> Win32Desktop::CreateVersionWindow(VersionEvents& events) {
  return win32::CreateVersionWindow(events, instance_);
}

// Escape gives IDCANCEL and a box that cannot be shown gives 0, so everything except OK counts as
// false.
bool Win32Desktop::AskOkCancel(WindowHandle owner, const std::wstring& question, const std::wstring& title) {
  return MessageBoxW(static_cast<HWND>(owner), question.c_str(), title.c_str(), MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void Win32Desktop::ShowError(WindowHandle owner, const std::wstring& text, const std::wstring& title) {
  MessageBoxW(static_cast<HWND>(owner), text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

// The qualified name picks the free function; without it the call would find this method and
// recurse.
void Win32Desktop::ProcessPendingMessages() { win32::ProcessPendingMessages(); }

void Win32Desktop::EndProgram() { ExitProcess(0); }

}  // namespace navul::win32
