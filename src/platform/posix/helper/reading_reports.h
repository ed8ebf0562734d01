#pragma once
// What the reading helper tells the program over its pipe, one frame after another: a kind byte,
// the payload's length (4 bytes, little-endian) and the payload. Every name the helper made is told
// right after it exists, so that the program can take it back whatever becomes of the helper.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "platform/posix/adapters/extraction.h"
#include "platform/posix/adapters/sources/volumes.h"

namespace navul::helper {

enum class Report : char {
  Confined = 'C',  // what confinement the helper runs under (Confinement)
  Progress = 'P',  // done and total, 8 bytes each
  Making = 'I',    // a name below the destination (parts joined by '/') about to be made, after its order
  Made = 'M',      // the same, made
  Removed = 'R',   // a name the helper took back itself
  Asks = 'A',      // an encrypted entry needs a password (Ask); the answer comes on the password socket
  Reading = 'G',   // still reading an entry to try a password, which tells no progress; nothing else
  Volumes = 'V',   // the later RAR volumes read with their first (ReadVolume), before the result
  Result = 'T',    // the extraction's tally; the last frame
};

// What a reading asks the program for. The passwords themselves never go down the report pipe: they
// go, one message each, over a socket of their own (kPasswordAnswer, kPasswordNone from the
// program; kPasswordRight from the reading, before its result, for the next archive to try first).
enum class Ask : char {
  LastRight = 'L',   // the run's last right password, given without asking
  Typed = 'P',       // a typed one, through the program's prompt
  TypedAgain = 'W',  // the same after a wrong one
};
inline constexpr char kPasswordAnswer = 'Y';
inline constexpr char kPasswordNone = 'N';
inline constexpr char kPasswordRight = 'K';
// The longest password message: longer typed texts go as none.
inline constexpr std::size_t kMostPasswordMessage = 64 * 1024;

// The most one frame may carry: a name is far shorter, and a tally's problem text is cut to fit.
inline constexpr std::size_t kMostPayload = 1u << 20;

// The names a reading made, told as Making, Made and Removed frames, go first into memory it shares with
// the program (a memfd both map): a store, not a system call and a wake-up of the program per
// file, and the program still finds them there when the reading dies. When it is full, the
// reading sends its frames down the pipe and starts it again. It is sized to the archive, within
// bounds: an archive rarely tells more bytes of names than it has, and a write down the pipe holds
// every thread that makes a name until the program has read it; but what is written there is the
// reading's memory, so an archive of a million files sends its names 8 MiB at a time rather than
// keep them all.
inline constexpr std::size_t kLeastNamesRegion = 256 * 1024;
inline constexpr std::size_t kMostNamesRegion = 8 * 1024 * 1024;
std::size_t NamesRegionFor(std::uint64_t archiveSize);
// The region is cut into slices, each written by the threads that draw it, so that the threads
// that make files share no lock and no cache line for it. A name frame's payload starts with the
// reading's count of names told so far (8 bytes): the program puts the frames of all slices and of
// the pipe back in the order they were told by it.
inline constexpr std::size_t kNameSlices = 16;
// A slice: the count of the bytes of whole frames (4 bytes) at its start, from kSliceStart the frames.
inline constexpr std::size_t kSliceStart = 64;
struct NameSlice {
  std::atomic<std::uint32_t>* used = nullptr;
  char* bytes = nullptr;
  std::size_t capacity = 0;
};
struct SharedNames {
  NameSlice slices[kNameSlices];
};
// The slices in a mapping of the memfd of size bytes (at least kNameSlices * kSliceStart).
SharedNames NamesIn(void* mapping, std::size_t size);
inline constexpr std::size_t kNameOrder = 8;  // the count at the start of a name frame's payload
// A name frame's header (kind, length and count), the name after it.
inline constexpr std::size_t kNameHeader = 5 + kNameOrder;
void PutNameHeader(char* at, Report kind, std::uint64_t order, std::size_t nameSize);
// The count and name of a name frame's payload, or false when it has no count.
bool ReadName(std::string_view payload, std::uint64_t& order, std::string_view& name);

struct Confinement {
  int landlockAbi = 0;  // 0: none
  bool seccomp = false;
  bool noNewPrivs = false;
  bool memoryBound = false;
};

std::string Frame(Report kind, std::string_view payload);
std::string ProgressFrame(std::uint64_t done, std::uint64_t total);
std::string TallyFrame(const adapters::Tally& tally);
std::string ConfinementFrame(const Confinement& confinement);
std::string VolumesFrame(const std::vector<adapters::ReadVolume>& volumes);

struct Progress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
// Each false or empty when the payload is not one the helper writes.
std::optional<Progress> ReadProgress(std::string_view payload);
std::optional<adapters::Tally> ReadTally(std::string_view payload);
std::optional<Confinement> ReadConfinement(std::string_view payload);
std::optional<std::vector<adapters::ReadVolume>> ReadVolumes(std::string_view payload);
std::optional<Ask> ReadAsk(std::string_view payload);

// Cuts the bytes read from the pipe into frames.
class ReportReader {
 public:
  void Feed(const char* bytes, std::size_t size) { pending_.append(bytes, size); }
  // The next whole frame, or false when more bytes are needed or the stream is broken (broken()).
  bool Next(Report& kind, std::string& payload);
  bool broken() const { return broken_; }
  // Bytes fed that are not yet a whole frame.
  bool partial() const { return pending_.size() > used_; }

 private:
  std::string pending_;
  std::size_t used_ = 0;
  bool broken_ = false;
};

}  // namespace navul::helper
