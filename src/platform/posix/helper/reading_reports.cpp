/*
 * Turns the reading's reports into bytes and back. A frame is one byte of kind, four of payload
 * size, then the payload. The frame writers build a payload with PutNumber and PutText and wrap it
 * with Frame; ReportReader::Next cuts whole frames out of the buffered bytes, and the matching
 * Read function decodes the payload through Fields. Both sides of a payload must keep the same
 * field order and widths, as nothing in the bytes names a field. Names take the same layout but
 * are written straight into slices of shared memory.
 */
#include "platform/posix/helper/reading_reports.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace navul::helper {

namespace {

// Lowest byte first, whatever the machine's own order: 258 in four bytes goes out as 2, 1, 0, 0.
// Bits above the given width are dropped.
void PutNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads fields front to back; any read past the end fails the whole payload.
class Fields {
 public:
  explicit Fields(std::string_view payload) : rest_(payload) {}
  // A failed read gives 0 and ok_ stays false from then on, so a caller may read all its fields
  // and check once at the end.
  std::uint64_t Number(int bytes) {
    if (rest_.size() < static_cast<std::size_t>(bytes)) {
      ok_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    // Through unsigned char, since a plain char of 0xFF may be negative and would set every higher
    // bit too.
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(rest_[i])} << (8 * i);
    rest_.remove_prefix(static_cast<std::size_t>(bytes));
    return value;
  }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Number(4)); }
  std::string Text() {
    const std::uint64_t size = Number(4);
    // The claimed size is held against what is left before anything is copied. ok_ is asked as
    // well because a size that could not be read comes back as 0, which would pass for an empty
    // text.
    if (!ok_ || size > rest_.size()) {
      ok_ = false;
      return {};
    }
    std::string text(rest_.substr(0, size));
    rest_.remove_prefix(size);
    return text;
  }
  bool Done() const { return ok_ && rest_.empty(); }
  bool ok() const { return ok_; }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

void PutText(std::string& out, std::string_view text) {
  PutNumber(out, text.size(), 4);
  out.append(text);
}

// Every kind of report there is: a kind added to Report and not here is a warning.
bool KnownReport(char k) {
  switch (static_cast<Report>(k)) {
    case Report::Confined:
    case Report::Progress:
    case Report::Making:
    case Report::Made:
    case Report::Removed:
    case Report::Asks:
    case Report::Reading:
    case Report::Volumes:
    case Report::Result:
      return true;
  }
  return false;
}

}  // namespace

std::size_t NamesRegionFor(std::uint64_t archiveSize) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(archiveSize, kLeastNamesRegion, kMostNamesRegion));
}

// Each share is rounded down to a multiple of 64, so 1000 bytes become 960 and the rest goes
// unused. A share must exceed kSliceStart, or the capacity wraps around.
SharedNames NamesIn(void* mapping, std::size_t size) {
  // Slices on cache line bounds: a slice's count and frames are its threads' alone.
  const std::size_t each = size / kNameSlices / 64 * 64;
  SharedNames names;
  for (std::size_t i = 0; i < kNameSlices; ++i) {
    char* at = static_cast<char*>(mapping) + i * each;
    names.slices[i] = {reinterpret_cast<std::atomic<std::uint32_t>*>(at), at + kSliceStart, each - kSliceStart};
  }
  return names;
}

// Writes in place and allocates nothing; the caller has made sure of kNameHeader bytes at this
// address. The size field counts the order as well as the name.
void PutNameHeader(char* at, Report kind, std::uint64_t order, std::size_t nameSize) {
  const std::size_t payload = kNameOrder + nameSize;
  at[0] = static_cast<char>(kind);
  for (int i = 0; i < 4; ++i) at[1 + i] = static_cast<char>((payload >> (8 * i)) & 0xFF);
  for (std::size_t i = 0; i < kNameOrder; ++i) at[5 + i] = static_cast<char>((order >> (8 * i)) & 0xFF);
}

// The name is a view into the payload and lives no longer than its bytes. A payload too short for
// the order fails and leaves name untouched.
bool ReadName(std::string_view payload, std::uint64_t& order, std::string_view& name) {
  Fields fields(payload.substr(0, kNameOrder));
  order = fields.Number(kNameOrder);
  if (!fields.Done()) return false;
  name = payload.substr(kNameOrder);
  return true;
}

std::string Frame(Report kind, std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 5);
  out += static_cast<char>(kind);
  PutNumber(out, payload.size(), 4);
  out.append(payload);
  return out;
}

std::string ProgressFrame(std::uint64_t done, std::uint64_t total) {
  std::string payload;
  PutNumber(payload, done, 8);
  PutNumber(payload, total, 8);
  return Frame(Report::Progress, payload);
}

std::string TallyFrame(const adapters::Tally& tally) {
  std::string payload;
  for (const std::uint32_t n :
       {tally.written, tally.keptBack, tally.refused, tally.encrypted, tally.failed, tally.fatal, tally.entryFailure}) {
    PutNumber(payload, n, 4);
  }
  PutNumber(payload, tally.firstIsBrokenData ? 1 : 0, 1);
  PutNumber(payload, tally.destinationOpened ? 1 : 0, 1);
  // The problem names an entry: an absurdly long one is cut, never the frame.
  PutText(payload, std::string_view(tally.firstProblem).substr(0, 64 * 1024));
  // Gathered apart, because their count goes before them and is known only after the loop.
  std::string folders;
  std::uint32_t count = 0;
  for (const std::string& folder : tally.encryptedIn) {
    // The 64 spare bytes cover this folder's length field and the count. Folders from the first
    // that does not fit are left out, so the tally itself still arrives.
    if (payload.size() + folders.size() + folder.size() + 64 > kMostPayload) break;
    PutText(folders, folder);
    ++count;
  }
  PutNumber(payload, count, 4);
  payload += folders;
  return Frame(Report::Result, payload);
}

