/*
 * Tells from a RAR file's headers whether and how to extract it, and feeds the volumes of a split
 * archive to libarchive as one. Prepare reads the headers, opens the following volumes and makes
 * its object the current one of the thread; OpenInput, called later on the same thread, hands
 * those volumes to libarchive as callback data. The later volumes go into a process-wide set under
 * a mutex, so that a call for one of them into the same folder is answered as done already.
 * MayReadRar turns the outcome into tally entries.
 */
#include "platform/posix/adapters/sources/volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "platform/posix/adapters/adapter_archivers.h"

namespace navul::adapters {

namespace {

constexpr std::size_t kVolumeBlock = 256 * 1024;
// Headers are looked at as far as this: the first volume's, or a few thousand files.
constexpr std::uint64_t kHeaderScan = 64ull << 20;
constexpr int kMostBlocks = 100000;
constexpr int kMostVolumes = 10000;

// Loops because pread may return fewer bytes than asked. The end of the file before size bytes
// counts as failure, while a size of 0 succeeds without a read.
bool ReadAt(int fd, std::uint64_t at, void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t n = pread(fd, bytes, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    at += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Little-endian, taken from the highest byte down: 34 12 (hex) gives 0x12, then 0x12 << 8 | 0x34 =
// 0x1234. size is at most 4, the width of the result.
std::uint32_t Le(const unsigned char* p, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void ReadRar4(int fd, std::uint64_t size, RarHeaders& h) {
  std::uint64_t at = 7;
  bool firstFile = true;
  for (int n = 0; n < kMostBlocks && at + 7 <= size && at < kHeaderScan; ++n) {
    // Zeroed, since near the end of the file fewer than 36 bytes are read and the fields past them
    // then count as 0.
    unsigned char head[36] = {};
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, size - at));
    if (!ReadAt(fd, at, head, want)) return;
    const unsigned type = head[2];
    const std::uint32_t flags = Le(head + 3, 2);
    const std::uint32_t headSize = Le(head + 5, 2);
    // The fixed part of a block takes 7 bytes; a smaller size, 0 above all, would make the walk
    // stand still or land inside this header.
    if (headSize < 7) return;
    std::uint64_t data = 0;
    if (type == 0x74 || (flags & 0x8000) != 0) data = Le(head + 7, 4);
    if (type == 0x73) {
      h.volume = (flags & 0x0001) != 0;
      if ((flags & 0x0080) != 0) h.encrypted = true;  // its headers need the password
      // RAR 3 and later mark the first volume (and number the volumes anew); older ones are told
      // by their first file, continued from a volume before or not.
      if (h.volume) h.first = (flags & 0x0100) != 0 || (flags & 0x0010) == 0;
      if (h.encrypted) return;
    } else if (type == 0x74) {
      // The high half of the data size is used only when all 36 bytes were read: 1 there and 0x10
      // in the low half make 0x100000010.
      if ((flags & 0x0100) != 0 && want >= 36) data |= static_cast<std::uint64_t>(Le(head + 32, 4)) << 32;
      if (firstFile && h.volume && (flags & 0x0001) != 0) h.first = false;  // continued from a volume before
      firstFile = false;
      if ((flags & 0x0004) != 0) {
        h.encrypted = true;
        return;
      }
    } else if (type == 0x7B) {
      return;
    }
    at += headSize + data;
  }
}

// A RAR 5 variable-length number at p (at most end); false when it runs past end.
bool Vint(const unsigned char*& p, const unsigned char* end, std::uint64_t& v) {
  // Seven bits a byte, lowest first, the top bit saying that more follow: 0x96 0x01 gives 0x16 +
  // (1 << 7) = 150. At most ten bytes are taken (shifts 0 to 63), and p has moved on even when the
  // result is false.
  v = 0;
  for (int shift = 0; p < end && shift < 64; shift += 7) {
    const unsigned char c = *p++;
    v |= static_cast<std::uint64_t>(c & 0x7F) << shift;
    if ((c & 0x80) == 0) return true;
  }
  return false;
}

void ReadRar5(int fd, std::uint64_t size, RarHeaders& h) {
  std::uint64_t at = 8;
  std::vector<unsigned char> header;
  for (int n = 0; n < kMostBlocks && at + 5 < size && at < kHeaderScan; ++n) {
    unsigned char start[16] = {};
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof start, size - at));
    if (!ReadAt(fd, at, start, want)) return;
    // The first four bytes are passed over; the loop's condition leaves at least six in start, so
    // p begins inside what was read.
    const unsigned char* p = start + 4;
    std::uint64_t headSize = 0;
    if (!Vint(p, start + want, headSize) || headSize == 0 || headSize > (2u << 20)) return;
    // p has moved past the size field, whose length varies: with at 8 and a one-byte size, body is
    // 8 + 5 = 13.
    const std::uint64_t body = at + static_cast<std::uint64_t>(p - start);
    if (body + headSize > size) return;
    header.resize(static_cast<std::size_t>(headSize));
    if (!ReadAt(fd, body, header.data(), header.size())) return;
    const unsigned char* q = header.data();
    const unsigned char* end = q + header.size();
    std::uint64_t type = 0, flags = 0, extra = 0, data = 0;
    if (!Vint(q, end, type) || !Vint(q, end, flags)) return;
    // Each of the two sizes is there only when its flag is set, in this order; reading an absent
    // one would shift the fields after it.
    if ((flags & 0x0001) != 0 && !Vint(q, end, extra)) return;
    if ((flags & 0x0002) != 0 && !Vint(q, end, data)) return;
    if (type == 1) {
      std::uint64_t archiveFlags = 0;
      if (!Vint(q, end, archiveFlags)) return;
      h.volume = (archiveFlags & 0x0001) != 0;
      // Every volume but the first carries its number.
      h.first = (archiveFlags & 0x0002) == 0;
    } else if (type == 4) {
      h.encrypted = true;  // the headers that follow need the password
      return;
    } else if (type == 2 && extra > 0 && extra <= header.size()) {
      const unsigned char* r = end - extra;
      while (r < end) {
        std::uint64_t recordSize = 0, recordType = 0;
        if (!Vint(r, end, recordSize)) break;
        const unsigned char* next = r + recordSize;
        if (recordSize == 0 || next > end || !Vint(r, next, recordType)) break;
        if (recordType == 1) {
          h.encrypted = true;
          return;
        }
        // recordSize counts from after its own field, so next passes over whatever of the record
        // was not read.
        r = next;
      }
    } else if (type == 5) {
      return;
    }
    at = body + headSize + data;
  }
}

// Only text is lowered, so end has to be given in lower case.
bool EndsWithNoCase(const std::string& text, const char* end) {
  const std::size_t size = std::strlen(end);
  if (text.size() < size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - size + i])) != end[i]) return false;
  }
  return true;
}

