#include "posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "native_path.h"
#include "platform/posix/fd.h"

namespace navul {

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The parent's text, repeated separators dropped; empty when the path has no parent to make.
std::string ParentOf(const std::string& path) {
  std::size_t end = path.find_last_of('/');
  if (end == std::string::npos) return std::string();
  while (end > 0 && path[end - 1] == '/') --end;
  return end == 0 ? std::string() : path.substr(0, end);
}

// A parent may be reached through links (a home folder often is); it only has to end up a folder.
bool MakeParents(const std::string& path) {
  if (path.empty()) return true;
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  if (errno == ENOENT) {
    if (!MakeParents(ParentOf(path))) return false;
    if (::mkdir(path.c_str(), 0777) == 0) return true;
  }
  return errno == EEXIST && IsFolder(path);
}

}  // namespace

PathKind PosixFileSystem::Kind(const std::wstring& path) {
  if (path.empty()) return PathKind::Nothing;
  const std::string native = NativePath(path);
  struct stat info {};
  // Whatever exists and is no folder is a file to screening: a FIFO, a device, a dangling or looping
  // link are each a dropped name of their own, and their archiver call says why they do not extract.
  if (::stat(native.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
  if (::lstat(native.c_str(), &info) == 0) return PathKind::File;
  return PathKind::Nothing;
}

MakeFolderResult PosixFileSystem::MakeFolder(const std::wstring& path) {
  const std::string native = NativePath(path);
  if (native.empty() || native.find('\0') != std::string::npos) return MakeFolderResult::Failed;
  if (::mkdir(native.c_str(), 0777) == 0) return MakeFolderResult::Made;
  if (errno == ENOENT && MakeParents(ParentOf(native)) && ::mkdir(native.c_str(), 0777) == 0) {
    return MakeFolderResult::Made;
  }
  if (errno == EEXIST) {
    // lstat: a link standing there would send the files wherever it points.
    struct stat info {};
    if (::lstat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return MakeFolderResult::Exists;
  }
  return MakeFolderResult::Failed;
}

bool PosixFileSystem::RemoveEmptyFolder(const std::wstring& path) {
  const std::string native = NativePath(path);
  struct stat info {};
  // rmdir takes only an empty folder, and a link as the last name is no folder to it.
  return !native.empty() && ::lstat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         ::rmdir(native.c_str()) == 0;
}

std::optional<std::string> PosixFileSystem::ReadFile(const std::wstring& path, std::size_t limit) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer that never comes.
  Fd file(::open(NativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) return std::nullopt;
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > limit) return std::nullopt;  // grew while being read
  }
  return bytes;
}

std::optional<std::wstring> PosixFileSystem::CreateTemporaryFile(const std::wstring& path) {
  std::string name = NativePath(path) + ".XXXXXX";
  Fd file(::mkostemp(name.data(), O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  if (!file.close()) {
    ::unlink(name.c_str());
    return std::nullopt;
  }
  return WidePath(name);
}

bool PosixFileSystem::WriteFile(const std::wstring& path, std::string_view bytes) {
  // Never through a link: the settings are written to a temporary name first.
  Fd file(::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return false;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(put);
  }
  if (::fsync(file.get()) != 0) return false;
  return file.close();
}

bool PosixFileSystem::Rename(const std::wstring& from, const std::wstring& to) {
  const std::string target = NativePath(to);
  if (::rename(NativePath(from).c_str(), target.c_str()) != 0) return false;
  Fd folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());  // best effort: the rename itself has happened
  return true;
}

void PosixFileSystem::Remove(const std::wstring& path) { ::unlink(NativePath(path).c_str()); }

}  // namespace navul
