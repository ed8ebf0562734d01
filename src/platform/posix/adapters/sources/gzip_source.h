#pragma once
// The gzip decoder of a BlockSource: ISA-L's igzip, member after member. Ours rather than
// libarchive's gzip filter, which never looks at the check sums: the stream is read to its very end,
// even when the tar inside ends earlier, and every member's CRC-32 and length is checked, so that we
// know whether what was written is what the archive holds. igzip inflates about twice as fast as zlib
// here and computes the CRC-32 as it goes, at no cost worth a thread.

#include <memory>

#include "platform/posix/adapters/sources/block_source.h"

namespace navul::adapters {

std::unique_ptr<Decoder> NewGzipDecoder();

}  // namespace navul::adapters
