/*
 * Turns errno values and counts into result codes, and undoes or finishes what an extraction put
 * on disk. CountFailedCall sorts a failed call through PlacedForErrno into the tally, which
 * Failure and Code later reduce to one code. The removals and SetFolderTimes reach the folders
 * through the tree, by the joined names noted while extracting.
 */
#include "platform/posix/adapters/disk/outcomes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/posix/adapters/rules/entry_names.h"

namespace navul::adapters {

// The gravest outcome wins: fatal, then failed, then encrypted. With failed 2, encrypted 1 and no
// entryFailure the result is kCannotWrite.
std::uint32_t Tally::Failure() const {
  if (fatal != 0) return fatal;
  if (failed > 0) return entryFailure != 0 ? entryFailure : adapter_code::kCannotWrite;
  if (encrypted > 0) return adapter_code::kEncrypted;
  return adapter_code::kSuccess;
}

// Refused and kept back entries show only when Failure finds nothing; refused 1 with keptBack 5
// gives kRefused.
std::uint32_t Tally::Code() const {
  if (const std::uint32_t failure = Failure(); failure != adapter_code::kSuccess) return failure;
  if (refused > 0) return adapter_code::kRefused;
  if (keptBack > 0) return adapter_code::kKeptBack;
  return adapter_code::kSuccess;
}

}  // namespace navul::adapters

namespace navul::adapters::detail {

std::string ErrnoText(int error) { return std::strerror(error); }

std::uint32_t CodeForErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return adapter_code::kDiskFull;
    case ENAMETOOLONG:
      return adapter_code::kPathTooLong;
    case ENOMEM:
      return adapter_code::kInternal;
    default:
      return adapter_code::kCannotWrite;
  }
}

void Refuse(Tally& tally, const char* why, const std::string& name) {
  ++tally.refused;
  tally.Problem(std::string(why) + ": " + name);
}

bool CountFailedCall(Tally& tally, int error, const std::string& name) {
  switch (PlacedForErrno(error)) {
    case Placed::KeptBack:
      ++tally.keptBack;
      tally.Problem("exists: " + name);
      return true;
    case Placed::Refused:
      Refuse(tally, "a link or a file in the way", name);
      return true;
    case Placed::Fatal:
      ++tally.failed;
      tally.fatal = CodeForErrno(error);
      tally.Problem(ErrnoText(error) + ": " + name);
      return false;
    default:
      // ENAMETOOLONG, for one, lands here: the entry fails with kPathTooLong, and true lets the
      // archive go on.
      tally.EntryFailed(CodeForErrno(error));
      tally.Problem(ErrnoText(error) + ": " + name);
      return true;
  }
}

bool RefusedWrite(const Tally& tally) {
  return tally.fatal == adapter_code::kDiskFull || tally.fatal == adapter_code::kCannotWrite;
}

void TakeBack(DestinationTree& tree, Record& record, Tally& tally) {
  tree.RecordMadeFolders(nullptr);
  tree.Remove(record.entries, record.folders);
  record.entries = PathList();
  record.folders.clear();
  record.folderTimes.clear();
  // fatal and firstProblem are left as they are, so the failure can still be told; EndCancelled
  // sets both after this call.
  tally.written = tally.keptBack = tally.refused = tally.encrypted = tally.failed = 0;
}

void EndCancelled(DestinationTree& tree, Record& record, Tally& tally) {
  TakeBack(tree, record, tally);
  tally.fatal = adapter_code::kCancelled;
  tally.firstProblem = "cancelled: nothing of it kept";
}

void RemoveEncryptedSkeleton(DestinationTree& tree, const std::vector<std::string>& made,
                             const std::set<std::string>& encryptedIn) {
  std::vector<std::string> skeleton;
  for (const std::string& folder : made) {
    // The slash keeps the match to whole names: for folder "a", lower_bound("a/") finds "a/b" but
    // "ab" fails the prefix test. The set is sorted, so looking at the first name not below "a/"
    // is enough.
    const std::string below = folder + "/";
    const auto next = encryptedIn.lower_bound(below);
    if (encryptedIn.count(folder) > 0 || (next != encryptedIn.end() && next->rfind(below, 0) == 0)) {
      skeleton.push_back(folder);
    }
  }
  // Remove goes through the list from its back, so with outer folders noted first the inner ones
  // go before them.
  tree.Remove({}, skeleton);
}

void SetFolderTimes(DestinationTree& tree, const Record& record) {
  if (record.folderTimes.empty()) return;
  std::vector<std::string> parts;
  for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it) {
    const auto time = record.folderTimes.find(*it);
    // A folder without a noted time, or whose name does not split, is passed over.
    if (time == record.folderTimes.end() || !SplitSafeName(*it, parts) || parts.empty()) continue;
    const int fd = tree.ExistingFolder(parts, parts.size());
    if (fd < 0) continue;
    const timespec times[2] = {{0, UTIME_OMIT}, time->second};
    futimens(fd, times);
  }
}

}  // namespace navul::adapters::detail
