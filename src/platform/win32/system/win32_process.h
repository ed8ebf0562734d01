#pragma once
// What the process is given on Windows: its command line, its executable's folder, the ANSI code page.

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/win32/system/win_code_page.h"

namespace navul::win32 {

// The arguments after the program's own, split as the system splits them: a path that the shell
// quoted because of its blanks comes back whole and unquoted.
std::vector<std::wstring> ArgumentsOf(const wchar_t* commandLine);

// The folder part of a module path: without its trailing separator, except at a drive's root ("C:\").
std::wstring FolderOfModulePath(const std::wstring& modulePath);

// The full path of the running executable.
std::wstring ExecutablePath();

class Win32Process final : public Process {
 public:
  std::vector<std::wstring> Arguments() override;
  std::wstring ExecutableFolder() override;
  // navul.html beside the executable, where the zip puts it.
  std::wstring GuideFile() override;
  std::wstring SettingsFolder() override;
  const CodePage& Ansi() override { return ansi_; }

 private:
  WinCodePage ansi_{WinCodePage::kAnsiCodePage};
};

}  // namespace navul::win32
