#pragma once
// What became of an entry, counted into the tally in the words and codes every reading uses, and
// the one policy for a failure: what is taken back, and when the archive is made again on one
// thread so that its result is the serial reading's.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/adapters/disk/destination_tree.h"
#include "platform/posix/adapters/disk/record.h"
#include "platform/posix/adapters/extraction.h"

namespace navul::adapters::detail {

std::string ErrnoText(int error);
// The code of a failed create or write, from its errno.
std::uint32_t CodeForErrno(int error);

void Refuse(Tally& tally, const char* why, const std::string& name);
// An entry that could not be made, from the errno of the call that failed: kept back, refused,
// failed, or (a full or failing disk) the end of the archive; false for that end.
bool CountFailedCall(Tally& tally, int error, const std::string& name);

// A write the disk refused (full, over the quota, read-only, failing), which ends the archive. With
// threads writing, which files it leaves depends on which were written first: the archive is then
// made again on one thread.
bool RefusedWrite(const Tally& tally);

// Takes back everything the record holds (files and links, then the folders it made, each only if
// empty); what the archive seemed to hold then counts for nothing, only its failure is told.
void TakeBack(DestinationTree& tree, Record& record, Tally& tally);
// A cancelled archive: taken back, with its code and line.
void EndCancelled(DestinationTree& tree, Record& record, Tally& tally);
// The folders made on the way to encrypted entries go again, each only if it stayed empty: what is
// left of an archive that needs a password is then nothing.
void RemoveEncryptedSkeleton(DestinationTree& tree, const std::vector<std::string>& made,
                             const std::set<std::string>& encryptedIn);

// Gives the folders of folder entries the times the archive gives them, innermost first, now that
// nothing more is written into them; only folders this extraction made.
void SetFolderTimes(DestinationTree& tree, const Record& record);

}  // namespace navul::adapters::detail
