#pragma once
// A fresh folder for one test, removed with everything in it afterwards, and the tmpfs mounts a test
// may make below it.

#include <filesystem>
#include <string>
#include <vector>

namespace navul::test {

namespace fs = std::filesystem;

class ScratchFolder {
 public:
  // Under TMPDIR (or /tmp), named after tag.
  explicit ScratchFolder(const std::string& tag = "navul-test");
  // Mounts below it are taken down first; folders a test left without permissions are opened again.
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return path_; }
  // The folder joined with name; a trailing '/' of name is kept.
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A mount made below a scratch folder, to be taken down before the folder goes.
void RememberMount(const fs::path& folder);

}  // namespace navul::test
