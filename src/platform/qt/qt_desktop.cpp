#include "qt_desktop.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "core/texts.h"
#include "qt_windows.h"

namespace navul::qt {

namespace {

// A modal box with OK, and Cancel when asked, OK the default; true when OK was clicked. Closing the box
// without a button is Cancel.
bool RunBox(WindowHandle owner, const std::wstring& text, const std::wstring& title, QMessageBox::Icon icon,
            bool withCancel) {
  QMessageBox box(static_cast<QWidget*>(owner));
  box.setObjectName("QuestionBox");
  box.setWindowTitle(QString::fromStdWString(title));
  box.setTextFormat(Qt::PlainText);  // the text may hold a path
  box.setText(QString::fromStdWString(text));
  box.setIcon(icon);
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  ok->setText(QString::fromWCharArray(texts::kOk));
  if (withCancel) box.addButton(QMessageBox::Cancel)->setText(QString::fromWCharArray(texts::kCancel));
  box.setDefaultButton(ok);
  box.exec();
  return box.clickedButton() == ok;
}

void InstallFontSubstitutes() {
  // Neither Windows font is installed here and fontconfig knows no alias for their names.
  QFont::insertSubstitution(QString::fromWCharArray(texts::kGothicFont), QStringLiteral("IPAPGothic"));
  QFont::insertSubstitution(QString::fromWCharArray(texts::kMinchoFont), QStringLiteral("IPAPMincho"));
}

}  // namespace

QtDesktop::QtDesktop(EndFunction end) : end_(std::move(end)) { InstallFontSubstitutes(); }

std::unique_ptr<MainView> QtDesktop::CreateMainWindow(MainEvents& events) { return MakeMainWindow(*this, events); }

std::unique_ptr<ErrorView> QtDesktop::CreateErrorWindow(ErrorEvents& events) { return MakeErrorWindow(*this, events); }

std::unique_ptr<VersionView> QtDesktop::CreateVersionWindow(VersionEvents& events) {
  return MakeVersionWindow(*this, events);
}

bool QtDesktop::AskOkCancel(WindowHandle owner, const std::wstring& question, const std::wstring& title) {
  return RunBox(owner, question, title, QMessageBox::Question, true);
}

void QtDesktop::ShowError(WindowHandle owner, const std::wstring& text, const std::wstring& title) {
  RunBox(owner, text, title, QMessageBox::Critical, false);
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