bool IsRegular(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A volume and the folder it was extracted into.
using Identity = std::pair<std::pair<dev_t, ino_t>, std::string>;

// The later volumes that a call read with their first, until a call for each of them into the same
// folder says so.
std::mutex readWithFirstMutex;
std::set<Identity> readWithFirst;

// Device and inode stand for the volume, so another path to the same file still matches. The
// folder is compared as text and must be spelt the same way each time.
Identity IdentityOf(int fd, const std::string& folder) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {{0, 0}, folder};
  return {{st.st_dev, st.st_ino}, folder};
}

// Set by Prepare, looked up by OpenInput and cleared by the destructor, so all three belong on one
// thread. A later Prepare that finds a first volume replaces it.
thread_local RarVolumes* current = nullptr;

}  // namespace

RarHeaders ReadRarHeaders(int fd) {
  RarHeaders h;
  struct stat st {};
  unsigned char magic[8] = {};
  if (fstat(fd, &st) != 0 || !ReadAt(fd, 0, magic, std::min<std::size_t>(8, static_cast<std::size_t>(st.st_size)))) {
    return h;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size >= 8 && std::memcmp(magic, "Rar!\x1a\x07\x01\x00", 8) == 0) {
    h.rar = true;
    ReadRar5(fd, size, h);
  } else if (size >= 7 && std::memcmp(magic, "Rar!\x1a\x07\x00", 7) == 0) {
    h.rar = true;
    ReadRar4(fd, size, h);
  }
  return h;
}

