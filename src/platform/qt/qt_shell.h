#pragma once
// Shell requests on a Linux desktop: folders open in the desktop's file manager, and Qt's folder dialog.

#include <QUrl>
#include <functional>

#include "platform/shell.h"

namespace navul::qt {

class QtShell : public Shell {
 public:
  // Hands a file:// URL to the desktop, true when the desktop took it; by default QDesktopServices::openUrl.
  using Opener = std::function<bool(const QUrl& url)>;

  explicit QtShell(Opener opener = {});

  // A folder opens in the file manager, with or without the folder tree (there is no separate tree view
  // to ask for); a file in what the desktop opens its kind with. A target that does not exist is not
  // handed on, so no error window of the desktop appears for it; for a file, that is a failure.
  void OpenFolder(WindowHandle owner, const std::wstring& folder, bool withFolderTree) override;
  bool OpenFile(WindowHandle owner, const std::wstring& file) override;
  std::optional<std::wstring> BrowseForFolder(WindowHandle owner, const std::wstring& title,
                                              const std::wstring& initialFolder) override;

 private:
  bool Open(const std::wstring& target);

  Opener opener_;
};

}  // namespace navul::qt
