#pragma once
// The three windows as Qt Widgets dialogs, the message box, and the end of the program.

#include <functional>

#include "platform/desktop.h"

namespace navul::qt {

// Thrown by a test's end of program; the windows stop the handler there and swallow it.
struct ProgramEnded {};

class QtDesktop : public Desktop {
 public:
  using EndFunction = std::function<void()>;

  // end: called by EndProgram before the process exits; a test passes one that throws ProgramEnded.
  // Needs a QApplication. Maps the Windows font names to the IPA fonts.
  explicit QtDesktop(EndFunction end = {});

  std::unique_ptr<MainView> CreateMainWindow(MainEvents& events) override;
  std::unique_ptr<ErrorView> CreateErrorWindow(ErrorEvents& events) override;
  std::unique_ptr<VersionView> CreateVersionWindow(VersionEvents& events) override;
  int QuestionBox(WindowHandle owner, const std::wstring& text, const std::wstring& title, unsigned style) override;
  void ProcessPendingMessages() override;
  // Flushes stdout and stderr and exits with 0 at once: no event loop runs again, no destructor runs,
  // and an extraction still busy on the worker thread is stopped where it is.
  [[noreturn]] void EndProgram() override;

  // Every event a window raises on a form goes through here: nothing runs once the program has ended,
  // and no exception gets back into Qt.
  void Raise(const std::function<void()>& handler);
  bool Ended() const { return ended_; }

 private:
  void EndAfterFailure(const std::wstring& description);

  EndFunction end_;
  bool ended_ = false;
};

}  // namespace navul::qt
