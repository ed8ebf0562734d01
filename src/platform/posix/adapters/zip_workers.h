#pragma once
// A ZIP's files written by worker threads, with the same files, counts, code and first problem as
// the serial reading.

#include <cstdint>
#include <string>

#include "platform/posix/adapters/disk/destination_tree.h"
#include "platform/posix/adapters/disk/record.h"
#include "platform/posix/adapters/extraction.h"
#include "platform/posix/adapters/progress.h"

namespace navul::adapters::detail {

// Extracts a ZIP archive (input, of total bytes) with its files written by workers threads, into
// tally and record as the serial reading would; false, with nothing made, for any other archive, for
// one whose entries depend on each other's order (hard links), for one a full disk stopped, and for
// one with a file the workers cannot read raw when the memory allows them no readers of their own:
// the serial reading then takes it.
bool ExtractZipInParallel(int input, const std::string& archivePath, Reader reader, unsigned workers,
                          DestinationTree& tree, Tally& tally, Throttle& throttle, Record& record, std::uint64_t total);

}  // namespace navul::adapters::detail
