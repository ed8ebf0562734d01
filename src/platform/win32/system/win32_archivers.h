#pragma once
// The archiver DLLs on Windows, never taken from the current folder.

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/archivers.h"

namespace navul::win32 {

// Where a library is looked for, in order: the executable's folder, the system folder, the Windows
// folder, then each absolute folder on PATH. The current folder is left out on purpose, so that a DLL
// lying beside a dropped archive is never loaded; relative PATH entries would name it too.
std::vector<std::wstring> LibrarySearchFolders(const std::wstring& executableFolder, const std::wstring& systemFolder,
                                               const std::wstring& windowsFolder, const std::wstring& pathVariable);

// The folders above for this process.
std::vector<std::wstring> SystemLibrarySearchFolders();

// "C:\..." or "\\server\share\...".
bool IsAbsoluteFolder(const std::wstring& folder);

// A loaded library, freed when the wrapper goes.
class Library {
 public:
  explicit Library(HMODULE module) : module_(module) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (module_) FreeLibrary(module_);
  }

  // The entry as a typed function pointer, or nullptr when the library lacks it.
  template <typename Function>
  Function Entry(const std::string& name) const {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name.c_str())));
  }

 private:
  HMODULE module_;
};

class Win32Archivers final : public Archivers {
 public:
  // Searches the folders of SystemLibrarySearchFolders, taken at each first load.
  Win32Archivers();
  // Searches only these folders (tests).
  explicit Win32Archivers(std::vector<std::wstring> folders);

  // entry(owner, command, output, size), or entry(command, output, size) for the kind that passes no
  // owner; the window is the owner. Every call of the process gets the same buffer of kOutputSize.
  ArchiverResult Call(const ArchiveKind& kind, const std::string& command, WindowHandle window) override;
  bool CallVersionQuery(const ArchiveKind& kind) override;

  // What a library may write its messages into; nobody reads them.
  static constexpr DWORD kOutputSize = 30000;

  // The full path the library was loaded from; empty when it is not loaded.
  std::wstring LoadedPath(std::string_view library) const;

 private:
  struct Loaded {
    std::unique_ptr<Library> library;
    std::wstring path;
  };

  // Loaded once by its full path and kept for the rest of the process.
  const Library* Load(std::string_view library);

  bool fixedFolders_ = false;
  std::vector<std::wstring> folders_;
  std::map<std::string, Loaded, std::less<>> loaded_;
  std::vector<char> output_;  // made at the first call
};

}  // namespace navul::win32
