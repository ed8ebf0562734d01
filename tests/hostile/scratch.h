#pragma once
// Scratch folders for the hostile-input tests, and small file helpers that look at the disk
// without following links.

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

namespace hostile {

namespace fs = std::filesystem;

// The tmpfs mounts made by the tests, taken down before their scratch folder is removed.
inline std::vector<fs::path>& Mounts() {
  static std::vector<fs::path> mounts;
  return mounts;
}

// A fresh folder under TMPDIR, removed with everything in it when the object goes.
class Scratch {
 public:
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/navul-hostile-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    for (auto it = Mounts().begin(); it != Mounts().end();) {
      if (it->string().rfind(root_.string() + "/", 0) == 0) {
        ::umount2(it->c_str(), MNT_DETACH);
        it = Mounts().erase(it);
      } else {
        ++it;
      }
    }
    // A test may leave a folder without write or search permission behind.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& Root() const { return root_; }
  fs::path operator/(const std::string& name) const { return root_ / name; }

 private:
  fs::path root_;
};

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
using Tree = std::map<std::string, std::string>;

inline Tree Snapshot(const fs::path& root) {
  Tree tree;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(root, error))) return tree;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    std::ostringstream what;
    what << std::oct << info.st_mode << std::dec << ' ' << info.st_size;
    if (S_ISREG(info.st_mode)) what << ' ' << ReadBytes(it->path());
    if (S_ISLNK(info.st_mode)) what << " -> " << fs::read_symlink(it->path(), error).string();
    tree[it->path().lexically_relative(root).string()] = what.str();
  }
  return tree;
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
  Mounts().push_back(folder);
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
  for (int i = 0; i < 1 << 16 && filler.good(); ++i) filler.write(block.data(), static_cast<std::streamsize>(block.size())), filler.flush();
}

}  // namespace hostile
