#pragma once
// Progress reports of one extraction, thinned: often enough for a bar, rarely enough to cost nothing.

#include <cstdint>

#include "platform/posix/adapters/extraction.h"

namespace navul::adapters::detail {

inline constexpr std::uint64_t kProgressStep = 64 * 1024;
inline constexpr std::uint32_t kProgressEntries = 64;

class Throttle {
 public:
  Throttle(const ProgressSink& sink, std::uint64_t total) : sink_(sink), total_(total) {}
  void Report(std::uint64_t done, bool force = false) {
    if (!sink_) return;
    // A second reading of an LZH archive starts from its beginning again; the bar never goes back.
    if (done < last_) done = last_;
    ++calls_;
    if (force || done >= last_ + kProgressStep || calls_ >= kProgressEntries) {
      sink_(done, total_);
      last_ = done;
      calls_ = 0;
    }
  }

 private:
  const ProgressSink& sink_;
  std::uint64_t total_;
  std::uint64_t last_ = 0;
  std::uint32_t calls_ = 0;
};

}  // namespace navul::adapters::detail
