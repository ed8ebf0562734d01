#include "platform/posix/adapters/disk/destination_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/posix/adapters/disk/made_names.h"

namespace navul::adapters {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t kRecentLevels = 16;
constexpr std::size_t kMaxOpenLevels = 32;

// beforeMaking: called right before the folder is made, when it is.
template <typename BeforeMaking>
int OpenOrMakeFolder(int parent, const std::string& name, mode_t mode, bool& made, const BeforeMaking& beforeMaking) {
  made = false;
  int fd = openat(parent, name.c_str(), kFolderFlags);
  if (fd >= 0 || errno != ENOENT) return fd;
  beforeMaking();
  if (mkdirat(parent, name.c_str(), mode) == 0) {
    made = true;
  } else if (errno != EEXIST) {
    return -1;
  }
  return openat(parent, name.c_str(), kFolderFlags);
}

std::vector<std::string> SplitJoined(std::string_view joined) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    parts.emplace_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

Placed PlacedForErrno(int error) {
  switch (error) {
    case EEXIST:
      return Placed::KeptBack;
    case ELOOP:
    case ENOTDIR:
      return Placed::Refused;
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO:
      return Placed::Fatal;
    default:
      return Placed::Failed;
  }
}

DestinationTree::~DestinationTree() {
  CloseFrom(0);
  if (root_ >= 0) close(root_);
}

namespace {

// Whether a link on the way to folder, the last name included, lies in a folder that others may
// write and belongs to someone but this user or root: someone else may have put it there to send
// the files where they like. The kernel refuses such links in sticky folders only (and only with
// fs.protected_symlinks); a group folder, or a shared one without the sticky bit, is the same risk.
bool PlantedLinkOnTheWay(const std::string& folder) {
  std::vector<std::string> pending;  // names still to walk, the next one last
  const auto push = [&pending](const std::string& path) {
    std::vector<std::string> names;
    for (std::size_t from = 0; from <= path.size();) {
      const std::size_t slash = std::min(path.find('/', from), path.size());
      if (slash > from) names.push_back(path.substr(from, slash - from));
      from = slash + 1;
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
  };
  std::string resolved;  // the folder reached, without links
  if (folder.empty() || folder[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    resolved = cwd;
  }
  push(folder);
  for (int links = 0; !pending.empty();) {
    const std::string name = pending.back();
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      const std::size_t slash = resolved.rfind('/');
      resolved.resize(slash == std::string::npos ? 0 : slash);
      continue;
    }
    const std::string next = resolved + "/" + name;
    struct stat st {};
    // What does not exist yet is made below as folders of ours.
    if (lstat(next.c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) {
      resolved = next;
      continue;
    }
    if (++links > 40) return false;  // the open fails on the loop
    struct stat holder {};
    if (stat(resolved.empty() ? "/" : resolved.c_str(), &holder) != 0) return false;
    const bool othersWrite = (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && st.st_uid != geteuid() && st.st_uid != 0) return true;
    char target[PATH_MAX];
    const ssize_t length = readlink(next.c_str(), target, sizeof target - 1);
    if (length <= 0) return false;
    const std::string to(target, static_cast<std::size_t>(length));
    if (to[0] == '/') resolved.clear();
    push(to);
  }
  return false;
}

}  // namespace

bool DestinationTree::Open(const std::string& folder, std::vector<std::string>* made) {
  if (PlantedLinkOnTheWay(folder)) {
    errno = EACCES;
    return false;
  }
  // The chosen folder itself may lie behind links of the user's own; only what is below it is ours.
  root_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_ >= 0) return true;
  if (errno != ENOENT) return false;
  std::string path;
  std::size_t pos = 0;
  while (pos < folder.size()) {
    std::size_t next = folder.find('/', pos + 1);
    if (next == std::string::npos) next = folder.size();
    path = folder.substr(0, next);
    if (!path.empty()) {
      if (mkdir(path.c_str(), 0777) == 0) {
        if (made != nullptr) made->push_back(path);
      } else if (errno != EEXIST) {
        return false;
      }
    }
    pos = next;
  }
  root_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return root_ >= 0;
}

bool DestinationTree::OpenSame(const DestinationTree& other) {
  root_ = fcntl(other.root_, F_DUPFD_CLOEXEC, 0);
  return root_ >= 0;
}

void DestinationTree::CloseLevel(std::size_t index) {
  if (path_[index].fd < 0) return;
  close(path_[index].fd);
  path_[index].fd = -1;
  --openCount_;
}

void DestinationTree::CloseFrom(std::size_t depth) {
  while (path_.size() > depth) {
    CloseLevel(path_.size() - 1);
    path_.pop_back();
  }
}

// The newest levels stay open, for the next entry is most often beside the last; above them only
// every stride-th one, the stride doubling whenever they would be too many, so that a walk back
// down starts from a near ancestor.
void DestinationTree::Thin() {
  const std::size_t older = path_.size() > kRecentLevels ? path_.size() - kRecentLevels : 0;
  if (older > 0 && (older % stride_) != 0) CloseLevel(older - 1);
  while (openCount_ > kMaxOpenLevels) {
    stride_ *= 2;
    for (std::size_t i = 0; i < older; ++i) {
      if ((i + 1) % stride_ != 0) CloseLevel(i);
    }
  }
}

// The descriptor of an existing level, opened again from its nearest open ancestor, one O_NOFOLLOW
// step per level, where it was let go.
int DestinationTree::LevelFd(std::size_t index) {
  if (path_[index].fd >= 0) return path_[index].fd;
  std::size_t from = index;
  while (from > 0 && path_[from - 1].fd < 0) --from;
  int parent = from == 0 ? root_ : path_[from - 1].fd;
  for (std::size_t i = from; i <= index; ++i) {
    const int fd = openat(parent, path_[i].name.c_str(), kFolderFlags);
    if (fd < 0) return -1;
    path_[i].fd = fd;
    ++openCount_;
    // Let go of the steps on the way unless the thinning rule keeps them.
    if (i > from && i - 1 + kRecentLevels < path_.size() && i % stride_ != 0) CloseLevel(i - 1);
    parent = fd;
  }
  while (openCount_ > kMaxOpenLevels) {
    stride_ *= 2;
    for (std::size_t i = 0; i < path_.size(); ++i) {
      if (i != index && (i + 1) % stride_ != 0 && i + kRecentLevels < path_.size()) CloseLevel(i);
    }
  }
  return path_[index].fd;
}

int DestinationTree::Walk(const std::vector<std::string>& parts, std::size_t count, bool make, mode_t lastMode) {
  std::size_t same = 0;
  while (same < path_.size() && same < count && path_[same].name == parts[same]) ++same;
  CloseFrom(same);
  for (std::size_t i = same; i < count; ++i) {
    const int parent = i == 0 ? root_ : LevelFd(i - 1);
    if (parent < 0) return -1;
    const mode_t mode = (i + 1 == count && lastMode != 0) ? lastMode : 0777;
    bool made = false;
    std::string joined;  // built only for a folder made
    const auto join = [&] {
      for (const Level& level : path_) joined += level.name + "/";
      joined += parts[i];
    };
    const auto beforeMaking = [&] {
      if (!TellingMade()) return;
      join();
      TellMaking(joined);
    };
    const int fd = make ? OpenOrMakeFolder(parent, parts[i], mode, made, beforeMaking)
                        : openat(parent, parts[i].c_str(), kFolderFlags);
    if (fd < 0) return -1;
    if (made && (made_ != nullptr || TellingMade())) {
      if (joined.empty()) join();
      TellMade(joined);
      if (made_ != nullptr) made_->push_back(joined);
    }
    path_.push_back({parts[i], fd});
    ++openCount_;
    Thin();
  }
  return count == 0 ? root_ : LevelFd(count - 1);
}

int DestinationTree::Folder(const std::vector<std::string>& parts, std::size_t count, mode_t lastMode) {
  return Walk(parts, count, true, lastMode);
}

int DestinationTree::ExistingFolder(const std::vector<std::string>& parts, std::size_t count) {
  return Walk(parts, count, false, 0);
}

int DestinationTree::OpenExistingFolder(const std::vector<std::string>& parts, std::size_t count) const {
  int fd = fcntl(root_, F_DUPFD_CLOEXEC, 0);
  for (std::size_t i = 0; fd >= 0 && i < count; ++i) {
    const int next = openat(fd, parts[i].c_str(), kFolderFlags);
    const int saved = errno;
    close(fd);
    errno = saved;
    fd = next;
  }
  return fd;
}

void DestinationTree::Remove(const PathList& entries, const std::vector<std::string>& folders) {
  CloseFrom(0);
  auto removeOne = [this](std::string_view joined, int flags) {
    const std::vector<std::string> parts = SplitJoined(joined);
    const int dir = ExistingFolder(parts, parts.size() - 1);
    if (dir >= 0 && unlinkat(dir, parts.back().c_str(), flags) == 0) TellRemoved(joined);
  };
  entries.ForEach([&](std::string_view entry) { removeOne(entry, 0); });
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) removeOne(*it, AT_REMOVEDIR);
  CloseFrom(0);
}

mode_t FileMode(mode_t archiveMode) {
  const mode_t mode = archiveMode & 0777;
  return mode == 0 ? 0644 : mode;
}

mode_t FolderMode(mode_t archiveMode) { return (archiveMode & 0777) | 0700; }

void RemoveTree(int dirFd, const char* name) {
  const int fd = openat(dirFd, name, kFolderFlags);
  if (fd < 0) {
    unlinkat(dirFd, name, 0);
    return;
  }
  // An external tool may have taken the rights from its own folders; ours to take back.
  fchmod(fd, 0700);
  if (DIR* dir = fdopendir(fd)) {
    while (const dirent* item = readdir(dir)) {
      const std::string child = item->d_name;
      if (child == "." || child == "..") continue;
      struct stat st {};
      if (fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        RemoveTree(fd, child.c_str());
      } else {
        unlinkat(fd, child.c_str(), 0);
      }
    }
    closedir(dir);
  } else {
    close(fd);
  }
  unlinkat(dirFd, name, AT_REMOVEDIR);
}

}  // namespace navul::adapters