std::string ConfinementFrame(const Confinement& confinement) {
  std::string payload;
  // One byte: only 0 to 255 comes back unchanged.
  PutNumber(payload, static_cast<std::uint64_t>(confinement.landlockAbi), 1);
  PutNumber(payload, confinement.seccomp ? 1 : 0, 1);
  PutNumber(payload, confinement.noNewPrivs ? 1 : 0, 1);
  PutNumber(payload, confinement.memoryBound ? 1 : 0, 1);
  return Frame(Report::Confined, payload);
}

std::string VolumesFrame(const std::vector<adapters::ReadVolume>& volumes) {
  std::string payload;
  std::string each;
  std::uint32_t count = 0;
  for (const adapters::ReadVolume& v : volumes) {
    each.clear();
    PutNumber(each, static_cast<std::uint64_t>(v.device), 8);
    PutNumber(each, static_cast<std::uint64_t>(v.inode), 8);
    PutText(each, v.folder);
    // The 8 spare bytes leave room for the four of the count. A volume with a folder of 30 bytes
    // takes 8 + 8 + 4 + 30 = 50.
    if (payload.size() + each.size() + 8 > kMostPayload) break;
    payload += each;
    ++count;
  }
  std::string counted;
  PutNumber(counted, count, 4);
  return Frame(Report::Volumes, counted + payload);
}

std::optional<std::vector<adapters::ReadVolume>> ReadVolumes(std::string_view payload) {
  Fields fields(payload);
  const std::uint32_t count = fields.U32();
  std::vector<adapters::ReadVolume> volumes;
  // Asking ok() ends the loop soon after the bytes run out, however large the count claims to be.
  for (std::uint32_t i = 0; fields.ok() && i < count; ++i) {
    adapters::ReadVolume v;
    v.device = static_cast<dev_t>(fields.Number(8));
    v.inode = static_cast<ino_t>(fields.Number(8));
    v.folder = fields.Text();
    volumes.push_back(std::move(v));
  }
  if (!fields.Done()) return std::nullopt;
  return volumes;
}

std::optional<Ask> ReadAsk(std::string_view payload) {
  if (payload.size() != 1) return std::nullopt;
  switch (payload[0]) {
    case static_cast<char>(Ask::LastRight):
    case static_cast<char>(Ask::Typed):
    case static_cast<char>(Ask::TypedAgain):
      return static_cast<Ask>(payload[0]);
    default:
      return std::nullopt;
  }
}

std::optional<Progress> ReadProgress(std::string_view payload) {
  Fields fields(payload);
  // Braces evaluate left to right, so done takes the first eight bytes; call parentheses would not
  // promise that order.
  Progress progress{fields.Number(8), fields.Number(8)};
  if (!fields.Done()) return std::nullopt;
  return progress;
}

std::optional<adapters::Tally> ReadTally(std::string_view payload) {
  Fields fields(payload);
  adapters::Tally tally;
  for (std::uint32_t* n : {&tally.written, &tally.keptBack, &tally.refused, &tally.encrypted, &tally.failed,
                           &tally.fatal, &tally.entryFailure}) {
    *n = fields.U32();
  }
  // Kept as a number so that a byte other than 0 or 1 can refuse the whole payload below.
  const std::uint64_t broken = fields.Number(1);
  tally.firstIsBrokenData = broken == 1;
  const std::uint64_t opened = fields.Number(1);
  tally.destinationOpened = opened == 1;
  tally.firstProblem = fields.Text();
  const std::uint32_t count = fields.U32();
  for (std::uint32_t i = 0; fields.ok() && i < count; ++i) tally.encryptedIn.insert(fields.Text());
  if (!fields.Done() || broken > 1 || opened > 1) return std::nullopt;
  return tally;
}

std::optional<Confinement> ReadConfinement(std::string_view payload) {
  Fields fields(payload);
  Confinement confinement;
  confinement.landlockAbi = static_cast<int>(fields.Number(1));
  confinement.seccomp = fields.Number(1) != 0;
  confinement.noNewPrivs = fields.Number(1) != 0;
  confinement.memoryBound = fields.Number(1) != 0;
  if (!fields.Done()) return std::nullopt;
  return confinement;
}

// False means either that more bytes are needed or that the stream is broken; the latter is final,
// since the start of the next frame can no longer be found.
bool ReportReader::Next(Report& kind, std::string& payload) {
  if (broken_) return false;
  const std::string_view rest = std::string_view(pending_).substr(used_);
  if (rest.size() < 5) return false;
  Fields header(rest.substr(1, 4));
  const std::uint64_t size = header.Number(4);
  const char k = rest[0];
  // Checked on the header alone, before waiting for a payload that may be far too large.
  if (!KnownReport(k) || size > kMostPayload) {
    broken_ = true;
    return false;
  }
  // used_ has not moved, so the next call starts at the same header: a payload of 16 needs 21
  // bytes, and with 12 there nothing is taken.
  if (rest.size() < 5 + size) return false;
  kind = static_cast<Report>(k);
  payload.assign(rest.substr(5, size));
  used_ += 5 + size;
  // Let go of what was read once it is most of the buffer.
  if (used_ > 64 * 1024 && used_ * 2 > pending_.size()) {
    // Only after the payload was copied, as rest points into this buffer. With 70000 of 100000
    // bytes used, 30000 move to the front; waiting until more than half is used keeps the moving
    // cheaper than the reading.
    pending_.erase(0, used_);
    used_ = 0;
  }
  return true;
}

}  // namespace navul::helper
