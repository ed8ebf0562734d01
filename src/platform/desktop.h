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
  // A modal question with the question icon, OK (the default) and Cancel; true when OK was chosen.
  // Closing the box is Cancel.
  virtual bool AskOkCancel(WindowHandle owner, const std::wstring& question, const std::wstring& title) = 0;
  // A modal message with the error icon and OK.
  virtual void ShowError(WindowHandle owner, const std::wstring& text, const std::wstring& title) = 0;
  // Handles what is queued and returns.
  virtual void ProcessPendingMessages() = 0;
  // Ends the process at once: no further event of any window runs.
  [[noreturn]] virtual void EndProgram() = 0;
};

}  // namespace navul
