// Takes the guide's pictures of the three windows: shows each with sample contents offscreen and saves
// what it draws as PNG. screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "about_settings.h"
#include "core/about_text.h"
#include "core/error_lines.h"
#include "core/texts.h"
#include "platform/qt/qt_desktop.h"
#include "platform/views.h"

namespace {

class QuietEvents : public navul::MainEvents, public navul::ErrorEvents, public navul::VersionEvents {
 public:
  void OnOk() override {}
  void OnCancel() override {}
  void OnHelp() override {}
  void OnBrowse() override {}
  void OnClearHistory() override {}
  void OnOpenFolderBoxClicked() override {}
  void OnClose() override {}
};

// The offscreen platform cannot raise windows and says so for every window shown; nothing else is dropped.
void Quieter(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.contains(QLatin1String("does not support raise()"))) return;
  std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "warning: " : "", qPrintable(message));
}

QWidget* Window(const char* name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String(name) && widget->isVisible()) return widget;
  }
  return nullptr;
}

bool Save(const char* form, const QDir& folder, const char* file) {
  QApplication::processEvents();
  QWidget* window = Window(form);
  if (window == nullptr) {
    std::fprintf(stderr, "screenshots: the window %s did not show\n", form);
    return false;
  }
  const QString path = folder.filePath(QString::fromLatin1(file));
  if (!window->grab().save(path, "PNG")) {
    std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  window->hide();
  return true;
}

// The about text scrolled to the list of kinds, the part of it that differs from machine to machine.
void ScrollToKinds(QWidget* about) {
  auto* text = about == nullptr ? nullptr : about->findChild<QPlainTextEdit*>();
  if (text == nullptr) return;
  const QTextBlock heading = text->document()->find(QString::fromWCharArray(navul::texts::kAboutKindsHeading)).block();
  if (heading.isValid()) text->verticalScrollBar()->setValue(heading.firstLineNumber());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  // Always offscreen: the pictures must not depend on the desktop the build runs on.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(Quieter);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(folder.path())) return 1;

  QuietEvents events;
  navul::qt::QtDesktop desktop;
  namespace texts = navul::texts;

  std::unique_ptr<navul::MainView> main = desktop.CreateMainWindow(events);
  for (const wchar_t* destination : {L"/home/user/解凍", L"/home/user/ダウンロード", L"."}) {
    main->DestinationBox().Append(destination);
  }
  main->DestinationBox().SetText(L"/home/user/解凍");
  main->MakeFolderBox().SetValue(1);
  main->OpenFolderBox().SetValue(1);
  main->FolderTreeBox().SetEnabled(true);
  main->Show();
  bool ok = Save("Main", folder, "main.png");

  // A line that fits on one row, and lines that take two or three: the cause, then the path.
  std::unique_ptr<navul::ErrorView> errors = desktop.CreateErrorWindow(events);
  errors->AppendLine(std::wstring(texts::kNotAnArchive) + L"/home/user/dl/メモ.txt");
  errors->AppendLine(navul::ExtractionFailedLine("unzip32", 0x800A, L"/home/user/dl/秘密.zip"));
  errors->AppendLine(navul::CountLine(texts::kKeptBack, 3, L"/home/user/dl/写真.lzh"));
  errors->AppendLine(navul::ExtractionFailedLine(
      "tar32", 0x800C, L"/home/user/ダウンロード/2026年/12月/プロジェクト資料/最終版/バックアップ.tar.gz"));
  errors->AppendLine(std::wstring(texts::kCannotCallLibrary) + L"(unarj32j)-/home/user/dl/古い.arj");
  errors->Show();
  ok = Save("ErrForm", folder, "errors.png") && ok;

  std::unique_ptr<navul::VersionView> about = desktop.CreateVersionWindow(events);
  const std::array<bool, navul::kAboutProbeCount> usable{true, true, true, false, true, true, true, true, false};
  about->SetAboutText(navul::ComposeAboutText(usable, navul::BuildAboutSettings()));
  about->Show();
  ScrollToKinds(Window("Version"));
  ok = Save("Version", folder, "about.png") && ok;
  return ok ? 0 : 1;
}
