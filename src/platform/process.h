#pragma once
// What the process is given: its arguments, its folders and its code page.

#include <string>
#include <vector>

#include "core/code_page.h"

namespace navul {

class Process {
 public:
  virtual ~Process() = default;
  // The dropped paths, one argument each, whole and unquoted as the system split them.
  virtual std::vector<std::wstring> Arguments() = 0;
  // The executable's folder (help file).
  virtual std::wstring ExecutableFolder() = 0;
  // The installed user guide (navul.html), opened by HELP when there is no help file; empty when unknown.
  virtual std::wstring GuideFile() = 0;
  // Where the settings file lives: the executable's folder on Windows.
  virtual std::wstring SettingsFolder() = 0;
  // The system's 8-bit code page: what archivers, the shell and the settings file take.
  virtual const CodePage& Ansi() = 0;
  // A typed destination as the system's own file dialogs read it: on Linux "~" and "~/..." name the
  // home folder. Elsewhere the text as it is.
  virtual std::wstring ExpandedFolder(const std::wstring& typed) { return typed; }
};

}  // namespace navul
