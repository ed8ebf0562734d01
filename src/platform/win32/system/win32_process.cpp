/*
 * Reads the process's own command line and executable path from the system. The guide and settings
 * places derive from that path, which is looked up afresh on each call. A lookup that fails gives
 * an empty folder.
 */
#include "platform/win32/system/win32_process.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace navul::win32 {

std::vector<std::wstring> ArgumentsOf(const wchar_t* commandLine) {
  if (!commandLine || !*commandLine) return {};
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(commandLine, &count);
  if (!arguments) return {};
  std::vector<std::wstring> dropped;
  for (int i = 1; i < count; ++i) dropped.emplace_back(arguments[i]);
  // The array and its strings share one block, so the strings are copied out before it is freed.
  LocalFree(arguments);
  return dropped;
}

std::wstring FolderOfModulePath(const std::wstring& modulePath) {
  const std::size_t last = modulePath.find_last_of(L"\\/");
  if (last == std::wstring::npos) return {};
  std::wstring folder = modulePath.substr(0, last);
  // "C:" alone would name the drive's current folder, not its root.
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  return folder;
}

std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A cut path reports the full buffer size, so only a smaller length is complete. The buffer
    // doubles from 260 characters, and the search gives up once 33280 is too small as well.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

std::vector<std::wstring> Win32Process::Arguments() { return ArgumentsOf(GetCommandLineW()); }

std::wstring Win32Process::ExecutableFolder() { return FolderOfModulePath(ExecutablePath()); }

std::wstring Win32Process::GuideFile() {
  std::wstring folder = ExecutableFolder();
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';
  return folder + L"navul.html";
}

std::wstring Win32Process::SettingsFolder() { return ExecutableFolder(); }

}  // namespace navul::win32
