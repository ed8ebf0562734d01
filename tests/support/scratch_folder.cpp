/*
 * Makes a uniquely named folder and deletes the whole tree on destruction. Mounts are noted in one
 * process-wide list, from which each folder detaches those below its own path before deleting.
 */
#include "scratch_folder.h"

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace navul::test {

namespace {

std::vector<fs::path>& Mounts() {
  static std::vector<fs::path> mounts;
  return mounts;
}

// Without following links; a folder is made searchable and writable before its entries go.
void RemoveAll(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  chmod(path.c_str(), 0700);
  // Names are collected first, so that no entry is removed while the folder is being read.
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* item = readdir(dir)) {
      const std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  for (const std::string& name : names) RemoveAll(path + "/" + name);
  rmdir(path.c_str());
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& tag) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + tag + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The closing slash keeps /tmp/t-1 from claiming a mount under /tmp/t-12.
  const std::string below = path_.string() + "/";
  for (auto it = Mounts().begin(); it != Mounts().end();) {
    if (it->string().rfind(below, 0) == 0) {
      umount2(it->c_str(), MNT_DETACH);
      it = Mounts().erase(it);
    } else {
      ++it;
    }
  }
  RemoveAll(path_.string());
}

void RememberMount(const fs::path& folder) { Mounts().push_back(folder); }

}  // namespace navul::test
