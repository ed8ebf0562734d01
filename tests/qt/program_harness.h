#pragma once
// The Linux program assembled in the test process, as main() assembles it, except that ending the
// program throws (and is caught at the window's event boundary) and the file manager is not started.

#include <QApplication>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "about_settings.h"
#include "forms/err_form.h"
#include "forms/main_form.h"
#include "forms/version.h"
#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/posix/system/posix_file_system.h"
#include "platform/posix/system/posix_process.h"
#include "platform/qt/background_archivers.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_shell.h"
#include "platform/qt/qt_windows.h"

namespace navul::test {

// The program's own process, except that a test can name the guide that HELP opens.
class GuideProcess : public PosixProcess {
 public:
  using PosixProcess::PosixProcess;
  std::wstring GuideFile() override { return guide.empty() ? PosixProcess::GuideFile() : guide; }
  std::wstring guide;
};

class Program {
 public:
  // arguments: as argv after the program's name. work: the archivers doing the work, by default the adapters.
  explicit Program(std::vector<std::string> arguments, Archivers* work = nullptr,
                   qt::BackgroundArchivers::ProgressHook hook = {})
      : process_(std::move(arguments)),
        archivers_(work ? *work : adapters_,
                   work ? std::move(hook) : qt::BackgroundArchivers::ProgressHook([this](auto progress) {
                     if (!progress) return adapters_.SetProgress({});
                     adapters_.SetProgress([this, progress](std::uint64_t done, std::uint64_t total) {
                       progress(done, total);
                       if (watch) watch(done, total);
                     });
                   })) {
    if (work == nullptr) {
      adapters_.SetPasswordPrompt(qt::GuiPasswordPrompt());
      archivers_.SetCanceller([this] {
        adapters_.Cancel();
        if (cancelled) cancelled();
      });
    }
    desktop.SetBeforeEnd([this] { archivers_.StopRunningCall(std::chrono::seconds(10)); });
  }

  // With the adapters: each of their progress reports, on the thread that extracts, after the
  // program's own; and the program's cancel, right after it reached the adapters. Set before Start.
  std::function<void(std::uint64_t done, std::uint64_t total)> watch;
  std::function<void()> cancelled;

  void Start() {
    desktop.Raise([this] { main.Start(); });
  }
  bool Ended() const { return desktop.Ended(); }

  // A top-level window of the program by its form name ("Main", "ErrForm", "Version", "Progress").
  static QWidget* Window(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QLatin1String(name)) return widget;
    }
    return nullptr;
  }
  static bool Visible(const char* name) {
    QWidget* window = Window(name);
    return window != nullptr && window->isVisible();
  }
  template <class T>
  static T* Control(const char* window, const char* name) {
    QWidget* top = Window(window);
    return top ? top->findChild<T*>(QLatin1String(name)) : nullptr;
  }

  std::vector<QUrl> opened;  // what the shell handed to the desktop
  bool desktopOpens = true;  // whether the desktop takes what it is handed
  void SetGuide(const std::wstring& path) { process_.guide = path; }

 private:
  AdapterArchivers adapters_;
  GuideProcess process_;

 public:
  qt::QtDesktop desktop{[] { throw qt::ProgramEnded{}; }};
  qt::QtShell shell{[this](const QUrl& url) {
    opened.push_back(url);
    return desktopOpens;
  }};

 private:
  PosixFileSystem files_;
  qt::BackgroundArchivers archivers_;
  Platform platform_{desktop, files_, process_, shell, archivers_};

 public:
  ErrForm errForm{platform_};
  Version version{platform_, BuildAboutSettings()};
  Main main{platform_, errForm, version, kPosixPaths};
};

}  // namespace navul::test
