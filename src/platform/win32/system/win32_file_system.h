#pragma once
// The file system on Windows, through the wide-character API.

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/file_system.h"

namespace navul::win32 {

class Win32FileSystem final : public FileSystem {
 public:
  PathKind Kind(const std::wstring& path) override;
  void BeginLookups() override;
  void EndLookups() override;
  MakeFolderResult MakeFolder(const std::wstring& path) override;
  bool RemoveEmptyFolder(const std::wstring& path) override;
  std::optional<std::string> ReadFile(const std::wstring& path, std::size_t limit) override;
  // CREATE_NEW under path + "." + process id, counter and clock + ".tmp".
  std::optional<std::wstring> CreateTemporaryFile(const std::wstring& path) override;
  bool WriteFile(const std::wstring& path, std::string_view bytes) override;
  bool Rename(const std::wstring& from, const std::wstring& to) override;
  void Remove(const std::wstring& path) override;

 private:
  bool SurelyMissing(const std::wstring& path);

  // While lookups are batched: folder text -> its names upper-cased, or nothing when it cannot be listed.
  std::optional<std::map<std::wstring, std::optional<std::set<std::wstring>>>> listings_;
};

}  // namespace navul::win32
