#pragma once
// The decompressed bytes of a compressed file (gzip, xz, bzip2, zstd), for libarchive to read as
// if the file held them. Ours rather than libarchive's filters, which stop where the tar inside ends:
// a source reads its stream to the very end and checks what the format checks, so that we know
// whether what was written is what the archive holds.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace navul::adapters {

class StreamSource {
 public:
  enum class State { Reading, End, Truncated, Corrupt, ReadError, Stopped };

  virtual ~StreamSource() = default;

  // The next block of decompressed bytes: its size, 0 at the end of the stream, -1 on an error. The
  // block stays valid until the next call.
  virtual long Read(const void** block) = 0;
  // Reads on to the end; true when all of the stream was sound.
  bool Drain() {
    const void* block = nullptr;
    while (Read(&block) > 0) {
    }
    return state() == State::End;
  }
  // From now on Read gives -1 (state Stopped) once stop is set, from any thread; nullptr for never.
  // Before InflateAhead.
  virtual void StopWhen(const std::atomic<bool>* stop) = 0;
  // From now on other threads decompress ahead of Read, so that the reading thread only parses.
  // Blocks, states and consumed() are what they would be without it.
  virtual void InflateAhead() = 0;

  // As of the last block Read gave.
  virtual State state() const = 0;
  virtual std::uint64_t consumed() const = 0;  // compressed bytes read so far
  // What went wrong; a check that failed says "data check".
  virtual std::string message() const = 0;
};

// A source for the file fd when its first bytes are those of a compressed stream we read, reading
// fd from where it stands; else nullptr. threads: how many threads may decompress (0: the caller's).
std::unique_ptr<StreamSource> OpenStreamSource(int fd, unsigned threads);

// How many threads decode for an extraction with workers writers (kAutoWorkers: the program decides):
// one where everything is on the calling thread, else every processor this process may use.
unsigned DecodingThreads(unsigned workers);

// The name of the one file a plain compressed file holds: the archive's own name without its ".gz",
// ".xz", ".bz2" or ".zst", in any case.
std::string PlainFileName(const std::string& archivePath);

}  // namespace navul::adapters
