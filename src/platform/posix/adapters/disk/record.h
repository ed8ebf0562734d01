#pragma once
// What one extraction has made so far, over all its readings of the archive: what a take-back
// removes, what a hard link may name, the folders' times to set at the end. Names are parts joined
// by '/'.

#include <time.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/posix/adapters/disk/file_writer.h"
#include "platform/posix/adapters/disk/path_list.h"
#include "platform/posix/adapters/extraction.h"

namespace navul::adapters::detail {

struct Record {
  const CancelFlag* cancel = nullptr;
  // A second flag that stops this reading alone (a worker's, when the extraction stops elsewhere).
  const CancelFlag* abandon = nullptr;
  bool cancelled = false;
  std::size_t folderLength = 0;                           // of the destination, for the longest name a path can hold
  PathList entries;                                       // files and links made
  std::vector<std::string> folders;                       // folders made, outermost first
  std::unordered_map<std::string, FileId> files;          // regular files written: what a hard link may name
  std::unordered_map<std::string, timespec> folderTimes;  // modification times of folder entries
  std::unordered_set<std::string> keptBack;               // regular files not written: the name existed
  ArchivePasswords* passwords = nullptr;                  // for encrypted ZIP entries; none: they stay unread

  bool CancelRequested() {
    if ((cancel != nullptr && cancel->load(std::memory_order_relaxed)) ||
        (abandon != nullptr && abandon->load(std::memory_order_relaxed))) {
      cancelled = true;
    }
    return cancelled;
  }
};

inline std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
  return joined;
}

}  // namespace navul::adapters::detail
