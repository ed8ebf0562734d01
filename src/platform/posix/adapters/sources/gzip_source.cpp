#include "platform/posix/adapters/sources/gzip_source.h"

#include <isa-l/igzip_lib.h>

#include <string>

namespace navul::adapters {

namespace {

// In zlib's words, which the lines of a damaged archive have always used.
const char* InflateMessage(int error) {
  switch (error) {
    case ISAL_INVALID_BLOCK:
      return "invalid block type";
    case ISAL_INVALID_SYMBOL:
      return "invalid code";
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance too far back";
    case ISAL_INVALID_WRAPPER:
      return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD:
      return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM:
      return "incorrect data check";
    default:
      return "invalid data";
  }
}

class GzipDecoder final : public Decoder {
 public:
  GzipDecoder() : z_(std::make_unique<inflate_state>()) { Restart(); }

  Step Run(const std::uint8_t*& in, std::size_t& inLeft, bool inputEnd, std::uint8_t*& out,
           std::size_t& outLeft) override {
    if (memberEnd_) {
      if (inLeft == 0) return inputEnd ? Step::End : Step::Going;
      // Another member follows, or padding that gzip itself would skip.
      if (in[0] != 0x1F) return Step::End;
      Restart();
    }
    z_->next_in = const_cast<std::uint8_t*>(in);
    z_->avail_in = static_cast<std::uint32_t>(inLeft);
    z_->next_out = out;
    z_->avail_out = static_cast<std::uint32_t>(outLeft);
    const std::size_t before = outLeft;
    const int r = isal_inflate(z_.get());
    in = z_->next_in;
    inLeft = z_->avail_in;
    out = z_->next_out;
    outLeft = z_->avail_out;
    if (r != ISAL_DECOMP_OK && r != ISAL_END_INPUT && r != ISAL_OUT_OVERFLOW) {
      what_ = InflateMessage(r);
      return Step::Corrupt;
    }
    if (z_->block_state == ISAL_BLOCK_FINISH) {
      memberEnd_ = true;
    } else if (inLeft == 0 && inputEnd && outLeft == before) {
      // All the input is in and nothing more came of it: the member is cut short.
      return Step::Truncated;
    }
    return Step::Going;
  }
  std::string what() const override { return what_; }
  const char* format() const override { return "gzip"; }

 private:
  // The next member, from the input that follows the last one.
  void Restart() {
    isal_inflate_init(z_.get());
    // The gzip wrapper: igzip reads each member's header and checks its trailer's CRC-32 and length.
    z_->crc_flag = ISAL_GZIP;
    memberEnd_ = false;
  }

  std::unique_ptr<inflate_state> z_;  // big: on the heap
  bool memberEnd_ = false;
  std::string what_;
};

}  // namespace

std::unique_ptr<Decoder> NewGzipDecoder() { return std::make_unique<GzipDecoder>(); }

}  // namespace navul::adapters
