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

enum class ZipWorkersEnd {
  Done,
  // Nothing made: any other archive, one whose entries depend on each other's order (hard links),
  // or one with a file the workers cannot read raw when the memory allows them no readers of their
  // own. The serial reading takes it.
  NotForWorkers,
  // Nothing made: a write the disk refused stopped it (RefusedWrite), and the archive is to be made
  // again on one thread alone.
  RedoOnOneThread,
};

// Extracts a ZIP archive (input, of total bytes) with its files written by workers threads, into
// tally and record as the serial reading would.
ZipWorkersEnd ExtractZipInParallel(int input, const std::string& archivePath, Reader reader, unsigned workers,
                                   DestinationTree& tree, Tally& tally, Throttle& throttle, Record& record,
                                   std::uint64_t total);

}  // namespace navul::adapters::detail
