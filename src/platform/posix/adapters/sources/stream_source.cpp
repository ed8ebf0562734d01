/*
 * Chooses a decoder by the first bytes of a file, whatever its name, and wraps it in a
 * BlockSource; a file that matches no format gives nullptr. The thread count for decoding and the
 * name of a plain compressed file's content are worked out here as well, and for that name only
 * the suffix counts.
 */
#include "platform/posix/adapters/sources/stream_source.h"

#include <unistd.h>

#include <cctype>
#include <cstring>

#include "platform/posix/adapters/extraction.h"
#include "platform/posix/adapters/threads/usable_cpus.h"

#include "platform/posix/adapters/sources/bzip2_source.h"
#include "platform/posix/adapters/sources/gzip_source.h"
#include "platform/posix/adapters/sources/xz_source.h"

namespace navul::adapters {

namespace {

enum class Format { None, Gzip, Xz, Bzip2, Zstd };

Format FormatOf(int fd) {
  unsigned char head[10] = {};
  // pread leaves the position alone, so the BlockSource still reads from where the descriptor
  // stands. A failed or short read fails the length tests and gives None.
  const ssize_t n = pread(fd, head, sizeof head, 0);
  if (n >= 2 && head[0] == 0x1F && head[1] == 0x8B) return Format::Gzip;
  // The literal is split because "\xFD7" would be read as one longer hex escape.
  if (n >= 6 && std::memcmp(head,
                            "\xFD"
                            "7zXZ\0",
                            6) == 0)
    return Format::Xz;
  if (n >= 4 && std::memcmp(head, "\x28\xB5\x2F\xFD", 4) == 0) return Format::Zstd;
  // "BZh", the block size, then the magic of a first block or of the end of an empty stream: a tar
  // whose first name begins "BZh" stays a tar.
  if (n == 10 && std::memcmp(head, "BZh", 3) == 0 && head[3] >= '1' && head[3] <= '9' &&
      (std::memcmp(head + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0 ||
       std::memcmp(head + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0)) {
    return Format::Bzip2;
  }
  return Format::None;
}

}  // namespace

unsigned DecodingThreads(unsigned workers) {
  if (workers == 0) return 1;
  // A given number is used as it is: 6 workers mean 6 decoding threads.
  return workers == kAutoWorkers ? UsableCpus() : workers;
}

std::string PlainFileName(const std::string& archivePath) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  std::string name = archivePath.substr(archivePath.find_last_of('/') + 1);
  for (const char* suffix : {".gz", ".xz", ".bz2", ".zst"}) {
    const std::size_t size = std::strlen(suffix);
    // A file called just ".gz" keeps its name rather than ending up with an empty one.
    if (name.size() <= size) continue;
    bool same = true;
    for (std::size_t i = 0; i < size; ++i) {
      same = same && std::tolower(static_cast<unsigned char>(name[name.size() - size + i])) == suffix[i];
    }
    // One suffix at most is removed: "a.gz.xz" becomes "a.gz".
    if (same) return name.substr(0, name.size() - size);
  }
  return name;
}

std::unique_ptr<StreamSource> OpenStreamSource(int fd, unsigned threads) {
  switch (FormatOf(fd)) {
    case Format::Gzip:
      return std::make_unique<BlockSource>(fd, NewGzipDecoder());
    case Format::Xz:
      // Only the xz decoder is given the thread count.
      return std::make_unique<BlockSource>(fd, NewXzDecoder(threads));
    case Format::Bzip2:
      return std::make_unique<BlockSource>(fd, NewBzip2Decoder());
    case Format::Zstd:
      return std::make_unique<BlockSource>(fd, NewZstdDecoder());
    case Format::None:
      break;
  }
  return nullptr;
}

}  // namespace navul::adapters
