#include "platform/win32/system/win32_file_system.h"

#include <windows.h>

#include <atomic>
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

std::wstring Hex(unsigned long value) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), L"0123456789abcdef"[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return digits;
}

// The parent's text; empty at a root or when there is no parent to make.
std::wstring ParentOf(const std::wstring& path) {
  std::size_t end = path.find_last_of(L"\\/");
  if (end == std::wstring::npos) return std::wstring();
  while (end > 0 && (path[end - 1] == L'\\' || path[end - 1] == L'/')) --end;
  if (end == 0 || path[end - 1] == L':') return std::wstring();
  return path.substr(0, end);
}

// A parent may be reached through links; it only has to end up a folder.
bool MakeParents(const std::wstring& path) {
  if (path.empty()) return true;
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  if (GetLastError() == ERROR_PATH_NOT_FOUND) {
    if (!MakeParents(ParentOf(path))) return false;
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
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
  if (path.empty() || path.find(L'\0') != std::wstring::npos) return MakeFolderResult::Failed;
  if (CreateDirectoryW(path.c_str(), nullptr)) return MakeFolderResult::Made;
  if (GetLastError() == ERROR_PATH_NOT_FOUND && MakeParents(ParentOf(path)) &&
      CreateDirectoryW(path.c_str(), nullptr)) {
    return MakeFolderResult::Made;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // GetFileAttributesW does not follow a link: a symbolic link or junction standing there would send
    // the files wherever it points. A file of that name is no folder to extract into either.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return MakeFolderResult::Exists;
    }
  }
  return MakeFolderResult::Failed;
}

bool Win32FileSystem::RemoveEmptyFolder(const std::wstring& path) {
  // RemoveDirectoryW takes only an empty folder, but a junction or a symbolic link it removes as such.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && RemoveDirectoryW(path.c_str());
}

std::optional<std::string> Win32FileSystem::ReadFile(const std::wstring& path, std::size_t limit) {
  // FILE_SHARE_DELETE: a program starting up must not stop another one's save from replacing the file.
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return std::nullopt;
  // Only a file on a disk: a pipe or a device could make start-up wait, or never end.
  LARGE_INTEGER size;
  if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &size)) return std::nullopt;
  if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > limit) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    bytes.append(buffer, got);
    if (bytes.size() > limit) return std::nullopt;  // grew while being read
  }
  return bytes;
}

std::optional<std::wstring> Win32FileSystem::CreateTemporaryFile(const std::wstring& path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The process id keeps two programs apart, the counter two saves of one program; the clock only
    // makes a name left by an earlier process unlikely to come up again.
    LARGE_INTEGER clock;
    QueryPerformanceCounter(&clock);
    const std::wstring name = path + L"." + Hex(GetCurrentProcessId()) + L"-" + Hex(counter.fetch_add(1)) + L"-" +
                              Hex(clock.LowPart) + L".tmp";
    FileHandle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Valid()) {
      if (file.Close()) return name;
      DeleteFileW(name.c_str());
      return std::nullopt;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

bool Win32FileSystem::WriteFile(const std::wstring& path, std::string_view bytes) {
  FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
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
  // While another program replaces or reads the same file, the replace is refused for a moment; it is
  // tried again for a short while before it counts as failed.
  for (DWORD attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 20) return false;
    Sleep(1 + 2 * attempt);
  }
}

void Win32FileSystem::Remove(const std::wstring& path) { DeleteFileW(path.c_str()); }

}  // namespace navul::win32
