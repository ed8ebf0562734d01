// The Linux program: the three forms on Qt 6 Widgets, archives extracted by the in-process adapters.

#include <sys/resource.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <chrono>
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

namespace {

// The usual soft limit of 1,024 descriptors is a relic of select(); Qt and the adapters poll, and
// the hard limit is what the system grants.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  navul::ReadTimeZoneOnce();
  RaiseDescriptorLimit();
  // Every argument is a dropped file: Qt gets none of them, so a file named like a Qt option
  // (-style, -platform, ...) is still an archive. Qt's settings come from its environment variables.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  int qtArgc = 1;
  char programName[] = "navul";
  char* qtArgv[] = {argc > 0 ? argv[0] : programName, nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("navul"));
  QApplication::setDesktopFileName(QStringLiteral("navul"));
  // Only the program's own ways out end it: no window ever closes by itself.
  QApplication::setQuitOnLastWindowClosed(false);

  // The folder dialog in the user's language, where the desktop has Qt's translations.
  QTranslator qtTexts;
  if (qtTexts.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTexts);
  }

  navul::AdapterArchivers adapters;
  navul::qt::BackgroundArchivers archivers(adapters, [&adapters](navul::qt::BackgroundArchivers::Progress progress) {
    adapters.SetProgress(std::move(progress));
  });
  archivers.SetCanceller([&adapters] { adapters.Cancel(); });
  adapters.SetPasswordPrompt(navul::qt::GuiPasswordPrompt());
  navul::qt::QtDesktop desktop;
  // Cancel or closing the main window mid-run: the extraction stops and takes back what it wrote. It takes
  // a few tens of milliseconds; the bound only keeps a stuck call from holding the end for good.
  desktop.SetBeforeEnd([&archivers] { archivers.StopRunningCall(std::chrono::seconds(10)); });
  navul::qt::QtShell shell;
  navul::PosixFileSystem files;
  navul::PosixProcess process(arguments);
  navul::Platform platform{desktop, files, process, shell, archivers};

  navul::ErrForm errForm(platform);
  navul::Version version(platform, navul::BuildAboutSettings());
  navul::Main mainForm(platform, errForm, version, navul::kPosixPaths);
  desktop.Raise([&mainForm] { mainForm.Start(); });
  // While the user picks the folder, the reading helper loads: the run does not wait for it.
  if (!arguments.empty()) QTimer::singleShot(0, [&adapters] { adapters.PrepareReading(); });
  return QApplication::exec();
}
