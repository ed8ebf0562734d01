/*
 * Decodes bzip2 and zstd one step per Run, which BlockSource repeats until its block is full or a
 * step other than Going comes back. Each decoder keeps its library's state between calls and moves
 * the caller's pointers by what the library took and gave. Streams or frames that follow each
 * other are decoded as one output. Input that runs out inside one is Truncated, but only once the
 * library has no more output to give.
 */
#include "platform/posix/adapters/sources/bzip2_source.h"

#include <bzlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <string>

namespace navul::adapters {

namespace {

class Bzip2Decoder final : public Decoder {
 public:
  // No messages, and the faster decoding that takes more memory. The zeroed z_ makes libbz2 use
  // its default allocator.
  Bzip2Decoder() { ready_ = BZ2_bzDecompressInit(&z_, 0, 0) == BZ_OK; }
  ~Bzip2Decoder() override {
    // A failed start leaves nothing to free, also when the restart in Run failed after the old
    // state was released.
    if (ready_) BZ2_bzDecompressEnd(&z_);
  }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  Step Run(const std::uint8_t*& in, std::size_t& inLeft, bool inputEnd, std::uint8_t*& out,
           std::size_t& outLeft) override {
    if (!ready_) {
      what_ = "cannot start the decoder";
      return Step::NoMemory;
    }
    if (streamEnd_) {
      // Another stream follows (parallel bzip2 tools write one file of several), or padding that
      // bzip2 itself would ignore.
      if (inLeft == 0) return inputEnd ? Step::End : Step::Going;
      // Only the first byte is judged: zero padding ends the data quietly, while a "B" that begins
      // no stream is reported as Corrupt by the next decoding.
      if (in[0] != 'B') return Step::End;
      // libbz2 cannot go on after a stream's end; its state has to be freed and made anew for the
      // next stream.
      BZ2_bzDecompressEnd(&z_);
      ready_ = BZ2_bzDecompressInit(&z_, 0, 0) == BZ_OK;
      streamEnd_ = false;
      // Goes one call deep: with ready_ false it returns NoMemory at once.
      if (!ready_) return Run(in, inLeft, inputEnd, out, outLeft);
    }
    // libbz2 counts in unsigned int, so a larger buffer is handed over in parts of at most 1 GiB.
    const unsigned inChunk = inLeft > kChunk ? kChunk : static_cast<unsigned>(inLeft);
    const unsigned outChunk = outLeft > kChunk ? kChunk : static_cast<unsigned>(outLeft);
    z_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    z_.avail_in = inChunk;
    z_.next_out = reinterpret_cast<char*>(out);
    z_.avail_out = outChunk;
    const int r = BZ2_bzDecompress(&z_);
    const bool moved = z_.avail_in != inChunk || z_.avail_out != outChunk;
    in += inChunk - z_.avail_in;
    // With 1000 bytes offered and 200 left over, both the pointer and the count move by 800.
    inLeft -= inChunk - z_.avail_in;
    out += outChunk - z_.avail_out;
    outLeft -= outChunk - z_.avail_out;
    switch (r) {
      case BZ_OK:
        // Taking the last input is not yet the end, as libbz2 may still hold output. Only a call
        // that neither takes nor gives anything shows that the stream is cut short.
        if (!moved && inputEnd && inLeft == 0) {
          what_ = "the stream ends early";
          return Step::Truncated;
        }
        return Step::Going;
      case BZ_STREAM_END:
        streamEnd_ = true;
        // With input left or still to come, the next Run decides whether another stream follows.
        return inLeft == 0 && inputEnd ? Step::End : Step::Going;
      case BZ_DATA_ERROR:
        // bzip2 finds damage by the check of each block and of the stream.
        what_ = "the data does not match its check";
        return Step::CheckFailed;
      case BZ_DATA_ERROR_MAGIC:
        what_ = "not a bzip2 stream";
        return Step::Corrupt;
      case BZ_MEM_ERROR:
        what_ = "out of memory";
        return Step::NoMemory;
      default:
        what_ = "error " + std::to_string(r);
        return Step::Corrupt;
    }
  }

  std::string what() const override { return what_; }
  const char* format() const override { return "bzip2"; }

 private:
  static constexpr std::size_t kChunk = 1u << 30;
  bz_stream z_{};
  bool ready_ = false;
  bool streamEnd_ = false;
  std::string what_;
};

class ZstdDecoder final : public Decoder {
 public:
  ZstdDecoder() : z_(ZSTD_createDStream()) {
    // zstd's own default bound of a frame's window (128 MB); a frame asking for more is refused.
    if (z_ != nullptr) ZSTD_DCtx_setParameter(z_, ZSTD_d_windowLogMax, 27);
  }
  ~ZstdDecoder() override { ZSTD_freeDStream(z_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  Step Run(const std::uint8_t*& in, std::size_t& inLeft, bool inputEnd, std::uint8_t*& out,
           std::size_t& outLeft) override {
    if (z_ == nullptr) {
      what_ = "cannot start the decoder";
      return Step::NoMemory;
    }
    if (inLeft == 0 && inputEnd) {
      // The input ended exactly between two frames.
      if (frameDone_) return Step::End;
      // Output the decoder still holds comes first; then the frame is found cut short.
      ZSTD_inBuffer none{nullptr, 0, 0};
      ZSTD_outBuffer o{out, outLeft, 0};
      const std::size_t r = ZSTD_decompressStream(z_, &o, &none);
      out += o.pos;
      outLeft -= o.pos;
      if (ZSTD_isError(r)) return Failed(r);
      // 0 means that the frame is complete and all its output is out; the next Run then gives End.
      if (r == 0) {
        frameDone_ = true;
        return Step::Going;
      }
      // More may be waiting than fitted into out, so the frame is called cut short only after a
      // call that gives nothing.
      if (o.pos > 0) return Step::Going;
      what_ = "the stream ends early";
      return Step::Truncated;
    }
    ZSTD_inBuffer i{in, inLeft, 0};
    ZSTD_outBuffer o{out, outLeft, 0};
    const std::size_t r = ZSTD_decompressStream(z_, &o, &i);
    in += i.pos;
    inLeft -= i.pos;
    out += o.pos;
    outLeft -= o.pos;
    if (ZSTD_isError(r)) return Failed(r);
    // 0: a frame ended here; the next bytes, if any, begin another.
    frameDone_ = r == 0;
    return Step::Going;
  }

  std::string what() const override { return what_; }
  const char* format() const override { return "zstd"; }

 private:
  // A window above the limit counts as NoMemory: a frame asking for 2^28 bytes is refused under
  // the bound of 2^27, and message() then speaks of too much memory.
  Step Failed(std::size_t r) {
    what_ = ZSTD_getErrorName(r);
    switch (ZSTD_getErrorCode(r)) {
      case ZSTD_error_checksum_wrong:
        return Step::CheckFailed;
      case ZSTD_error_memory_allocation:
      case ZSTD_error_frameParameter_windowTooLarge:
        return Step::NoMemory;
      default:
        return Step::Corrupt;
    }
  }

  ZSTD_DStream* z_;
  bool frameDone_ = false;
  std::string what_;
};

}  // namespace

std::unique_ptr<Decoder> NewBzip2Decoder() { return std::make_unique<Bzip2Decoder>(); }
std::unique_ptr<Decoder> NewZstdDecoder() { return std::make_unique<ZstdDecoder>(); }

}  // namespace navul::adapters
