#pragma once
// libarchive, as every reading of an archive sets it up: the formats a command reads, gzip input
// through our own layer, positioned reads for readers that share a descriptor, the words of its
// errors turned into result codes, and an entry's data as a data source.

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/adapters/extraction.h"
#include "platform/posix/adapters/progress.h"
#include "platform/posix/adapters/sources/data_source.h"
#include "platform/posix/adapters/sources/stream_source.h"

namespace navul::adapters::detail {

inline constexpr std::size_t kReadBlock = 256 * 1024;

// libarchive converts names flagged as UTF-8 (and ZIP Unicode path fields) into the thread's
// character set and leaves other names as they are; a UTF-8 locale for this thread only makes it
// hand us those names as UTF-8 without touching the program's own locale.
class ThreadUtf8Locale {
 public:
  ThreadUtf8Locale();
  ~ThreadUtf8Locale();
  ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
  ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

 private:
  locale_t locale_ = static_cast<locale_t>(nullptr);
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

std::string ErrorOf(archive* a);
bool Mentions(const std::string& text, const char* word);
// The code of a failed read: libarchive says what it found only in its message and errno, in the
// words of each reader; fallback when they tell nothing more.
std::uint32_t CodeForReadError(archive* a, std::uint32_t fallback);

// Where reading stands in the archive file, for progress.
std::uint64_t Position(archive* a, const StreamSource* gz);

// The formats libarchive may choose among for reader; compressedInput: the input comes through one
// of our sources of compressed streams.
void EnableReader(archive* a, Reader reader, bool compressedInput);
la_ssize_t ReadGzip(archive* a, void* source, const void** block);

// Reads of a reader's own: pread at a position of its own, so that the readers of one descriptor
// never move each other. Right after a seek (to the next header, mostly) a read is small, for a
// worker skips most headers; reads that follow each other grow up to the full block.
struct PositionedInput {
  static constexpr std::size_t kFirstBlock = 4 * 1024;
  static constexpr std::size_t kBlock = 256 * 1024;
  int fd = -1;
  std::int64_t size = 0;
  std::int64_t offset = 0;
  std::size_t next = kFirstBlock;
  std::vector<char> buffer = std::vector<char>(kBlock);
};
// A reader of the archive on in's descriptor, seekable like archive_read_open_fd's; null when it
// cannot be opened.
ArchivePtr OpenPositioned(PositionedInput& in, Reader reader);

// The data of the entry a reader stands at; progress goes to throttle (when given) as the reading
// advances in the archive file.
class ArchiveData final : public DataSource {
 public:
  ArchiveData(archive* a, const StreamSource* gz, Throttle* throttle) : a_(a), gz_(gz), throttle_(throttle) {}
  End Read(const Write& write) override;
  std::string Failure() const override { return ErrorOf(a_); }
  std::uint32_t Code() const override;
  bool EndsTheArchive() const override { return last_ == ARCHIVE_FATAL; }

 private:
  archive* a_;
  const StreamSource* gz_;
  Throttle* throttle_;
  int last_ = ARCHIVE_OK;
};

}  // namespace navul::adapters::detail
