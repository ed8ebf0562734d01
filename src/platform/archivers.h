#pragma once
// The archiver libraries, loaded by name on first use and kept loaded.

#include <cstdint>
#include <string>

#include "controls.h"
#include "core/archive_kinds.h"

namespace navul {

struct ArchiverResult {
  enum class Status { Called, LibraryMissing, EntryMissing };
  Status status = Status::LibraryMissing;
  // When Called: what the entry returned, an error from 0x8000 on (damaged data, a full disk). A DLL
  // returns this number alone; the Linux adapters tell entries left out by the counts below, not by it.
  std::uint32_t code = 0;
  // What the Linux adapters tell beyond the code, 0 on Windows.
  // Entries not written because a file of that name existed (never overwritten).
  std::uint32_t keptBack = 0;
  // Entries refused as unsafe or unsupported (a name or link leading outside, a device).
  std::uint32_t refused = 0;
  // What went wrong first, in words, where the archivers can tell it (the Linux adapters); for logs
  // and tests, never shown. Empty when nothing went wrong and on Windows.
  std::string reason = {};
};

class Archivers {
 public:
  virtual ~Archivers() = default;
  // Extracts with the kind's library and command entry. command is 8-bit text in the system code page,
  // without its NUL; window is the window the run belongs to, for a library that shows its own.
  virtual ArchiverResult Call(const ArchiveKind& kind, const std::string& command, WindowHandle window) = 0;
  // Loads the kind's library and calls its version query; true when both could be done.
  virtual bool CallVersionQuery(const ArchiveKind& kind) = 0;
  // The run's last archive has been called: what the archivers kept for the run (a password) goes.
  virtual void RunEnded() {}
};

}  // namespace navul
