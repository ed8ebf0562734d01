#pragma once
// The destination folder, written only through descriptors: every folder below it is opened with
// O_NOFOLLOW, so a symbolic link inside it (planted or extracted) is never written through, and
// every file is created with O_EXCL, so an existing file is never overwritten. Only a few folders
// of the current path stay open, whatever its depth: a deep tree cannot exhaust the descriptors.

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/adapters/disk/path_list.h"

namespace navul::adapters {

// What became of one entry.
enum class Placed { Written, KeptBack, Refused, Failed, Fatal };

// Classifies the errno of a failed create: an existing name is kept back, a link or a file in the
// way refuses the entry, a full or read-only disk stops the extraction, anything else fails the entry.
Placed PlacedForErrno(int error);

class DestinationTree {
 public:
  DestinationTree() = default;
  ~DestinationTree();
  DestinationTree(const DestinationTree&) = delete;
  DestinationTree& operator=(const DestinationTree&) = delete;

  // Opens the folder, making it and its missing parents first (noted in made, outermost first, when
  // given). False with errno set.
  bool Open(const std::string& folder, std::vector<std::string>* made = nullptr);
  // The same folder as other, for another thread: the trees share nothing but it.
  bool OpenSame(const DestinationTree& other);

  // The folder made of the first count parts, made where missing (mode for the last one when
  // lastMode is not 0), or -1 with errno set. The descriptor belongs to the tree and stays valid
  // until the next call.
  int Folder(const std::vector<std::string>& parts, std::size_t count, mode_t lastMode = 0);
  // The same for an existing folder: nothing is made.
  int ExistingFolder(const std::vector<std::string>& parts, std::size_t count);

  // A new descriptor for the existing folder made of the first count parts, walked without the
  // cache and without making anything; -1 with errno set. The caller closes it.
  int OpenExistingFolder(const std::vector<std::string>& parts, std::size_t count) const;

  int root() const { return root_; }

  // From now on, notes every folder made as its parts joined by '/', outermost first.
  void RecordMadeFolders(std::vector<std::string>* made) { made_ = made; }

  // Removes what an extraction made, given as parts joined by '/': files and links first, then the
  // folders from the innermost, each only if empty. Never follows a link.
  void Remove(const PathList& entries, const std::vector<std::string>& folders);

 private:
  struct Level {
    std::string name;
    int fd;  // -1 when not kept open
  };

  int Walk(const std::vector<std::string>& parts, std::size_t count, bool make, mode_t lastMode);
  int LevelFd(std::size_t index);
  void CloseLevel(std::size_t index);
  void Thin();
  void CloseFrom(std::size_t depth);

  int root_ = -1;
  std::vector<std::string>* made_ = nullptr;
  std::vector<Level> path_;  // the folders of the last path, outermost first
  std::size_t openCount_ = 0;
  std::size_t stride_ = 1;  // above the newest levels, only every stride-th level stays open
};

// Permission bits for a created entry: no setuid, setgid or sticky bit; a file without any bit
// gets 0644 (archives made on Windows may carry none).
mode_t FileMode(mode_t archiveMode);
mode_t FolderMode(mode_t archiveMode);

// Removes a tree below dirFd without following links, making each folder writable first; for our own
// scratch folders.
void RemoveTree(int dirFd, const char* name);

}  // namespace navul::adapters
