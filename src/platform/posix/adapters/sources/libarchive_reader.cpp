/*
 * Sets libarchive up, feeds it input and turns what it reports into data blocks and result codes.
 * Compressed input comes through ReadGzip from a StreamSource; other input comes through ReadAt,
 * SeekTo and SkipOver, which share one PositionedInput and leave the descriptor's own position
 * alone. ArchiveData::Read passes an entry's blocks to a writer. After a failure, CodeForReadError
 * works from the error text, including the text ReadGzip put there.
 */
#include "platform/posix/adapters/sources/libarchive_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/posix/adapters/adapter_archivers.h"

namespace navul::adapters::detail {

// The first locale the system has is taken. Only character types change, and with none of the
// names present the thread keeps its locale.
ThreadUtf8Locale::ThreadUtf8Locale() {
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    locale_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (locale_ != static_cast<locale_t>(nullptr)) break;
  }
  if (locale_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(locale_);
}

// The old locale goes back first, because one in use must not be freed. This has to run on the
// thread that constructed the object, since uselocale acts on the calling thread alone.
ThreadUtf8Locale::~ThreadUtf8Locale() {
  if (locale_ == static_cast<locale_t>(nullptr)) return;
  uselocale(previous_);
  freelocale(locale_);
}

std::string ErrorOf(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

bool Mentions(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The order of the tests decides: "gzip data check failed" is kBroken before checksums are
// considered, and a text with both "header" and "checksum" is kHeaderCrc rather than
// kHeaderBroken.
std::uint32_t CodeForReadError(archive* a, std::uint32_t fallback) {
  if (archive_errno(a) == ENOMEM) return adapter_code::kInternal;
  std::string text = ErrorOf(a);
  // The words sought are lower case. The cast matters because tolower is undefined for negative
  // chars.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (Mentions(text, "passphrase") || Mentions(text, "encrypt") || Mentions(text, "decrypt")) {
    return adapter_code::kEncrypted;
  }
  if (Mentions(text, "gzip") || Mentions(text, "xz data") || Mentions(text, "bzip2 data") ||
      Mentions(text, "zstd data")) {
    return adapter_code::kBroken;  // our layers of compressed input, cut or damaged
  }
  if (Mentions(text, "unsupported") && (Mentions(text, "method") || Mentions(text, "compression"))) {
    return adapter_code::kUnsupportedMethod;
  }
  const bool sum = Mentions(text, "crc") || Mentions(text, "checksum");
  if (sum) return Mentions(text, "header") ? adapter_code::kHeaderCrc : adapter_code::kFileCrc;
  if (Mentions(text, "truncated")) return adapter_code::kBroken;
  if (Mentions(text, "header")) return adapter_code::kHeaderBroken;
  return fallback;
}

std::uint64_t Position(archive* a, const StreamSource* gz) {
  // Behind a StreamSource libarchive sees only decompressed bytes, so the compressed count must
  // come from the source; otherwise filter -1 counts the bytes read from the file.
  return gz != nullptr ? gz->consumed() : static_cast<std::uint64_t>(archive_filter_bytes(a, -1));
}

// Every format the program extracts, whatever the suffix said, so that an archive saved under
// another kind's suffix is still read; RAR only when its own library is called.
void EnableReader(archive* a, Reader reader, bool compressedInput) {
  archive_read_support_format_tar(a);
  if (compressedInput) {
    // The compression is a StreamSource of ours. "raw" takes any bytes at all as one file, so it is there only
    // for the command that also extracts a plain .gz.
    if (reader == Reader::TarGzOrGz) archive_read_support_format_raw(a);
    return;
  }
  archive_read_support_format_zip(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_cab(a);
  if (reader == Reader::Rar) {
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
  }
  if (reader == Reader::SevenZip) archive_read_support_format_7zip(a);
}

la_ssize_t ReadGzip(archive* a, void* source, const void** block) {
  // The callback data must have been registered as a StreamSource pointer, as nothing checks the
  // type behind the void pointer.
  auto* gz = static_cast<StreamSource*>(source);
  const long n = gz->Read(block);
  // Puts the source's message where ErrorOf and CodeForReadError find it.
  if (n < 0) archive_set_error(a, EIO, "%s", gz->message().c_str());
  return n;
}

namespace {

la_ssize_t ReadAt(archive* a, void* data, const void** block) {
  auto* in = static_cast<PositionedInput*>(data);
  for (;;) {
    const ssize_t n = pread(in->fd, in->buffer.data(), in->next, in->offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      archive_set_error(a, errno, "%s", std::strerror(errno));
      return -1;
    }
    in->offset += n;
    // Reads in a row ask for 4, 16, 64 and then 256 KiB, never more than the buffer holds. At the
    // end n is 0, which tells libarchive that the file is over.
    in->next = std::min(PositionedInput::kBlock, in->next * 4);
    *block = in->buffer.data();
    return n;
  }
}

la_int64_t SeekTo(archive*, void* data, la_int64_t offset, int whence) {
  auto* in = static_cast<PositionedInput*>(data);
  const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? in->offset : in->size;
  if (base + offset < 0) return ARCHIVE_FATAL;
  // A seek to where reading already stands keeps the grown block size.
  if (base + offset != in->offset) in->next = PositionedInput::kFirstBlock;
  in->offset = base + offset;
  return in->offset;
}

la_int64_t SkipOver(archive*, void* data, la_int64_t request) {
  auto* in = static_cast<PositionedInput*>(data);
  // Stops at the end of the file: at offset 900 of 1000, a request for 500 skips 100.
  const std::int64_t step = std::max<std::int64_t>(0, std::min<std::int64_t>(request, in->size - in->offset));
  in->offset += step;
  return step;
}

}  // namespace

// The archive keeps a pointer to in, which must outlive it and stay in place.
ArchivePtr OpenPositioned(PositionedInput& in, Reader reader) {
  ArchivePtr a(archive_read_new());
  if (!a) return a;
  EnableReader(a.get(), reader, false);
  archive_read_set_read_callback(a.get(), ReadAt);
  archive_read_set_seek_callback(a.get(), SeekTo);
  archive_read_set_skip_callback(a.get(), SkipOver);
  archive_read_set_callback_data(a.get(), &in);
  if (archive_read_open1(a.get()) != ARCHIVE_OK) a.reset();
  return a;
}

DataSource::End ArchiveData::Read(const Write& write) {
  std::int64_t position = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    last_ = archive_read_data_block(a_, &block, &size, &offset);
    if (last_ == ARCHIVE_EOF) return End::Done;
    // Gaps are allowed, as in sparse files, but going back is not: after 4096 bytes at offset 0, a
    // block at 8192 passes and one at 1000 is Broken. A mere warning from libarchive is Broken
    // too.
    if (last_ != ARCHIVE_OK || offset < position) return End::Broken;
    if (!write(block, size, static_cast<std::int64_t>(offset))) return End::Stopped;
    position = offset + static_cast<std::int64_t>(size);
    // Reported after the write, so a block that was refused does not count as progress.
    if (throttle_ != nullptr) throttle_->Report(Position(a_, gz_));
  }
}

std::uint32_t ArchiveData::Code() const { return CodeForReadError(a_, adapter_code::kBroken); }

}  // namespace navul::adapters::detail
