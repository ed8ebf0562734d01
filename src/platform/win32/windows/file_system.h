#pragma once
// The file system on Windows, through the wide-character API.

#include "platform/file_system.h"

namespace navul::win32 {

class Win32FileSystem final : public FileSystem {
 public:
  PathKind Kind(const std::wstring& path) override;
  MakeFolderResult MakeFolder(const std::wstring& path) override;
  std::optional<std::string> ReadFile(const std::wstring& path) override;
  bool WriteFile(const std::wstring& path, std::string_view bytes) override;
  bool Rename(const std::wstring& from, const std::wstring& to) override;
  void Remove(const std::wstring& path) override;
};

}  // namespace navul::win32
