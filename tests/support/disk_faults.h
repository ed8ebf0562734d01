#pragma once
// File helpers for the tests that extract on Linux (scratch folders are support/scratch_folder.h), helpers that look at
// the disk without following links, and disks that fail: a small tmpfs, a read-only remount, a full disk.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "support/tree_snapshot.h"

namespace hostile {

namespace fs = std::filesystem;

using navul::test::ScratchFolder;

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Every name below root (links not followed) with a short description of what it is: its kind,
// its mode bits, its size and, for a regular file, its bytes. Two snapshots compare whole trees.
using Tree = navul::test::TreeSnapshot;
inline Tree Snapshot(const fs::path& root) {
  return navul::test::SnapshotTree(root, navul::test::TreeDetail::Everything);
}

// Enters a mount namespace of this process alone, so that mounts made by a test vanish with the
// process. False (with the reason) when the system does not allow it, e.g. without root.
inline bool PrivateMounts(std::string& reason) {
  static int state = 0;  // 0 not tried, 1 entered, -1 refused
  static std::string refused;
  if (state == 0) {
    if (::unshare(CLONE_NEWNS) != 0) {
      refused = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
      state = -1;
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      refused = std::string("making / private: ") + std::strerror(errno);
      state = -1;
    } else {
      state = 1;
    }
  }
  reason = refused;
  return state == 1;
}

// A small tmpfs at folder, in this process's own mount namespace.
inline bool MountTmpfs(const fs::path& folder, const std::string& options, std::string& reason) {
  if (!PrivateMounts(reason)) return false;
  fs::create_directories(folder);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    reason = std::string("mounting a tmpfs: ") + std::strerror(errno);
    return false;
  }
  navul::test::RememberMount(folder);
  return true;
}

inline bool RemountReadOnly(const fs::path& folder, std::string& reason) {
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    reason = std::string("remounting read-only: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Fills the file system that holds folder until a write fails; the filler file stays.
inline void FillUp(const fs::path& folder) {
  std::ofstream filler(folder / "filler", std::ios::binary);
  const std::string block(4096, 'f');
  for (int i = 0; i < 1 << 16 && filler.good(); ++i)
    filler.write(block.data(), static_cast<std::streamsize>(block.size())), filler.flush();
}

}  // namespace hostile
