#pragma once
// Drops archives on the program as a user does: navul::Main with the real file system, the real
// archiver adapters and the real UTF-8 code page, and an in-memory desktop. Returns what the
// error list window shows.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "forms/main_form.h"
#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/posix/code_page/iconv_code_page.h"
#include "platform/posix/system/native_path.h"
#include "platform/posix/system/posix_file_system.h"
#include "support/disk_faults.h"
#include "support/fake_platform.h"

namespace hostile {

class DropProcess : public navul::Process {
 public:
  std::vector<std::wstring> Arguments() override { return arguments; }
  std::wstring ExecutableFolder() override { return settingsFolder; }
  std::wstring GuideFile() override { return {}; }
  std::wstring SettingsFolder() override { return settingsFolder; }
  const navul::CodePage& Ansi() override { return utf8; }
  std::vector<std::wstring> arguments;
  std::wstring settingsFolder;
  navul::IconvCodePage utf8{"UTF-8"};
};

struct DropResult {
  std::vector<std::wstring> errorLines;
  bool ended = false;  // the program ended by itself: no error at all
};

inline std::wstring Wide(const fs::path& path) { return navul::WidePath(path.string()); }
inline std::string Utf8Of(const std::wstring& text) { return navul::NativePath(text); }

// Every archive of `archives` dropped at once, extracted into `destination`.
// folderPerArchive: the box "書庫名と同じフォルダを作成する" is checked for the run; setUpArchivers
// sees the adapters before the run.
inline DropResult Drop(const std::vector<fs::path>& archives, const fs::path& destination,
                       const fs::path& settingsFolder, const std::function<void()>& beforeRun = {},
                       bool folderPerArchive = false,
                       const std::function<void(navul::AdapterArchivers&)>& setUpArchivers = {}) {
  navul::fake::Log log;
  navul::fake::FakeDesktop desktop(log);
  navul::PosixFileSystem files;
  DropProcess process;
  navul::fake::FakeShell shell(log);
  navul::AdapterArchivers archivers;
  if (setUpArchivers) setUpArchivers(archivers);
  navul::Platform platform{desktop, files, process, shell, archivers};

  for (const fs::path& archive : archives) process.arguments.push_back(Wide(archive));
  process.settingsFolder = Wide(settingsFolder);

  navul::ErrForm errForm(platform);
  navul::Version version(platform, navul::AboutSettings{L"c", L"w", L"m"});
  navul::Main main(platform, errForm, version);
  DropResult result;
  try {
    main.Start();
    main.View().DestinationBox().SetText(Wide(destination));
    if (folderPerArchive) main.View().MakeFolderBox().SetValue(1);
    if (beforeRun) beforeRun();
    main.OnOk();
  } catch (const navul::fake::ProgramEnded&) {
    result.ended = true;
  }
  result.errorLines = errForm.Lines();
  return result;
}

}  // namespace hostile
