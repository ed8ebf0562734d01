#pragma once
// The process on Linux: its arguments from argv, its folder from /proc, settings under the XDG config folder.

#include <string>
#include <vector>

#include "platform/posix/code_page/iconv_code_page.h"
#include "platform/process.h"

namespace navul {

class PosixProcess : public Process {
 public:
  // arguments: argv without the program's own path, as the system handed them.
  explicit PosixProcess(std::vector<std::string> arguments);

  std::vector<std::wstring> Arguments() override;
  // The folder of /proc/self/exe, without a trailing separator.
  std::wstring ExecutableFolder() override;
  // The installed guide (<prefix>/share/doc/navul/navul.html for <prefix>/bin/navul), or the one the build
  // leaves beside the program; empty when neither exists.
  std::wstring GuideFile() override;
  // $XDG_CONFIG_HOME/navul (an absolute XDG_CONFIG_HOME only) or ~/.config/navul, made when missing.
  std::wstring SettingsFolder() override;
  // UTF-8: what the settings file and the adapters' command texts are written in.
  const CodePage& Ansi() override { return ansi_; }
  // "~" and "~/..." against $HOME (an absolute one), else the user's passwd entry; "~user" stays.
  std::wstring ExpandedFolder(const std::wstring& typed) override;

 private:
  std::vector<std::string> arguments_;
  IconvCodePage ansi_{"UTF-8"};
};

// The guide for a program in the given folder: the first of the installed and the build tree's places that
// exists, empty when none does.
std::string GuideFileFor(const std::string& executableFolder);

// The settings folder for the given environment values (null when unset), without making it.
std::string SettingsFolderFor(const char* xdgConfigHome, const char* home);

// "~" and "~/..." with the home folder for the given $HOME value (null when unset); other texts as they are.
std::wstring ExpandedFolderFor(const std::wstring& typed, const char* home);

}  // namespace navul
