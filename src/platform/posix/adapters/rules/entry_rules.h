#pragma once
// The rules every entry of a libarchive reading passes, in entry order on one thread: its name made
// safe, folders, links, refusals, names kept back. A regular file comes out as a file job, its
// folder made; whoever writes it (this thread, a writer of the pool, a ZIP worker) writes it with
// WriteFile, from any data source, by the same file writer.

#include <archive.h>
#include <archive_entry.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/adapters/disk/destination_tree.h"
#include "platform/posix/adapters/disk/file_writer.h"
#include "platform/posix/adapters/disk/record.h"
#include "platform/posix/adapters/extraction.h"
#include "platform/posix/adapters/sources/data_source.h"

namespace navul::adapters {
class WriterPool;
}

namespace navul::adapters::detail {

// Whether parts joined by '/' below a destination of folderLength bytes still make a path that a
// program can open.
bool FitsAPath(std::size_t folderLength, const std::vector<std::string>& parts);

// A leading '/' is dropped, as tar and unzip tools drop it, whatever the format: the name lands below
// the destination (a ".." in it is still refused).
inline std::string_view WithoutRoot(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

// A regular file the rules let through: what its header says of it.
struct FileJob {
  mode_t perm = 0;
  std::int64_t size = -1;  // as declared, -1 when unknown
  bool sparse = false;     // its data may end before its size: the rest is a hole
  bool timeSet = false;
  timespec mtime{};
  bool encrypted = false;  // made only once its first data came out, after its password was asked

  static FileJob Of(archive_entry* entry);
  // How the file ends once its data ended at position.
  FileEnd End(std::int64_t position) const;
};

class EntryRules {
 public:
  // a: the reading the entries come from, nullptr when they come from elsewhere (a ZIP worker's
  // raw reading); it tells the format.
  // pool: the writers of this reading's files, when it has them (a hard link waits for them).
  EntryRules(archive* a, DestinationTree& tree, Tally& tally, Record& record, WriterPool* pool = nullptr)
      : a_(a), tree_(tree), tally_(tally), record_(record), pool_(pool) {}

  enum class Step { Go, Stop, File };
  // One entry, named name (decoded). File: a regular file whose checks it passed and whose folder
  // is made, for the caller to write (WriteFile) or hand over.
  Step Entry(archive_entry* entry, const std::string& name);

  enum class Written { Go, Stop, ReadElsewhere };
  // Writes the regular file the last Entry gave File for, from source. ReadElsewhere: its data did
  // not come out right and another source may give it; nothing of it is left or counted.
  Written WriteEntered(const std::string& name, const FileJob& job, DataSource& source);
  // The same for a file an Entry of another reading gave File for (its name's checks passed there).
  Written WriteFile(const std::string& name, const FileJob& job, DataSource& source);
  // The file the last Entry gave File for, created and written by the pool's threads from this
  // thread's reading.
  Written PoolEntered(const std::string& name, const FileJob& job, DataSource& source);

 private:
  bool Encrypted(const std::string& name);
  // After an encrypted file's data was read: false, with the archive's line, when no password was given.
  bool PasswordGiven(const std::string& name);
  bool Cancelled();
  bool Directory(archive_entry* entry, const std::string& name);
  bool BrokenData(const DataSource& source, const std::string& name);
  bool SymLink(archive_entry* entry, const std::string& name);
  bool HardLink(const char* raw, const std::string& name);
  Written Counted(int error, const std::string& name);
  bool Made();
  bool MayHoldHardLinks() const;

  archive* a_;
  DestinationTree& tree_;
  Tally& tally_;
  Record& record_;
  WriterPool* pool_;
  std::vector<std::string> parts_;
};

// What a writer pool made, into the record.
void KeepPoolMade(Record& record, WriterPool& pool, bool finish);

}  // namespace navul::adapters::detail
