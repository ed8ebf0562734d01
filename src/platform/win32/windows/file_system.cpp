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

std::wstring Upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// A name that GetFileAttributesW might take otherwise than literally (trailing dots and blanks
// dropped, short names, devices, wildcards) is never answered from a listing.
bool ListingCanAnswer(const std::wstring& folder, const std::wstring& name) {
  if (name.empty() || name.back() == L'.' || name.back() == L' ') return false;
  if (name.find_first_of(L"~*?<>|\"/:") != std::wstring::npos) return false;
  if (folder.size() < 3 || folder[1] != L':' || folder[2] != L'\\') return false;  // drive paths only
  if (folder.find(L'/') != std::wstring::npos || folder.find(L"\\.") != std::wstring::npos) return false;
  std::wstring base = Upper(name.substr(0, name.find(L'.')));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  static const std::set<std::wstring> devices = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  if (devices.count(base)) return false;
  if (base.size() == 4 && (base.rfind(L"COM", 0) == 0 || base.rfind(L"LPT", 0) == 0)) return false;
  return true;
}

std::optional<std::set<std::wstring>> ListFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  std::set<std::wstring> names;
  do {
    names.insert(Upper(data.cFileName));
  } while (FindNextFileW(find, &data));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  if (!complete) return std::nullopt;
  return names;
}

// A failed lookup says the name is not there, or that something is there that cannot be asked: a device
// or a FIFO (Wine answers ERROR_INVALID_PARAMETER), a file in use or locked away. The second kind is a
// dropped name of its own, and its archiver call says why it does not extract.
bool NameIsAbsent(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:  // wildcards, or a name below a file
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_NO_MORE_FILES:  // Wine, for a Unix link whose target is gone: it lists no such name either
      return true;
    default:
      return false;
  }
}

}  // namespace

void Win32FileSystem::BeginLookups() { listings_.emplace(); }

void Win32FileSystem::EndLookups() { listings_.reset(); }

// Screening asks about each join of the arguments after a missing one, and a failed lookup may read the
// whole folder (Wine does): one listing per folder answers those misses. A name found there is still looked up itself.
bool Win32FileSystem::SurelyMissing(const std::wstring& path) {
  if (!listings_) return false;
  const std::size_t cut = path.rfind(L'\\');
  if (cut == std::wstring::npos) return false;
  const std::wstring folder = path.substr(0, cut + 1);
  const std::wstring name = path.substr(cut + 1);
  if (!ListingCanAnswer(folder, name)) return false;
  auto it = listings_->find(folder);
  if (it == listings_->end()) it = listings_->emplace(folder, ListFolder(folder)).first;
  return it->second && it->second->count(Upper(name)) == 0;
}

PathKind Win32FileSystem::Kind(const std::wstring& path) {
  // GetFileAttributesW takes the text literally: "*" and "?" match nothing.
  if (path.empty() || SurelyMissing(path)) return PathKind::Nothing;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return NameIsAbsent(GetLastError()) ? PathKind::Nothing : PathKind::File;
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
