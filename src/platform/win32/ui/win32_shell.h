#pragma once
// Shell requests on Windows: ShellExecuteA and the ANSI folder browse dialog.

#include "platform/shell.h"

namespace navul::win32 {

class Win32Shell : public Shell {
 public:
  void OpenFolder(WindowHandle owner, const std::wstring& folder, bool withFolderTree) override;
  bool OpenFile(WindowHandle owner, const std::wstring& file) override;
  std::optional<std::wstring> BrowseForFolder(WindowHandle owner, const std::wstring& title,
                                              const std::wstring& initialFolder) override;
};

}  // namespace navul::win32
