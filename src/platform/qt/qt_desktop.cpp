#include "qt_desktop.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "core/texts.h"
#include "qt_windows.h"

namespace navul::qt {

namespace {

// The Windows message box ids.
constexpr int kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7;

struct ButtonChoice {
  QMessageBox::StandardButton button;
  int id;
};

// The button set of the style's low four bits, in Windows order (the first is the default).
std::vector<ButtonChoice> ButtonsOf(unsigned style) {
  switch (style & 0x0Fu) {
    case 1:
      return {{QMessageBox::Ok, kIdOk}, {QMessageBox::Cancel, kIdCancel}};
    case 2:
      return {{QMessageBox::Abort, kIdAbort}, {QMessageBox::Retry, kIdRetry}, {QMessageBox::Ignore, kIdIgnore}};
    case 3:
      return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}, {QMessageBox::Cancel, kIdCancel}};
    case 4:
      return {{QMessageBox::Yes, kIdYes}, {QMessageBox::No, kIdNo}};
    case 5:
      return {{QMessageBox::Retry, kIdRetry}, {QMessageBox::Cancel, kIdCancel}};
    default:
      return {{QMessageBox::Ok, kIdOk}};
  }
}

QMessageBox::Icon IconOf(unsigned style) {
  switch (style & 0xF0u) {
    case 16:
      return QMessageBox::Critical;
    case 32:
      return QMessageBox::Question;
    case 48:
      return QMessageBox::Warning;
    case 64:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

void InstallFontSubstitutes() {
  // Neither Windows font is installed here and fontconfig knows no alias for their names.
  QFont::insertSubstitution(QString::fromWCharArray(texts::kGothicFont), QStringLiteral("IPAPGothic"));
  QFont::insertSubstitution(QString::fromWCharArray(texts::kMinchoFont), QStringLiteral("IPAPMincho"));
}

}  // namespace

QtDesktop::QtDesktop(EndFunction end) : end_(std::move(end)) { InstallFontSubstitutes(); }

std::unique_ptr<MainView> QtDesktop::CreateMainWindow(MainEvents& events) { return MakeMainWindow(*this, events); }

std::unique_ptr<ErrorView> QtDesktop::CreateErrorWindow(ErrorEvents& events) {
  return MakeErrorWindow(*this, events);
}

std::unique_ptr<VersionView> QtDesktop::CreateVersionWindow(VersionEvents& events) {
  return MakeVersionWindow(*this, events);
}

int QtDesktop::QuestionBox(WindowHandle owner, const std::wstring& text, const std::wstring& title, unsigned style) {
  QMessageBox box(static_cast<QWidget*>(owner));
  box.setObjectName("QuestionBox");
  box.setWindowTitle(QString::fromStdWString(title));
  box.setTextFormat(Qt::PlainText);  // the text may hold a path
  box.setText(QString::fromStdWString(text));
  box.setIcon(IconOf(style));
  const std::vector<ButtonChoice> choices = ButtonsOf(style);
  for (const ButtonChoice& choice : choices) {
    QPushButton* button = box.addButton(choice.button);
    if (choice.button == QMessageBox::Ok) button->setText(QString::fromWCharArray(texts::kOk));
    if (choice.button == QMessageBox::Cancel) button->setText(QString::fromWCharArray(texts::kCancel));
  }
  // MB_DEFBUTTON2 and 3 pick a later default; the first otherwise.
  const std::size_t defaultIndex = std::min<std::size_t>((style >> 8) & 0x0Fu, choices.size() - 1);
  box.setDefaultButton(choices[defaultIndex].button);
  box.exec();
  const QMessageBox::StandardButton answer = box.standardButton(box.clickedButton());
  for (const ButtonChoice& choice : choices) {
    if (choice.button == answer) return choice.id;
  }
  // Closed without a button: Cancel where there is one, as Windows answers.
  return choices.size() > 1 ? kIdCancel : choices.front().id;
}

void QtDesktop::ProcessPendingMessages() { QCoreApplication::processEvents(); }

void QtDesktop::EndProgram() {
  ended_ = true;
  if (beforeEnd_) beforeEnd_();
  if (end_) end_();
  std::fflush(nullptr);
  std::_Exit(0);
}

void QtDesktop::Raise(const std::function<void()>& handler) {
  if (ended_) return;
  try {
    handler();
  } catch (const ProgramEnded&) {
    // A test's end of program: the handler stops where the process would have ended.
  } catch (const std::exception& failure) {
    EndAfterFailure(QString::fromLocal8Bit(failure.what()).toStdWString());
  } catch (...) {
    EndAfterFailure(texts::kUnknownError);
  }
}

void QtDesktop::EndAfterFailure(const std::wstring& description) {
  // Nothing is left that could go on sensibly: tell the user, then end as every other way out does.
  try {
    QMessageBox box(QMessageBox::Critical, QString::fromWCharArray(texts::kMainCaption),
                    QString::fromStdWString(description), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // a failure's description may name a file
    box.exec();
    EndProgram();
  } catch (const ProgramEnded&) {
  }
}

}  // namespace navul::qt
