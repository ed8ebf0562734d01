#pragma once
// Shell requests: opening a folder or file, and the folder browse dialog.

#include <optional>
#include <string>

#include "controls.h"

namespace navul {

class Shell {
 public:
  virtual ~Shell() = default;
  // verb "open" or "Explore"; no parameters, no working folder; the result is not examined.
  virtual void Execute(WindowHandle owner, const char* verb, const std::wstring& target, int showCommand) = 0;
  // The system's folder dialog, modal to owner, preselecting initialFolder when not empty. The picked
  // folder's path as the dialog gives it (no separator added), or nothing on Cancel or a pick
  // that has no file-system path.
  virtual std::optional<std::wstring> BrowseForFolder(WindowHandle owner, const std::wstring& title,
                                                      const std::wstring& initialFolder) = 0;
};

}  // namespace navul
