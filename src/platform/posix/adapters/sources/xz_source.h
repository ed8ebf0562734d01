#pragma once
// The xz decoder of a BlockSource: liblzma's, on several threads where the stream was made in
// blocks (xz -T0, the default of current xz), within a bound of memory.

#include <cstdint>
#include <memory>

#include "platform/posix/adapters/sources/block_source.h"

namespace navul::adapters {

// At most this much memory goes to decoding blocks side by side: liblzma decodes on fewer threads
// (on one at the least) rather than take more. A thread holds about a block's input and output and
// the dictionary, some 30 MB for the blocks of xz -6 -T0: measured, 48 MB gives 1.1 times the speed
// of one thread, 128 MB 2.8 times, 192 MB 3.8 times (8 threads, 268 MB of tar).
inline constexpr std::uint64_t kXzThreadsMemory = 192ull << 20;
// A stream that needs more than this even on one thread is refused: what an xz -9 file needs is
// far below it, what a hostile header asks for may not be.
inline constexpr std::uint64_t kXzMemoryLimit = 1ull << 30;

// threads: how many threads may decode (0 or 1: the calling one).
std::unique_ptr<Decoder> NewXzDecoder(unsigned threads);

}  // namespace navul::adapters
