#include "platform/win32/windows/file_system.h"

#include <windows.h>

#include <climits>

namespace navul::win32 {

namespace {

// Closes the handle when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  bool Close() {
    if (!Valid()) return false;
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != FALSE;
  }

 private:
  HANDLE handle_;
};

constexpr DWORD kChunk = 1u << 20;

}  // namespace

PathKind Win32FileSystem::Kind(const std::wstring& path) {
  // GetFileAttributesW takes the text literally: "*" and "?" match nothing.
  if (path.empty()) return PathKind::Nothing;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Nothing;
  // Hidden and system files are files like any other.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

MakeFolderResult Win32FileSystem::MakeFolder(const std::wstring& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return MakeFolderResult::Made;
  if (GetLastError() == ERROR_ALREADY_EXISTS && Kind(path) == PathKind::Folder) return MakeFolderResult::Exists;
  // A file of that name is no folder to extract into.
  return MakeFolderResult::Failed;
}

std::optional<std::string> Win32FileSystem::ReadFile(const std::wstring& path) {
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

bool Win32FileSystem::WriteFile(const std::wstring& path, std::string_view bytes) {
  FileHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return false;
  while (!bytes.empty()) {
    const DWORD want = bytes.size() > kChunk ? kChunk : static_cast<DWORD>(bytes.size());
    DWORD wrote = 0;
    if (!::WriteFile(file.Get(), bytes.data(), want, &wrote, nullptr) || wrote == 0) return false;
    bytes.remove_prefix(wrote);
  }
  // On the disk before it is renamed over the old file.
  if (!FlushFileBuffers(file.Get())) return false;
  return file.Close();
}

bool Win32FileSystem::Rename(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

void Win32FileSystem::Remove(const std::wstring& path) { DeleteFileW(path.c_str()); }

}  // namespace navul::win32
