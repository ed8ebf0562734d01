#pragma once
// The one way a regular file of an archive is made, whichever thread writes it and wherever its
// data comes from: created with O_EXCL | O_NOFOLLOW (never over an existing name, never through a
// link), written at the offsets its data gives (holes where they jump), extended over a sparse end,
// given its time and closed; or taken back, so that nothing half-written stays.

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace navul::adapters {

// Which file a name was made as: what a hard link may name.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};

// How a file ends once its data is written.
struct FileEnd {
  std::int64_t size = -1;  // extended to this size when not negative: a sparse file ending in a hole
  bool timeSet = false;
  timespec mtime{};
};

class FileWriter {
 public:
  FileWriter() = default;
  ~FileWriter() { TakeBack(); }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Creates leaf in the folder dir (which stays the caller's); false with errno set. joined is its
  // name below the destination, told as making and made (made_names.h); empty where nobody is told.
  bool Create(int dir, const std::string& leaf, mode_t mode, std::string_view joined);
  // False with errno set.
  bool Write(const void* data, std::size_t size, std::int64_t offset);
  // Extends, times and closes the file; false with errno set and the file taken back.
  bool Finish(const FileEnd& end, FileId* made = nullptr);
  // Removes the file being written, if any.
  void TakeBack();

  bool open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  void Unlink();

  int dir_ = -1;
  std::string leaf_;
  std::string joined_;  // only while told
};

// Makes leaf in dir by moving name of fromDir there (a file another program wrote), never over an
// existing name; false with errno set. Run by the program itself (ARJ's tool), never in the reading
// helper: nothing is told.
bool MoveIn(int fromDir, const char* name, int dir, const char* leaf);

}  // namespace navul::adapters
