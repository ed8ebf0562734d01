#pragma once
// A sandbox for the fuzz targets that extract: the process moves into its own mount namespace and
// chroots into an overlay of the whole file system whose upper layer is a small tmpfs. Every write
// the code under test makes, anywhere, lands in that layer, where Changes() finds it; the real disk
// is never touched, except the folders libFuzzer itself writes to, which are bound through.
// Needs root (CI and the developers' machines run as root); Enter says why when it cannot.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace sandbox {

namespace fs = std::filesystem;

inline const std::string kLayers = "/tmp/navul-fuzz-sandbox";
inline constexpr int kSkipped =
    97;  // the exit code of a target that cannot make its sandbox (77 is libFuzzer's own error code)

inline std::set<std::string>& Baseline() {
  static std::set<std::string> baseline;
  return baseline;
}

// Every name in the upper layer, as its path inside the sandbox.
inline std::set<std::string> UpperNames() {
  std::set<std::string> names;
  const fs::path upper = kLayers + "/upper";
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(upper, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    names.insert("/" + it->path().lexically_relative(upper).string());
  }
  return names;
}

inline bool Fail(std::string& reason, const std::string& what) {
  reason = what + ": " + std::strerror(errno);
  return false;
}

// Folders in `through` (absolute, existing) stay the real ones; the size bounds all other writes.
inline bool Enter(const std::vector<std::string>& through, const char* size, std::string& reason) {
  std::error_code ignored;
  fs::create_directories(kLayers, ignored);
  if (::unshare(CLONE_NEWNS) != 0) return Fail(reason, "unshare(CLONE_NEWNS)");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail(reason, "making / private");
  const std::string options = std::string("size=") + size;
  if (::mount("tmpfs", kLayers.c_str(), "tmpfs", 0, options.c_str()) != 0) return Fail(reason, "tmpfs");
  for (const char* part : {"/upper", "/work", "/root"}) fs::create_directory(kLayers + part, ignored);
  const std::string root = kLayers + "/root";
  const std::string overlay = "lowerdir=/,upperdir=" + kLayers + "/upper,workdir=" + kLayers + "/work";
  if (::mount("overlay", root.c_str(), "overlay", 0, overlay.c_str()) != 0) return Fail(reason, "overlay");
  if (::mount(kLayers.c_str(), (root + kLayers).c_str(), nullptr, MS_BIND, nullptr) != 0)
    return Fail(reason, "binding the layers");
  // The real root, read-only, so that a change can be told from a name the disk already had.
  fs::create_directory(kLayers + "/lower", ignored);
  if (::mount("/", (kLayers + "/lower").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, (kLayers + "/lower").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    return Fail(reason, "binding the real root");
  std::vector<std::string> binds = {"/proc", "/dev", "/sys"};
  binds.insert(binds.end(), through.begin(), through.end());
  for (const std::string& bind : binds) {
    if (bind == "/" || bind.empty()) continue;  // the whole disk is never bound through
    if (::mount(bind.c_str(), (root + bind).c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      return Fail(reason, "binding " + bind);
  }
  if (::chdir(root.c_str()) != 0 || ::chroot(".") != 0 || ::chdir("/") != 0) return Fail(reason, "chroot");
  Baseline() = UpperNames();
  return true;
}

// Names made, changed or removed anywhere since Enter (or the last SetBaseline).
inline std::vector<std::string> Changes() {
  std::vector<std::string> changes;
  for (const std::string& name : UpperNames()) {
    if (!Baseline().count(name)) changes.push_back(name);
  }
  return changes;
}

inline void SetBaseline() { Baseline() = UpperNames(); }

// Removes what the code under test added (names the real disk does not have), deepest first; a
// folder copied up from the disk stays. Then takes the result as the new baseline.
inline void Revert() {
  std::vector<std::string> changes = Changes();
  std::sort(changes.rbegin(), changes.rend());
  std::error_code error;
  for (const std::string& name : changes) {
    struct stat info {};
    if (::lstat((kLayers + "/lower" + name).c_str(), &info) == 0) continue;
    fs::remove_all(name, error);
  }
  SetBaseline();
}

// The folders libFuzzer writes to, from its command line: the corpus folders, the artifact prefix's
// folder, and the current folder. Relative arguments are made absolute so that they still name the
// same places after the chroot (libFuzzer reads its flags after LLVMFuzzerInitialize).
inline std::vector<std::string> FuzzerFolders(int* argc, char*** argv) {
  static std::vector<std::string> storage;
  static std::vector<char*> args;
  std::vector<std::string> folders;
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  folders.push_back(cwd.string());
  storage.clear();
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (i > 0 && arg.rfind("-artifact_prefix=", 0) == 0) {
      const fs::path prefix = fs::absolute(arg.substr(17), error);
      arg = "-artifact_prefix=" + prefix.string() + (arg.back() == '/' ? "/" : "");
      folders.push_back(prefix.parent_path().string());
      if (arg.back() == '/') folders.push_back(prefix.string());
    } else if (i > 0 && !arg.empty() && arg[0] != '-') {
      const fs::path path = fs::absolute(arg, error);
      arg = path.string();
      folders.push_back(fs::is_directory(path, error) ? path.string() : path.parent_path().string());
    }
    storage.push_back(arg);
  }
  args.clear();
  for (std::string& s : storage) args.push_back(s.data());
  args.push_back(nullptr);
  *argv = args.data();
  // A folder inside another bound folder is bound with it.
  std::vector<std::string> kept;
  std::sort(folders.begin(), folders.end());
  for (const std::string& f : folders) {
    if (f.empty() || !fs::is_directory(f, error)) continue;
    if (!kept.empty() && (f == kept.back() || f.rfind(kept.back() + "/", 0) == 0)) continue;
    kept.push_back(f);
  }
  return kept;
}

inline void EnterOrDie(int* argc, char*** argv, const char* size) {
  std::string reason;
  if (!Enter(FuzzerFolders(argc, argv), size, reason)) {
    std::fprintf(stderr, "skipped: this fuzz target runs in a sandbox that needs root: %s\n", reason.c_str());
    std::exit(kSkipped);
  }
}

}  // namespace sandbox
