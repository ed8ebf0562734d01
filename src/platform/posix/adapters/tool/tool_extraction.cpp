#include "platform/posix/adapters/tool/tool_extraction.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/posix/adapters/tool/arj_listing.h"
#include "platform/posix/adapters/tool/confined_run.h"
#include "platform/posix/adapters/disk/destination_tree.h"
#include "platform/posix/adapters/rules/entry_names.h"
#include "platform/posix/adapters/disk/file_writer.h"
#include "platform/posix/adapters/disk/outcomes.h"
#include "platform/posix/adapters/disk/record.h"

namespace navul::adapters {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string ToolName(const std::string& tool) { return tool.substr(tool.find_last_of('/') + 1); }

// Moves what the tool wrote, one file at a time, into the destination by the rules of every
// other adapter: names decoded to UTF-8, no overwriting, links and special files refused. Modes and
// times come from the archive's own headers, so that every tool gives the same files.
class Mover {
 public:
  Mover(DestinationTree& tree, Tally& tally, const std::map<std::string, const ArjEntry*>& headers,
        const CancelFlag* cancel, std::function<void()> moved)
      : tree_(tree), tally_(tally), headers_(headers), moved_(std::move(moved)) {
    record_.cancel = cancel;
    tree_.RecordMadeFolders(&record_.folders);
  }
  ~Mover() { tree_.RecordMadeFolders(nullptr); }

  // False when cancelled or stopped by a write that no later file can get past (a full disk, a
  // file system gone read-only); tally's fatal tells which.
  bool Folder(int from, std::vector<std::string>& parts, const std::string& raw) {
    const int fd = fcntl(from, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return true;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      return true;
    }
    std::vector<std::string> names;
    while (const dirent* item = readdir(dir)) {
      const std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
      if (record_.CancelRequested()) return false;
      if (!Item(from, name, parts, raw.empty() ? name : raw + "/" + name) || stopped_) return false;
      if (moved_) moved_();
    }
    return true;
  }

  // A cancelled archive: everything it put into the destination goes, as for every other kind.
  void Cancelled() { detail::EndCancelled(tree_, record_, tally_); }

 private:
  bool Item(int from, const std::string& name, std::vector<std::string>& parts, const std::string& raw) {
    std::vector<std::string> own;
    const std::string decoded = DecodeEntryName(name);
    std::string shown = decoded;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) shown = *it + "/" + shown;
    if (!SplitSafeName(decoded, own) || own.empty()) {
      detail::Refuse(tally_, "unsafe name", shown);
      return true;
    }
    struct stat st {};
    if (fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    const auto header = headers_.find(raw);
    const ArjEntry* entry = header != headers_.end() ? header->second : nullptr;
    const bool unixMode = entry != nullptr && entry->host == 2;
    const std::size_t depth = parts.size();
    parts.insert(parts.end(), own.begin(), own.end());
    bool going = true;
    if (S_ISDIR(st.st_mode)) {
      const int sub = openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        if (tree_.Folder(parts, parts.size(), FolderMode(unixMode ? entry->mode : st.st_mode)) >= 0) {
          ++tally_.written;
          going = Folder(sub, parts, raw);
        } else {
          Count(errno, shown);
        }
        close(sub);
      }
    } else if (S_ISREG(st.st_mode)) {
      File(from, name, entry, parts, shown);
    } else {
      detail::Refuse(tally_, "not a file or folder", shown);
    }
    parts.resize(depth);
    return going;
  }

  void File(int from, const std::string& name, const ArjEntry* entry, const std::vector<std::string>& parts,
            const std::string& shown) {
    // Other hosts keep no Unix mode: their files get the same default from every tool.
    const mode_t mode = FileMode(entry != nullptr && entry->host == 2 ? entry->mode : 0);
    if (fchmodat(from, name.c_str(), mode, 0) != 0) return Count(errno, shown);
    if (entry != nullptr) {
      const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(entry->UnixTime()), 0}};
      utimensat(from, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    const int dir = tree_.Folder(parts, parts.size() - 1);
    if (dir < 0) return Count(errno, shown);
    if (!MoveIn(from, name.c_str(), dir, parts.back().c_str())) return Count(errno, shown);
    ++tally_.written;
    record_.entries.push_back(detail::Joined(parts));
  }

  // As every other reading: the first failure no later file can get past ends the archive.
  void Count(int error, const std::string& name) {
    if (!detail::CountFailedCall(tally_, error, name)) stopped_ = true;
  }

  DestinationTree& tree_;
  Tally& tally_;
  const std::map<std::string, const ArjEntry*>& headers_;
  std::function<void()> moved_;
  detail::Record record_;
  bool stopped_ = false;
};