std::vector<std::string> FollowingVolumes(const std::string& first) {
  std::vector<std::string> names;
  if (!EndsWithNoCase(first, ".rar")) return names;
  const std::string stem = first.substr(0, first.size() - 4);
  const std::string suffix = first.substr(first.size() - 4);
  // name.partN.rar: the number, of its width, counts on.
  std::size_t digits = stem.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(stem[digits - 1]))) --digits;
  // With "a.part09.rar" digits stops at 6, width is 2 and number is 9, so the first name tried is
  // "a.part10.rar"; after "a.part001.rar" it is "a.part002.rar".
  if (digits < stem.size() && EndsWithNoCase(stem.substr(0, digits), ".part")) {
    const std::size_t width = stem.size() - digits;
    unsigned long number = std::stoul(stem.substr(digits));
    for (int n = 0; n < kMostVolumes; ++n) {
      std::string count = std::to_string(++number);
      if (count.size() < width) count.insert(0, width - count.size(), '0');
      const std::string name = stem.substr(0, digits) + count + suffix;
      // Whatever exists under that name counts, even a directory, so that Prepare reports it as
      // unusable instead of the series ending there unnoticed.
      if (!IsRegular(name) && access(name.c_str(), F_OK) != 0) break;
      names.push_back(name);
    }
    return names;
  }
  // name.rar, then name.r00 to name.r99.
  const char r = suffix[1];
  for (int n = 0; n < 100; ++n) {
    const std::string name = stem + "." + r + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10);
    if (access(name.c_str(), F_OK) != 0) break;
    names.push_back(name);
  }
  return names;
}

std::vector<ReadVolume> VolumesReadWithTheirFirst() {
  std::lock_guard<std::mutex> lock(readWithFirstMutex);
  std::vector<ReadVolume> volumes;
  for (const Identity& read : readWithFirst) volumes.push_back({read.first.first, read.first.second, read.second});
  return volumes;
}

void NoteReadWithTheirFirst(const std::vector<ReadVolume>& volumes) {
  std::lock_guard<std::mutex> lock(readWithFirstMutex);
  for (const ReadVolume& v : volumes) readWithFirst.insert({{v.device, v.inode}, v.folder});
}

// Asking and forgetting are one step under the lock, so that of two calls for one entry only one
// is told yes.
bool TakeReadWithItsFirst(int fd, const std::string& folder) {
  std::lock_guard<std::mutex> lock(readWithFirstMutex);
  return readWithFirst.erase(IdentityOf(fd, folder)) > 0;
}

// Volume 0 is the caller's input and stays open, hence the loop from 1.
RarVolumes::~RarVolumes() {
  if (current == this) current = nullptr;
  for (std::size_t i = 1; i < volumes_.size(); ++i) close(volumes_[i].fd);
}

RarVolumes::Outcome RarVolumes::Prepare(int input, const std::string& archivePath, const std::string& folder) {
  const RarHeaders headers = ReadRarHeaders(input);
  if (!headers.rar) return Outcome::Read;
  // Asked before the password, so that a file known as a later volume is answered as such even
  // when it is encrypted.
  if (headers.volume && !headers.first) {
    std::lock_guard<std::mutex> lock(readWithFirstMutex);
    if (readWithFirst.erase(IdentityOf(input, folder)) > 0) return Outcome::ReadWithItsFirst;
    return Outcome::NotFirst;
  }
  if (headers.encrypted) return Outcome::Encrypted;
  if (!headers.volume) return Outcome::Read;
  input_ = input;
  volumes_.push_back(Volume{input, std::vector<char>(kVolumeBlock)});
  std::vector<Identity> following;
  for (const std::string& name : FollowingVolumes(archivePath)) {
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from hanging on a FIFO
    // until the check below can turn it down.
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) close(fd);
      return Outcome::VolumeUnusable;
    }
    volumes_.push_back(Volume{fd, std::vector<char>(kVolumeBlock)});
    following.push_back({{st.st_dev, st.st_ino}, folder});
  }
  {
    // Noted in one go once all the following volumes are open; when one is unusable, none is
    // noted.
    std::lock_guard<std::mutex> lock(readWithFirstMutex);
    readWithFirst.insert(following.begin(), following.end());
  }
  current = this;
  return Outcome::Read;
}

