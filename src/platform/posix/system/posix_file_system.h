#pragma once
// The file system through POSIX calls; paths as UTF-8 bytes (see native_path.h).

#include "platform/file_system.h"

namespace navul {

class PosixFileSystem : public FileSystem {
 public:
  // stat(2), following symbolic links: a regular file, a directory, or nothing the program can use.
  PathKind Kind(const std::wstring& path) override;
  // mkdir(2), with the missing parents; a name already taken by anything but a directory (a link to one
  // included) is a failure.
  MakeFolderResult MakeFolder(const std::wstring& path) override;
  bool RemoveEmptyFolder(const std::wstring& path) override;

  // Opened without blocking; only a regular file is read.
  std::optional<std::string> ReadFile(const std::wstring& path, std::size_t limit) override;
  // mkstemp(3): path + ".XXXXXX", mode 0600.
  std::optional<std::wstring> CreateTemporaryFile(const std::wstring& path) override;
  // Creates or empties the file, writes every byte and flushes it to the disk.
  bool WriteFile(const std::wstring& path, std::string_view bytes) override;
  // rename(2), then the folder is flushed so that the new name survives a crash.
  bool Rename(const std::wstring& from, const std::wstring& to) override;
  void Remove(const std::wstring& path) override;
};

}  // namespace navul