// Every scratch folder is recorded, while it lives, in a folder of the user's that no archive
// writes to: $XDG_STATE_HOME/navul/arj-scratch (an absolute XDG_STATE_HOME only), else
// ~/.local/state/navul/arj-scratch, one file per scratch folder named by its device and inode and
// holding its process id and name. Only a recorded folder is ever swept: a folder of the same name
// that an archive made is not ours.
std::string ScratchRecords() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/navul/arj-scratch";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + "/.local/state/navul/arj-scratch";
}

std::string RecordName(const struct stat& st) {
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

std::string RecordText(pid_t pid, const std::string& name) { return std::to_string(pid) + "\n" + name + "\n"; }

// The folder of records, made (0700) when missing; empty without one.
std::string OpenRecords() {
  const std::string records = ScratchRecords();
  if (records.empty()) return {};
  for (std::size_t slash = 1; slash != std::string::npos;) {
    slash = records.find('/', slash + 1);
    mkdir(records.substr(0, slash).c_str(), 0700);
  }
  struct stat st {};
  if (lstat(records.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return {};
  return records;
}

// Notes the scratch folder name in root as this process's; false when it could not be noted.
bool RecordScratch(int root, const std::string& name) {
  struct stat st {};
  const std::string records = OpenRecords();
  if (records.empty() || fstatat(root, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const std::string path = records + "/" + RecordName(st);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = RecordText(getpid(), name);
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && written;
}

void ForgetScratch(const struct stat& st) {
  const std::string records = ScratchRecords();
  if (!records.empty()) unlink((records + "/" + RecordName(st)).c_str());
}

// Removes a scratch folder of this run, and its record.
void DropScratch(int root, const std::string& name) {
  struct stat st {};
  const bool known = fstatat(root, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  RemoveTree(root, name.c_str());
  if (known) ForgetScratch(st);
}

// Scratch folders of ours whose process is gone (killed before it could clean up): only folders
// (never links) of our own user, named by our prefix and a process id that no longer runs, and
// recorded by that process under that name.
void SweepStaleScratch(int root) {
  const int fd = fcntl(root, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  const std::string records = ScratchRecords();
  const std::string prefix = kScratchPrefix;
  std::vector<std::pair<std::string, struct stat>> stale;
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (records.empty() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos || dash == prefix.size() || dash - prefix.size() > 9) continue;
    const std::string digits = name.substr(prefix.size(), dash - prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    struct stat st {};
    if (fstatat(root, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
      continue;
    if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    // The record must be a file of ours that names this very folder.
    const int record = open((records + "/" + RecordName(st)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (record < 0) continue;
    struct stat recordStat {};
    char text[512];
    const ssize_t got = fstat(record, &recordStat) == 0 && S_ISREG(recordStat.st_mode) && recordStat.st_uid == geteuid()
                            ? read(record, text, sizeof text)
                            : -1;
    close(record);
    if (got <= 0 || std::string(text, static_cast<std::size_t>(got)) != RecordText(pid, name)) continue;
    stale.emplace_back(name, st);
  }
  closedir(dir);
  for (const auto& [name, st] : stale) {
    RemoveTree(root, name.c_str());
    ForgetScratch(st);
  }
}

// The last line the tool printed, for the problem text.
std::string LastLine(const std::string& output) {
  std::size_t end = output.find_last_not_of("\r\n \t");
  if (end == std::string::npos) return {};
  std::size_t start = output.find_last_of("\r\n", end);
  start = start == std::string::npos ? 0 : start + 1;
  std::string line = output.substr(start, std::min<std::size_t>(end + 1 - start, 200));
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return IsValidUtf8(line) ? line : std::string();
}

// What an unfinished run means for the tally; false when the tool ran to its end with status 0.
bool RunFailed(const RunOutcome& run, const std::string& name, const ToolOptions& options, Tally& tally) {
  std::string why;
  switch (run.end) {
    case RunOutcome::End::Exited:
      if (run.status == 0) return false;
      tally.fatal = adapter_code::kToolFailed;
      why = name + " failed with status " + std::to_string(run.status);
      if (const std::string last = LastLine(run.output); !last.empty()) why += ": " + last;
      break;
    case RunOutcome::End::Killed:
      tally.fatal = adapter_code::kToolFailed;
      why = name + " was ended by signal " + std::to_string(run.status);
      break;
    case RunOutcome::End::Cancelled:
      tally.fatal = adapter_code::kCancelled;
      why = "cancelled";
      break;
    case RunOutcome::End::Stalled:
      tally.fatal = adapter_code::kToolFailed;
      why = name + " made no progress for " +
            (options.stall.count() % 1000 == 0 ? std::to_string(options.stall.count() / 1000) + " s"
                                               : std::to_string(options.stall.count()) + " ms") +
            " and was stopped";
      break;
    case RunOutcome::End::TooMuchOutput:
      tally.fatal = adapter_code::kToolFailed;
      why = name + " printed too much and was stopped";
      break;
    case RunOutcome::End::NoConfinement:
      tally.fatal = adapter_code::kCannotConfine;
      why = "ARJ is not extracted: " + run.problem;
      break;
    case RunOutcome::End::CouldNotStart:
      tally.fatal = adapter_code::kToolFailed;
      why = name + " could not run: " + run.problem;
      break;
  }
  tally.firstProblem = tally.firstProblem.empty() ? why : why + "; " + tally.firstProblem;
  return true;
}

// Refuses the whole archive for one entry: nothing of it is extracted.
Tally RefuseWhole(std::size_t entries, const std::string& why, const std::string& name) {
  Tally tally;
  tally.refused = static_cast<std::uint32_t>(entries == 0 ? 1 : entries);
  tally.Problem(why + ", nothing extracted: " + DecodeEntryName(name));
  return tally;
}

}  // namespace

std::string FindArjTool() {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (const char* tool : {"arj", "7z"}) {
    std::size_t start = 0;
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
                      const ProgressSink& progress, const CancelFlag* cancel) {
  return ExtractWithTool(tool, archivePath, folder, progress, cancel, ToolOptions{});
}

Tally ExtractWithTool(const std::string& tool, const std::string& archivePath, const std::string& folder,
                      const ProgressSink& progress, const CancelFlag* cancel, const ToolOptions& options) {
  Tally tally;
  const std::string name = ToolName(tool);
  const bool sevenZip = name == "7z";
  char absolute[PATH_MAX];
  struct stat st {};
  if (realpath(archivePath.c_str(), absolute) == nullptr || stat(absolute, &st) != 0 || !S_ISREG(st.st_mode)) {
    tally.fatal = adapter_code::kCannotOpen;
    tally.Problem("cannot open the archive");
    return tally;
  }

  // The headers first, by our own reading: a cut archive, an unsafe name or an encrypted entry
  // ends it here, before anything is written or run.
  const int archiveFd = open(absolute, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (archiveFd < 0) {
    tally.fatal = adapter_code::kCannotOpen;
    tally.Problem(std::string("cannot open the archive: ") + std::strerror(errno));
    return tally;
  }
  const ArjHeaders headers = ReadArjHeaders(archiveFd);
  close(archiveFd);
  switch (headers.state) {
    case ArjHeaders::State::Ok:
      break;
    case ArjHeaders::State::NotArj:
      tally.fatal = adapter_code::kNotAnArchive;
      tally.Problem(headers.problem);
      return tally;
    default:
      tally.fatal = adapter_code::kBroken;
      tally.Problem(headers.problem);
      return tally;
  }
  std::map<std::string, const ArjEntry*> byName;
  for (const ArjEntry& entry : headers.entries) {
    if (const char* why = UnsafeArchiveName(entry.name)) return RefuseWhole(headers.entries.size(), why, entry.name);
    if (entry.Encrypted()) {
      // A password we cannot ask for: the archive fails as encrypted, with nothing written.
      Tally encrypted;
      encrypted.fatal = adapter_code::kEncrypted;
      encrypted.Problem("encrypted, nothing extracted: " + DecodeEntryName(entry.name));
      return encrypted;
    }
    std::string key = entry.name;
    while (!key.empty() && key.back() == '/') key.pop_back();
    byName.emplace(key, &entry);
  }
  // An archive of no entries needs no tool (whose listing of it is no listing at all).
  if (headers.entries.empty()) return tally;
  if (!options.confinement || LandlockAbi() < 1) {
    tally.fatal = adapter_code::kCannotConfine;
    tally.Problem("ARJ is not extracted: no confinement is available for " + name + " (the kernel offers no Landlock)");
    return tally;
  }

  DestinationTree tree;
  if (!tree.Open(folder)) {
    tally.fatal = adapter_code::kCannotWrite;
    tally.Problem(std::string("cannot open the folder: ") + std::strerror(errno));
    return tally;
  }
  if (progress) progress(0, 1);
  SweepStaleScratch(tree.root());

  // The scratch folder stays on the destination's file system, so that every file moves into
  // place by a rename, never half-copied; it is private (0700) and the tool works eight levels
  // below it, where no name it writes, confined or not, reaches anything of the user's.
  char absoluteFolder[PATH_MAX];
  if (realpath(folder.c_str(), absoluteFolder) == nullptr) {
    tally.fatal = adapter_code::kCannotWrite;
    tally.Problem(std::string("cannot open the folder: ") + std::strerror(errno));
    return tally;
  }
  const std::string base = std::string(absoluteFolder) + (absoluteFolder[1] != '\0' ? "/" : "");
  std::string scratch = base + kScratchPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) {
    tally.fatal = adapter_code::kCannotWrite;
    tally.Problem(std::string("cannot make a scratch folder: ") + std::strerror(errno));
    return tally;
  }
  const std::string scratchName = scratch.substr(base.size());
  // One that cannot be recorded still serves; left by a killed run, it is never swept.
  RecordScratch(tree.root(), scratchName);
  std::string work = scratch;
  bool prepared = true;
  for (int level = 0; level < 8 && prepared; ++level) {
    work += "/w";
    prepared = mkdir(work.c_str(), 0700) == 0;
  }
  // The tool sees a plain name of ours: an archive name with a leading '-' or a wildcard would be
  // read as a switch or a pattern.
  const std::string link = work + "/archive.arj";
  const std::string out = work + "/out";
  if (!prepared || symlink(absolute, link.c_str()) != 0 || mkdir(out.c_str(), 0700) != 0) {
    DropScratch(tree.root(), scratchName);
    tally.fatal = adapter_code::kCannotWrite;
    tally.Problem(std::string("cannot prepare the scratch folder: ") + std::strerror(errno));
    return tally;
  }
  RunLimits limits;
  limits.stall = options.stall;
  limits.cancel = cancel;
  // Progress: the bytes the tool has written of what the headers promise, then the entries moved.
  std::uint64_t promised = 0;
  for (const ArjEntry& entry : headers.entries) promised += entry.original;
  const std::uint64_t total = promised + headers.entries.size();
  std::uint64_t reported = 0;
  const auto report = [&](std::uint64_t done) {
    done = std::min(done, total);
    if (!progress || done <= reported || (done - reported < total / 100 + 1 && done != total)) return;
    reported = done;
    progress(done, total);
  };

  // The tool's own listing, read strictly: the names as the tool itself sees them.
  const std::vector<std::string> listArgs = sevenZip ? std::vector<std::string>{tool, "l", "-slt", "--", link}
                                                     : std::vector<std::string>{tool, "v", "-+", "-y", link};
  const RunOutcome listing = RunConfined(listArgs, work, scratch, limits);
  if (RunFailed(listing, name, options, tally)) {
    DropScratch(tree.root(), scratchName);
    if (progress) progress(1, 1);
    return tally;
  }
  const std::optional<std::vector<std::string>> listed =
      sevenZip ? Parse7zListing(listing.output) : ParseArjListing(listing.output);
  if (!listed) {
    DropScratch(tree.root(), scratchName);
    tally.fatal = adapter_code::kToolFailed;
    tally.Problem(name + "'s listing of the archive could not be read");
    return tally;
  }
  for (const std::string& entry : *listed) {
    if (const char* why = UnsafeArchiveName(entry)) {
      DropScratch(tree.root(), scratchName);
      return RefuseWhole(headers.entries.size(), why, entry);
    }
  }

  std::vector<std::string> args;
  if (sevenZip) {
    args = {tool, "x", "-y", "-bd", "-o" + out, "--", link};
  } else {
    // -+ ignores the ARJ_SW switches of the environment, -y answers every question, -i no indicator.
    args = {tool, "x", "-+", "-y", "-i", "-ht" + out + "/", link};
  }
  // Of the extraction's output only its last line matters, however many files it names.
  limits.tailOnly = true;
  std::optional<std::uint64_t> empty;
  limits.measured = [&](std::uint64_t measure) {
    if (!empty) empty = measure;
    report(std::min(measure - std::min(measure, *empty), promised));
  };
  const RunOutcome run = RunConfined(args, work, scratch, limits);
  // A tool that failed leaves nothing: what it wrote stays in the scratch folder and goes with it.
  if (RunFailed(run, name, options, tally)) {
    // Failing where the archive's files cannot fit (a tool may remove its half-written file before
    // it ends), it failed for want of room: say so.
    struct statvfs disk {};
    if (run.end == RunOutcome::End::Exited && statvfs(out.c_str(), &disk) == 0 &&
        (static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < promised ||
         (disk.f_files > 0 && disk.f_favail == 0))) {
      tally.fatal = adapter_code::kDiskFull;
      tally.firstProblem = "no space left on the destination's disk; " + tally.firstProblem;
    }
  } else {
    const int outFd = open(out.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (outFd >= 0) {
      std::uint64_t moved = 0;
      Mover mover(tree, tally, byName, cancel, [&] { report(promised + ++moved); });
      std::vector<std::string> parts;
      if (!mover.Folder(outFd, parts, "") && tally.fatal == 0) {
        mover.Cancelled();
      }
      close(outFd);
    }
  }
  DropScratch(tree.root(), scratchName);
  if (progress) progress(1, 1);
  return tally;
}

}  // namespace navul::adapters
