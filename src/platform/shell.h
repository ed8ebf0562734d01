#pragma once
// Shell requests: opening a folder or a file, and the folder browse dialog.

#include <optional>
#include <string>

#include "controls.h"

namespace navul {

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens the folder in the file manager, with the folder tree beside it when asked (where the system has
  // one). The result is not examined.
  virtual void OpenFolder(WindowHandle owner, const std::wstring& folder, bool withFolderTree) = 0;
  // Opens the file with what the system opens its kind with (the help file, the user guide). False when
  // the system did not take the request: no such file, nothing to open its kind with, a path it cannot take.
  virtual bool OpenFile(WindowHandle owner, const std::wstring& file) = 0;
  // The system's folder dialog, modal to owner, preselecting initialFolder when not empty. The picked
  // folder's path as the dialog gives it (no separator added), or nothing on Cancel or a pick
  // that has no file-system path.
  virtual std::optional<std::wstring> BrowseForFolder(WindowHandle owner, const std::wstring& title,
                                                      const std::wstring& initialFolder) = 0;
};

}  // namespace navul