// A result of 0 at the end of this volume makes libarchive go on to the next. The block is the
// volume's own buffer, good until that volume is read again.
la_ssize_t RarVolumes::Read(archive* a, void* data, const void** block) {
  auto* v = static_cast<Volume*>(data);
  for (;;) {
    const ssize_t n = read(v->fd, v->buffer.data(), v->buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) archive_set_error(a, errno, "cannot read a volume");
    *block = v->buffer.data();
    return n;
  }
}

la_int64_t RarVolumes::Seek(archive*, void* data, la_int64_t offset, int whence) {
  const off_t at = lseek(static_cast<Volume*>(data)->fd, static_cast<off_t>(offset), whence);
  return at < 0 ? ARCHIVE_FATAL : static_cast<la_int64_t>(at);
}

// Goes no further than the end of this volume, since lseek would move past it without complaint
// and bytes that are not there would count as skipped: with 100 bytes left, a request for 300
// skips and returns 100. On failure 0 says that nothing was skipped.
la_int64_t RarVolumes::Skip(archive*, void* data, la_int64_t request) {
  auto* v = static_cast<Volume*>(data);
  const off_t from = lseek(v->fd, 0, SEEK_CUR);
  struct stat st {};
  if (from < 0 || fstat(v->fd, &st) != 0) return 0;
  const la_int64_t room = static_cast<la_int64_t>(st.st_size) - static_cast<la_int64_t>(from);
  const la_int64_t skip = request < room ? request : (room > 0 ? room : 0);
  return lseek(v->fd, static_cast<off_t>(skip), SEEK_CUR) < 0 ? 0 : skip;
}

int RarVolumes::Switch(archive*, void*, void* to) {
  // Each volume is read from its start.
  if (to != nullptr) lseek(static_cast<Volume*>(to)->fd, 0, SEEK_SET);
  return ARCHIVE_OK;
}

// A needed password is only counted and leaves tally.fatal alone, while a wrong or unusable volume
// sets it.
bool MayReadRar(RarVolumes::Outcome outcome, Tally& tally) {
  switch (outcome) {
    case RarVolumes::Outcome::Read:
      return true;
    case RarVolumes::Outcome::Encrypted:
      ++tally.encrypted;
      tally.Problem("encrypted: the archive needs a password");
      return false;
    case RarVolumes::Outcome::NotFirst:
      tally.fatal = adapter_code::kNotFirstVolume;
      tally.Problem("not the first volume of its archive: drop that one");
      return false;
    case RarVolumes::Outcome::ReadWithItsFirst:
      return false;
    case RarVolumes::Outcome::VolumeUnusable:
      tally.fatal = adapter_code::kCannotOpen;
      tally.Problem("cannot open a following volume: not a file");
      return false;
  }
  return false;
}

int OpenInput(archive* a, int input, std::size_t block) {
  RarVolumes* volumes = current;
  if (volumes == nullptr || volumes->input_ != input || volumes->volumes_.size() < 2) {
    return archive_read_open_fd(a, input, block);
  }
  // The callbacks read from the descriptor's own offset, so the first volume is rewound here as
  // Switch rewinds the others.
  lseek(input, 0, SEEK_SET);
  archive_read_set_read_callback(a, RarVolumes::Read);
  archive_read_set_seek_callback(a, RarVolumes::Seek);
  archive_read_set_skip_callback(a, RarVolumes::Skip);
  archive_read_set_switch_callback(a, RarVolumes::Switch);
  // libarchive keeps these pointers into volumes_, so the vector must not grow and the RarVolumes
  // must live until the archive has been read. The order of appending is the order of reading.
  archive_read_set_callback_data(a, &volumes->volumes_[0]);
  for (std::size_t i = 1; i < volumes->volumes_.size(); ++i) {
    archive_read_append_callback_data(a, &volumes->volumes_[i]);
  }
  return archive_read_open1(a);
}

}  // namespace navul::adapters
