#pragma once
// The xz decoder of a BlockSource: liblzma's, on several threads where the stream was made in
// blocks (xz -T0, the default of current xz), within a bound of memory.

#include <cstdint>
#include <memory>

#include "platform/posix/adapters/sources/block_source.h"

namespace navul::adapters {

// At most this much memory goes to decoding blocks side by side (and never more than an eighth of
// the machine's memory): liblzma decodes on fewer threads (on one at the least) rather than take
// more. A thread holds about a block's input and output and the dictionary, some 30 MB for the blocks
// of xz -6 -T0: measured with 8 threads on 268 MB of tar, 48 MB gives 1.1 times the speed of one
// thread, 128 MB 2.8 times, 192 MB 3.8 times; on 257 MB of base64 text in 11 blocks 192 MB gave
// 2.8 times bsdtar's speed and 320 MB 4.9 times.
inline constexpr std::uint64_t kXzThreadsMemory = 320ull << 20;
// A stream that needs more than this even on one thread is refused: what an xz -9 file needs is
// far below it, what a hostile header asks for may not be.
inline constexpr std::uint64_t kXzMemoryLimit = 1ull << 30;

// threads: how many threads may decode (0 or 1: the calling one).
std::unique_ptr<Decoder> NewXzDecoder(unsigned threads);

}  // namespace navul::adapters
