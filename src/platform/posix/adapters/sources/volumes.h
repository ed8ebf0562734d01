#pragma once
// RAR archives in volumes, and what a RAR archive's headers say before libarchive reads it: which
// volume a file is, and whether it needs a password (libarchive reads no encrypted RAR, and the
// RAR 5 reader of Debian 12's libarchive does not even see that it is one).

#include <archive.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/adapters/extraction.h"

namespace navul::adapters {

struct RarHeaders {
  bool rar = false;        // the file begins as a RAR 4 or RAR 5 archive
  bool volume = false;     // one volume of several
  bool first = true;       // the first of them (always, for a single archive)
  bool encrypted = false;  // its headers, or some file's data, need a password
};

// From the file's headers as far as the first volume shows them; reads fd with pread only.
RarHeaders ReadRarHeaders(int fd);

// The names of the volumes that follow first (name.part1.rar: name.part2.rar, ...; name.rar:
// name.r00, name.r01, ...), as far as they are there one after the other.
std::vector<std::string> FollowingVolumes(const std::string& first);

// What a RAR archive's headers decide before it is read. While it lives, OpenInput reads the
// archive of input on this thread in all its volumes.
class RarVolumes {
 public:
  enum class Outcome {
    Read,              // read it (with its following volumes, if any)
    Encrypted,         // nothing of it can be read without a password
    NotFirst,          // a later volume dropped alone
    ReadWithItsFirst,  // a later volume that an earlier call read with its first: nothing to do
    VolumeUnusable,    // a following volume is there but no regular file
  };
  RarVolumes() = default;
  ~RarVolumes();
  RarVolumes(const RarVolumes&) = delete;
  RarVolumes& operator=(const RarVolumes&) = delete;

  // input: the archive, open; archivePath: its name, for the names of its following volumes;
  // folder: where it is extracted to.
  Outcome Prepare(int input, const std::string& archivePath, const std::string& folder);
  std::size_t count() const { return volumes_.size(); }

 private:
  struct Volume {
    int fd;
    std::vector<char> buffer;
  };
  static la_ssize_t Read(archive*, void* data, const void** block);
  static la_int64_t Seek(archive*, void* data, la_int64_t offset, int whence);
  static la_int64_t Skip(archive*, void* data, la_int64_t request);
  static int Switch(archive*, void* from, void* to);
  friend int OpenInput(archive* a, int input, std::size_t block);

  int input_ = -1;
  std::vector<Volume> volumes_;  // the first (input, not ours to close) and those that follow
};

// The later volumes that a call read with their first, each with the folder it went to, kept for
// the calls that follow (a later volume called after its first has nothing to do). The reading
// helper reads each archive in a process of its own: the program keeps them and hands them over.
struct ReadVolume {
  dev_t device = 0;
  ino_t inode = 0;
  std::string folder;
};
std::vector<ReadVolume> VolumesReadWithTheirFirst();
void NoteReadWithTheirFirst(const std::vector<ReadVolume>& volumes);
// Whether the file open on fd was read with its first into folder; forgotten once asked, as a call
// for it forgets it.
bool TakeReadWithItsFirst(int fd, const std::string& folder);

// Whether to read the archive after outcome; when not, the tally says why (nothing, for a volume
// read with its first already).
bool MayReadRar(RarVolumes::Outcome outcome, Tally& tally);

// Opens a on input as archive_read_open_fd does, or in the volumes of the RarVolumes of input.
int OpenInput(archive* a, int input, std::size_t block);

}  // namespace navul::adapters
