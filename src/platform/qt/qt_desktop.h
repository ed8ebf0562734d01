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
  bool AskOkCancel(WindowHandle owner, const std::wstring& question, const std::wstring& title) override;
  void ShowError(WindowHandle owner, const std::wstring& text, const std::wstring& title) override;
  void ProcessPendingMessages() override;
  // Runs the hook of SetBeforeEnd, flushes stdout and stderr and exits with 0: no event loop runs
  // again and no destructor runs.
  [[noreturn]] void EndProgram() override;
  // What must happen before the process ends, e.g. stopping an extraction so that it takes back
  // what it wrote; it must return within a bounded time.
  void SetBeforeEnd(std::function<void()> beforeEnd) { beforeEnd_ = std::move(beforeEnd); }

  // Every event a window raises on a form goes through here: nothing runs once the program has ended,
  // and no exception gets back into Qt.
  void Raise(const std::function<void()>& handler);
  bool Ended() const { return ended_; }

 private:
  void EndAfterFailure(const std::wstring& description);

  EndFunction end_;
  std::function<void()> beforeEnd_;
  bool ended_ = false;
};

}  // namespace navul::qt
