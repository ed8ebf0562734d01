#pragma once
// The bzip2 and zstd decoders of a BlockSource: libbz2's and libzstd's, each on one thread (neither
// library decodes one stream on more).

#include <memory>

#include "platform/posix/adapters/sources/block_source.h"

namespace navul::adapters {

std::unique_ptr<Decoder> NewBzip2Decoder();
std::unique_ptr<Decoder> NewZstdDecoder();

}  // namespace navul::adapters
