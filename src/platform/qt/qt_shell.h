#pragma once
// Shell requests on a Linux desktop: folders open in the desktop's file manager, and Qt's folder dialog.

#include <QUrl>
#include <functional>

#include "platform/shell.h"

namespace navul::qt {

class QtShell : public Shell {
 public:
  // Hands a file:// URL to the desktop; by default QDesktopServices::openUrl.
  using Opener = std::function<void(const QUrl& url)>;

  explicit QtShell(Opener opener = {});

  // Both verbs open the target in the file manager (there is no separate tree view to ask for). A target
  // that does not exist is not handed on, so no error window of the desktop appears for it.
  void Execute(WindowHandle owner, const char* verb, const std::wstring& target, int showCommand) override;
  std::optional<std::wstring> BrowseForFolder(WindowHandle owner, const std::wstring& title,
                                              const std::wstring& initialFolder) override;

 private:
  Opener opener_;
};

}  // namespace navul::qt
