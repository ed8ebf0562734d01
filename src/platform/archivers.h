#pragma once
// The archiver libraries, loaded by name on first use and kept loaded.

#include <cstdint>
#include <string>
#include <string_view>

#include "controls.h"

namespace navul {

struct ArchiverResult {
  enum class Status { Called, LibraryMissing, EntryMissing };
  Status status = Status::LibraryMissing;
  std::uint32_t code = 0;  // the entry's result, when Called
  // What the Linux adapters tell beyond the code; a real DLL returns one number, so 0 on Windows.
  // Entries not written because a file of that name existed (never overwritten).
  std::uint32_t keptBack = 0;
  // Entries refused as unsafe or unsupported (a name or link leading outside, a device).
  std::uint32_t refused = 0;
  // With a count above: the code of a failure besides those entries (damaged data, a full disk),
  // 0 when there is none. Without a count the code itself is the failure.
  std::uint32_t failure = 0;
};

class Archivers {
 public:
  virtual ~Archivers() = default;
  // Calls entry(owner, command, output, outputSize), or entry(command, output, outputSize) when
  // passOwner is false. command is 8-bit text in the system code page, without its NUL.
  virtual ArchiverResult Call(std::string_view library, std::string_view entry, bool passOwner,
                              WindowHandle owner, const std::string& command, char* output,
                              std::uint32_t outputSize) = 0;
  // Loads the library and calls its version query; true when both could be done.
  virtual bool CallVersionQuery(std::string_view library, std::string_view entry) = 0;
};

}  // namespace navul
