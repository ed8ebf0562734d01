/*
 * Puts one file at a time on disk, from an exclusive create through positioned writes to a checked
 * close. An open fd_ marks the file as unfinished: TakeBack, reached from Create, a failed
 * ftruncate and the destructor, closes and unlinks it then and does nothing otherwise. Finish
 * gives up fd_, which ends that.
 */
#include "platform/posix/adapters/disk/file_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/adapters/disk/made_names.h"
#include "platform/posix/fd.h"

namespace navul::adapters {

bool FileWriter::Create(int dir, const std::string& leaf, mode_t mode, std::string_view joined) {
  TakeBack();
  const bool telling = TellingMade() && !joined.empty();
  if (telling) TellMaking(joined);
  fd_ = openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd_ < 0) return false;
  // Kept for Unlink, which removes by folder and name, so dir must stay open until Finish or
  // TakeBack is done.
  dir_ = dir;
  leaf_ = leaf;
  if (telling) {
    joined_.assign(joined);
    TellMade(joined_);
  } else {
    joined_.clear();
  }
  return true;
}

void FileWriter::Unlink() {
  if (unlinkat(dir_, leaf_.c_str(), 0) == 0 && !joined_.empty()) TellRemoved(joined_);
}

bool FileWriter::Write(const void* data, std::size_t size, std::int64_t offset) {
  return WriteFullyAt(fd_, data, size, static_cast<std::uint64_t>(offset));
}

bool FileWriter::Finish(const FileEnd& end, FileId* made) {
  if (end.size >= 0 && ftruncate(fd_, end.size) != 0) {
    // Closing and unlinking may change errno, so the ftruncate error is saved across them.
    const int error = errno;
    TakeBack();
    errno = error;
    return false;
  }
  if (end.timeSet) {
    const timespec times[2] = {{0, UTIME_OMIT}, end.mtime};
    futimens(fd_, times);
  }
  if (made != nullptr) {
    struct stat written {};
    *made = fstat(fd_, &written) == 0 ? FileId{written.st_dev, written.st_ino} : FileId{};
  }
  // A delayed write error shows at the close.
  const int fd = fd_;
  // Cleared before the close, so that TakeBack cannot close the number again; a failed close
  // therefore unlinks directly.
  fd_ = -1;
  if (close(fd) != 0) {
    const int error = errno;
    Unlink();
    errno = error;
    return false;
  }
  return true;
}

void FileWriter::TakeBack() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  Unlink();
}

bool MoveIn(int fromDir, const char* name, int dir, const char* leaf) {
  if (renameat2(fromDir, name, dir, leaf, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing name as well.
  return linkat(fromDir, name, dir, leaf, 0) == 0;
}

}  // namespace navul::adapters
