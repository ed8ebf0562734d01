#pragma once
// Which archiver library extracts an archive, and the command text it receives.

#include <string>

#include "archive_kinds.h"

namespace navul {

// A double-quote would let a path change the command; a NUL would cut the command short.
bool HoldsUnusableCharacter(const std::wstring& path);

struct ArchiverCommand {
  enum class Status { Ready, UnknownKind, UnusableCharacter };
  Status status = Status::UnknownKind;
  const ArchiveKind* kind = nullptr;  // set unless UnknownKind
  std::wstring text;                  // set when Ready
};

// prefix + "archive" + blank + "folder". A path holding an unusable character is refused.
ArchiverCommand BuildArchiverCommand(const std::wstring& archive, const std::wstring& folder);

// A library's result, read as unsigned 32 bits, is an error from 0x8000 on.
constexpr bool IsArchiverError(unsigned long result) { return (result & 0xFFFFFFFFul) >= 0x8000ul; }

}  // namespace navul
