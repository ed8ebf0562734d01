#include "qt_shell.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <utility>

namespace navul::qt {

QtShell::QtShell(Opener opener) : opener_(std::move(opener)) {
  // False where the desktop has no opener (no portal, no xdg-open): Qt then starts nothing.
  if (!opener_) opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void QtShell::OpenFolder(WindowHandle, const std::wstring& folder, bool) { Open(folder); }

bool QtShell::OpenFile(WindowHandle, const std::wstring& file) { return Open(file); }

bool QtShell::Open(const std::wstring& target) {
  const QString path = QString::fromStdWString(target);
  if (path.isEmpty() || !QFileInfo::exists(path)) return false;
  // Always a file:// URL: a name can never be taken for another scheme or an option.
  return opener_(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

std::optional<std::wstring> QtShell::BrowseForFolder(WindowHandle owner, const std::wstring& title,
                                                     const std::wstring& initialFolder) {
  const QString picked = QFileDialog::getExistingDirectory(
      static_cast<QWidget*>(owner), QString::fromStdWString(title), QString::fromStdWString(initialFolder),
      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  if (picked.isEmpty()) return std::nullopt;
  return picked.toStdWString();
}

}  // namespace navul::qt
