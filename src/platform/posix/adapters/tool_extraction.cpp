/*
 * Extracts an archive by running an external arj or 7z program and moving what it wrote into the
 * destination. FindArjTool picks the program; ExtractWithTool checks both paths, makes a scratch
 * folder inside the destination and calls Run, which blocks until the program exits. Only then
 * does Mover walk the output and place it through the DestinationTree, counting outcomes in the
 * one Tally that ExtractWithTool returns. The scratch folder goes last, taking with it whatever
 * Mover left there. Output of a program that failed is still moved, and the tally's fatal code
 * tells of the failure.
 */
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adapter_archivers.h"
#include "destination_tree.h"
#include "entry_names.h"
#include "extraction.h"

extern char** environ;

namespace navul::adapters {

namespace {

bool IsExecutableFile(const std::string& path) {
  // Folders usually carry execute permission too, so X_OK alone would accept one; stat follows
  // links, so a link to a program counts.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Without a '/' find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole string. In
// "/usr/bin/7z" the last '/' is at 8, so the name starts at 9.
std::string ToolName(const std::string& tool) { return tool.substr(tool.find_last_of('/') + 1); }

// Runs argv[0] (a full path) with nothing on stdin and its output discarded; its exit status, or
// -1 when it could not be started or did not exit normally.
int Run(const std::vector<std::string>& args, const std::string& workDir) {
  // These pointers reach into args, which must stay unchanged until posix_spawn returns.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that asks a question reads end of file here instead of waiting for an answer.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child changes folder before it executes argv[0], so a relative program path would be
  // looked up from workDir.
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A child inherits the calling thread's signal mask; the empty one lets signals blocked here
  // still reach the tool.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number, and there is no child to wait for.
  if (started != 0) return -1;
  int status = 0;
  // A signal handled here may interrupt the wait while the tool still runs, so EINTR waits again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Moves what the tool wrote, one file at a time, into the destination by the rules of every
// other adapter: names decoded to UTF-8, no overwriting, links and special files refused.
class Mover {
 public:
  Mover(DestinationTree& tree, Tally& tally) : tree_(tree), tally_(tally) {}

  void Folder(int from, std::vector<std::string>& parts) {
    // closedir closes the descriptor given to fdopendir, so the stream gets a duplicate; Item
    // still needs the caller's own for each name.
    const int fd = fcntl(from, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      return;
    }
    // The names are collected first because Item renames entries out of this folder, and changing
    // a folder during readdir can make the listing unreliable.
    std::vector<std::string> names;
    while (const dirent* item = readdir(dir)) {
      const std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) Item(from, name, parts);
  }

 private:
  void Item(int from, const std::string& name, std::vector<std::string>& parts) {
    std::vector<std::string> own;
    const std::string decoded = DecodeEntryName(name);
    std::string shown = decoded;
    for (const std::string& part : parts) shown = part + "/" + shown;
    // A refused folder is not entered, so it counts once, whatever it holds.
    if (!SplitSafeName(decoded, own) || own.empty()) return Refuse("unsafe name", shown);
    struct stat st {};
    // Without following links, a symbolic link shows as itself and ends in the refusal below.
    if (fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    const std::size_t depth = parts.size();
    // One name may add several parts, so the path is cut back to its saved depth afterwards rather
    // than by one.
    parts.insert(parts.end(), own.begin(), own.end());
    if (S_ISDIR(st.st_mode)) {
      const int sub = openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        // The folder is made before its content is visited; if that fails, the whole subtree is
        // left behind and counted as one outcome.
        if (tree_.Folder(parts, parts.size(), FolderMode(st.st_mode)) >= 0) {
          ++tally_.written;
          Folder(sub, parts);
        } else {
          Count(errno, shown);
        }
        close(sub);
      }
    } else if (S_ISREG(st.st_mode)) {
      File(from, name, st, parts, shown);
    } else {
      Refuse("not a file or folder", shown);
    }
    parts.resize(depth);
  }

  void File(int from, const std::string& name, const struct stat& st, const std::vector<std::string>& parts,
            const std::string& shown) {
    // The mode is set while the file is still in scratch, so it appears in the destination with
    // its final permissions.
    if ((st.st_mode & 07777) != FileMode(st.st_mode)) fchmodat(from, name.c_str(), FileMode(st.st_mode), 0);
    // The last part is the file's own name, so only the parts before it are folders to make or
    // open.
    const int dir = tree_.Folder(parts, parts.size() - 1);
    if (dir < 0) return Count(errno, shown);
    const char* leaf = parts.back().c_str();
    // The check for an existing name and the move are one step in the kernel, so a file made there
    // meanwhile is not overwritten.
    if (renameat2(from, name.c_str(), dir, leaf, RENAME_NOREPLACE) == 0) {
      ++tally_.written;
      return;
    }
    // ENOSYS is a kernel without the call. After the fallback link the file has two names, and
    // removing the scratch folder drops only the old one.
    if (errno != EINVAL && errno != ENOSYS) return Count(errno, shown);
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing name as well.
    if (linkat(from, name.c_str(), dir, leaf, 0) != 0) return Count(errno, shown);
    ++tally_.written;
  }

  void Refuse(const char* why, const std::string& name) {
    ++tally_.refused;
    tally_.Problem(std::string(why) + ": " + name);
  }

  void Count(int error, const std::string& name) {
    // These outcomes belong to single entries: they leave the fatal code alone, and the walk goes
    // on.
    switch (PlacedForErrno(error)) {
      case Placed::KeptBack:
        ++tally_.keptBack;
        tally_.Problem("exists: " + name);
        break;
      case Placed::Refused:
        Refuse("a link or a file in the way", name);
        break;
      default:
        ++tally_.failed;
        tally_.Problem(std::string(std::strerror(error)) + ": " + name);
        break;
    }
  }

  DestinationTree& tree_;
  Tally& tally_;
};

}  // namespace

std::string FindArjTool() {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  // The tool is the outer loop, so an arj anywhere in PATH wins over a 7z in an earlier folder.
  for (const char* tool : {"arj", "7z"}) {
    std::size_t start = 0;
    // With "/usr/bin:bin:/opt/" the candidates are "/usr/bin/arj" and "/opt/arj", and "bin" is
    // skipped. At the last entry end is the string's size, so start passes it and the loop ends.
    while (start <= folders.size()) {
      std::size_t end = folders.find(':', start);
      if (end == std::string::npos) end = folders.size();
      const std::string folder = folders.substr(start, end - start);
      // A relative entry would pick a program out of whatever folder we happen to be in.
      if (!folder.empty() && folder.front() == '/') {
        const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + tool;
        if (IsExecutableFile(candidate)) return candidate;
      }
      start = end + 1;
    }
  }
  return {};
}

Tally ExtractWithTool(const std::string& tool, const std::string& archivePath, const std::string& folder,
                      const ProgressSink& progress, const CancelFlag* /*cancel*/) {
  Tally tally;
  char absolute[PATH_MAX];
  struct stat st {};
  // The path must be absolute: it becomes a link's target inside the scratch folder, where a
  // relative one would resolve from there.
  if (realpath(archivePath.c_str(), absolute) == nullptr || stat(absolute, &st) != 0 || !S_ISREG(st.st_mode)) {
    tally.fatal = adapter_code::kCannotOpen;
    tally.Problem("cannot open the archive");
    return tally;
  }
  DestinationTree tree;
  if (!tree.Open(folder)) {
    tally.fatal = adapter_code::kCannotWrite;
    tally.Problem(std::string("cannot open the folder: ") + std::strerror(errno));
    return tally;
  }
  if (progress) progress(0, 1);

  // A scratch folder in the destination keeps every move a rename on one file system. The tool
  // runs inside it, so every path it gets is absolute.
  char absoluteFolder[PATH_MAX];
  if (realpath(folder.c_str(), absoluteFolder) == nullptr) {
    tally.fatal = adapter_code::kCannotWrite;
    tally.Problem(std::string("cannot open the folder: ") + std::strerror(errno));
    return tally;
  }
  // The root folder "/" already ends in a slash; "/data" becomes "/data/".
  const std::string base = std::string(absoluteFolder) + (absoluteFolder[1] != '\0' ? "/" : "");
  std::string scratch = base + ".navul-arj-XXXXXX";
  // mkdtemp overwrites the six X in place, so the name may be cut out only afterwards; the folder
  // is open to this user alone.
  if (mkdtemp(scratch.data()) == nullptr) {
    tally.fatal = adapter_code::kCannotWrite;
    tally.Problem(std::string("cannot make a scratch folder: ") + std::strerror(errno));
    return tally;
  }
  const std::string scratchName = scratch.substr(base.size());
  // The tool sees a plain name of ours: an archive name with a leading '-' or a wildcard would be
  // read as a switch or a pattern.
  const std::string link = scratch + "/archive.arj";
  const std::string out = scratch + "/out";
  if (symlink(absolute, link.c_str()) != 0 || mkdir(out.c_str(), 0700) != 0) {
    RemoveTree(tree.root(), scratchName.c_str());
    tally.fatal = adapter_code::kCannotWrite;
    tally.Problem(std::string("cannot prepare the scratch folder: ") + std::strerror(errno));
    return tally;
  }

  std::vector<std::string> args;
  if (ToolName(tool) == "7z") {
    args = {tool, "x", "-y", "-bd", "-o" + out, "--", link};
  } else {
    // -+ ignores the ARJ_SW switches of the environment, -y answers every question, -i no indicator.
    args = {tool, "x", "-+", "-y", "-i", "-ht" + out + "/", link};
  }
  const int status = Run(args, scratch);

  // Opened whatever the status was, so files written before a failure are still delivered.
  const int outFd = open(out.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (outFd >= 0) {
    Mover mover(tree, tally);
    std::vector<std::string> parts;
    mover.Folder(outFd, parts);
    close(outFd);
  }
  RemoveTree(tree.root(), scratchName.c_str());
  if (status != 0) {
    tally.fatal = adapter_code::kToolFailed;
    const std::string why = status < 0 ? ToolName(tool) + " could not run"
                                       : ToolName(tool) + " failed with status " + std::to_string(status);
    // The tool's failure goes in front of an entry's problem, as in "arj failed with status 3;
    // exists: a.txt".
    tally.firstProblem = tally.firstProblem.empty() ? why : why + "; " + tally.firstProblem;
  }
  if (progress) progress(1, 1);
  return tally;
}

}  // namespace navul::adapters
