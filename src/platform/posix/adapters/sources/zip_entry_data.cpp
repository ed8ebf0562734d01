/*
 * Gives a ZIP entry's bytes to a callback straight from the archive file and checks them against
 * the sizes and check sum handed in. Read picks one of three ways: stored data is copied, a small
 * deflated entry is inflated in one piece, and a larger one goes through a streaming inflate; all
 * share the reader's buffers. RawZipData wraps this for callers that want each block with its
 * position. The one-piece way checks before it writes, while the other two may have given out
 * blocks before they end as Broken.
 */
#include "platform/posix/adapters/sources/zip_entry_data.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/posix/fd.h"

namespace navul::adapters::detail {

namespace {

// Entries up to this, packed and unpacked, are inflated in one piece; measured on 30,000 small
// files, libdeflate took 0.45 of zlib's time and ISA-L 0.6. Two such buffers for each of 8 workers
// stay well within the workers' memory bound.
constexpr std::uint64_t kWholeLimit = 1 << 20;
constexpr std::size_t kStreamBlock = 256 * 1024;

bool ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset) { return ReadFullyAt(fd, data, size, offset); }

}  // namespace

RawZipReader::RawZipReader()
    : whole_(libdeflate_alloc_decompressor()),
      stream_(std::make_unique<inflate_state>()),
      in_(kStreamBlock),
      out_(kStreamBlock) {}

RawZipReader::~RawZipReader() {
  if (whole_ != nullptr) libdeflate_free_decompressor(whole_);
}

RawZipReader::End RawZipReader::Read(int fd, const RawZipEntry& entry, const Write& write,
                                     const std::function<void(std::uint64_t)>& read) {
  if (!entry.deflated) return Stored(fd, entry, write, read);
  // Without a decompressor, deflated entries of any size go through Streamed.
  if (whole_ != nullptr && entry.compressed <= kWholeLimit && entry.size <= kWholeLimit) {
    const End end = Whole(fd, entry, write);
    read(entry.compressed);
    return end;
  }
  return Streamed(fd, entry, write, read);
}

RawZipReader::End RawZipReader::Stored(int fd, const RawZipEntry& entry, const Write& write,
                                       const std::function<void(std::uint64_t)>& read) {
  std::uint32_t crc = 0;
  for (std::uint64_t at = entry.offset, left = entry.compressed; left > 0;) {
    // Goes by the buffer's size and not kStreamBlock, since Whole may have enlarged it for an
    // earlier entry.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in_.size()));
    if (!ReadAt(fd, in_.data(), n, at)) return End::Broken;
    at += n;
    left -= n;
    read(n);
    crc = libdeflate_crc32(crc, in_.data(), n);
    if (!write(in_.data(), n)) return End::Stopped;
  }
  return crc == entry.crc ? End::Done : End::Broken;
}

RawZipReader::End RawZipReader::Whole(int fd, const RawZipEntry& entry, const Write& write) {
  const auto compressed = static_cast<std::size_t>(entry.compressed);
  const auto size = static_cast<std::size_t>(entry.size);
  if (in_.size() < compressed) in_.resize(compressed);
  if (out_.size() < size) out_.resize(size);
  if (!ReadAt(fd, in_.data(), compressed, entry.offset)) return End::Broken;
  std::size_t used = 0, made = 0;
  const libdeflate_result r =
      libdeflate_deflate_decompress_ex(whole_, in_.data(), compressed, out_.data(), size, &used, &made);
  // A deflate stream that ends before its packed bytes do is refused too, as is output shorter
  // than the entry's size.
  if (r != LIBDEFLATE_SUCCESS || used != compressed || made != size) return End::Broken;
  if (libdeflate_crc32(0, out_.data(), size) != entry.crc) return End::Broken;
  // An empty entry is Done without a call of write.
  return size == 0 || write(out_.data(), size) ? End::Done : End::Stopped;
}

RawZipReader::End RawZipReader::Streamed(int fd, const RawZipEntry& entry, const Write& write,
                                         const std::function<void(std::uint64_t)>& read) {
  inflate_state& z = *stream_;
  // The state is kept from entry to entry, so it has to be reset before each.
  isal_inflate_init(&z);
  // Raw deflate data, with the CRC-32 of what comes out kept in z.crc.
  z.crc_flag = ISAL_GZIP_NO_HDR;
  std::uint64_t left = entry.compressed, at = entry.offset, made = 0;
  for (;;) {
    // Refilled only once the last block is used up: with a buffer of 256 KiB, 300 KiB of packed
    // data come as 256 and then 44.
    if (z.avail_in == 0 && left > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in_.size()));
      if (!ReadAt(fd, in_.data(), n, at)) return End::Broken;
      at += n;
      left -= n;
      read(n);
      z.next_in = in_.data();
      z.avail_in = static_cast<std::uint32_t>(n);
    }
    z.next_out = out_.data();
    z.avail_out = static_cast<std::uint32_t>(out_.size());
    if (isal_inflate(&z) < 0) return End::Broken;
    const std::size_t produced = out_.size() - z.avail_out;
    made += produced;
    // Tested before the write, so that no more than entry.size bytes are given out, whatever the
    // stream unfolds to.
    if (made > entry.size) return End::Broken;
    if (produced > 0 && !write(out_.data(), produced)) return End::Stopped;
    if (z.block_state == ISAL_BLOCK_FINISH) break;
    // Cut short: nothing more to give and nothing more came out.
    if (produced == 0 && z.avail_in == 0 && left == 0) return End::Broken;
  }
  // Packed bytes left over after the final deflate block make the entry Broken, even when its
  // output is right.
  const bool whole = left == 0 && z.avail_in == 0;
  return whole && made == entry.size && z.crc == entry.crc ? End::Done : End::Broken;
}

DataSource::End RawZipData::Read(const Write& write) {
  std::int64_t position = 0;
  bool stopped = false;
  const RawZipReader::End end = reader_.Read(
      fd_, entry_,
      [&](const void* block, std::size_t size) {
        if (!write(block, size, position)) {
          stopped = true;
          return false;
        }
        // Moves on only after write took the block, so that write gets the offset of each block's
        // first byte: 0, then 262144 after a block of 256 KiB.
        position += static_cast<std::int64_t>(size);
        return true;
      },
      read_);
  if (stopped || end == RawZipReader::End::Stopped) return End::Stopped;
  return end == RawZipReader::End::Done ? End::Done : End::Broken;
}

}  // namespace navul::adapters::detail
