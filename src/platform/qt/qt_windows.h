#pragma once
// The main window, the error list window and the about window, laid out in twips as on Windows.

#include <QDialog>
#include <QIcon>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/posix/adapters/rules/passwords.h"
#include "platform/views.h"

namespace navul::qt {

class QtDesktop;

// A fixed dialog with a title bar and a close box only. A close request is handed to the form,
// which decides; Escape does nothing.
class FormDialog : public QDialog {
 public:
  FormDialog(const char* name, const wchar_t* caption, int clientWidthTwips, int clientHeightTwips, const QIcon& icon);

  void SetCloseHandler(std::function<void()> handler) { onClose_ = std::move(handler); }
  // Centred on the screen, brought to the front.
  void ShowCentred();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override {}

 private:
  void Centre();

  std::function<void()> onClose_;
};

// The windows' fonts: the Windows names, which QtDesktop maps to installed fonts.
QFont GothicFont(double points);
QFont MinchoFont(double points, bool italic);
// The default font of the three windows.
QFont WindowFont();
// The icon of the given picture ("navul", "navul-error", "navul-about") in every size that is there.
QIcon WindowIcon(const char* stem);

std::unique_ptr<MainView> MakeMainWindow(QtDesktop& desktop, MainEvents& events);
std::unique_ptr<ErrorView> MakeErrorWindow(QtDesktop& desktop, ErrorEvents& events);
std::unique_ptr<VersionView> MakeVersionWindow(QtDesktop& desktop, VersionEvents& events);

// The password window of an encrypted archive, modal over owner (may be null), on the GUI thread:
// the typed text as UTF-8, nothing for キャンセル (also Escape and the close box). wrongBefore shows
// the line that the last one was wrong. The edit is cleared as the window closes.
std::optional<Secret> AskPassword(QWidget* owner, const std::string& archivePath, bool wrongBefore);
// AskPassword for the adapters, from any thread: the caller waits while the GUI thread shows it.
PasswordPrompt GuiPasswordPrompt();

}  // namespace navul::qt
