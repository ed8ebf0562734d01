#pragma once
// Windows, message boxes and the end of the program.

#include <memory>
#include <string>

#include "views.h"

namespace navul {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Each creates its window and controls hidden.
  virtual std::unique_ptr<MainView> CreateMainWindow(MainEvents& events) = 0;
  virtual std::unique_ptr<ErrorView> CreateErrorWindow(ErrorEvents& events) = 0;
  virtual std::unique_ptr<VersionView> CreateVersionWindow(VersionEvents& events) = 0;
  // Message box with Win32 style bits (1 OK/Cancel, 16 error icon, 32 question icon); returns the Win32
  // answer (1 OK).
  virtual int QuestionBox(WindowHandle owner, const std::wstring& text, const std::wstring& title,
                         unsigned style) = 0;
  // Handles what is queued and returns.
  virtual void ProcessPendingMessages() = 0;
  // Ends the process at once: no further event of any window runs.
  [[noreturn]] virtual void EndProgram() = 0;
};

}  // namespace navul
