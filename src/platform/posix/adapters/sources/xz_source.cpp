#include "platform/posix/adapters/sources/xz_source.h"

#include <lzma.h>

#include <string>

namespace navul::adapters {

namespace {

class XzDecoder final : public Decoder {
 public:
  explicit XzDecoder(unsigned threads) {
    lzma_mt mt{};
    // Concatenated: as xz itself, a file may hold several streams one after the other.
    mt.flags = LZMA_CONCATENATED;
    mt.threads = threads < 1 ? 1 : threads;
    mt.timeout = 0;
    const std::uint64_t eighth = lzma_physmem() / 8;
    mt.memlimit_threading = eighth > 0 && eighth < kXzThreadsMemory ? eighth : kXzThreadsMemory;
    mt.memlimit_stop = kXzMemoryLimit;
    ready_ = lzma_stream_decoder_mt(&z_, &mt);
  }
  ~XzDecoder() override { lzma_end(&z_); }
  XzDecoder(const XzDecoder&) = delete;
  XzDecoder& operator=(const XzDecoder&) = delete;

  Step Run(const std::uint8_t*& in, std::size_t& inLeft, bool inputEnd, std::uint8_t*& out,
           std::size_t& outLeft) override {
    if (ready_ != LZMA_OK) return Failed(ready_);
    z_.next_in = in;
    z_.avail_in = inLeft;
    z_.next_out = out;
    z_.avail_out = outLeft;
    const lzma_ret r = lzma_code(&z_, inputEnd ? LZMA_FINISH : LZMA_RUN);
    const bool moved = z_.avail_in != inLeft || z_.avail_out != outLeft;
    in = z_.next_in;
    inLeft = z_.avail_in;
    out = z_.next_out;
    outLeft = z_.avail_out;
    switch (r) {
      case LZMA_OK:
        // All the input is in and nothing more came of it: the stream is cut short.
        if (!moved && inputEnd) return Failed(LZMA_BUF_ERROR);
        return Step::Going;
      case LZMA_STREAM_END:
        return Step::End;
      default:
        return Failed(r);
    }
  }

  std::string what() const override { return what_; }
  const char* format() const override { return "xz"; }

 private:
  Step Failed(lzma_ret r) {
    switch (r) {
      case LZMA_BUF_ERROR:
        what_ = "the stream ends early";
        return Step::Truncated;
      case LZMA_MEM_ERROR:
      case LZMA_MEMLIMIT_ERROR:
        what_ = "more memory than allowed";
        return Step::NoMemory;
      case LZMA_DATA_ERROR:
        // xz finds damage by its check of each block above all: in liblzma's words both are this one.
        what_ = "the data does not match its check";
        return Step::CheckFailed;
      case LZMA_FORMAT_ERROR:
        what_ = "not an xz stream";
        return Step::Corrupt;
      case LZMA_OPTIONS_ERROR:
        what_ = "unsupported options";
        return Step::Corrupt;
      default:
        what_ = "error " + std::to_string(static_cast<int>(r));
        return Step::Corrupt;
    }
  }

  lzma_stream z_ = LZMA_STREAM_INIT;
  lzma_ret ready_ = LZMA_OK;
  std::string what_;
};

}  // namespace

std::unique_ptr<Decoder> NewXzDecoder(unsigned threads) { return std::make_unique<XzDecoder>(threads); }

}  // namespace navul::adapters
