#pragma once
// Which archiver library extracts an archive, and the command text it receives.

#include <optional>
#include <string>
#include <string_view>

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

// The folder of a command text that BuildArchiverCommand made, as it stands there: also in the bytes
// of a code page, none of which has the byte of '"' inside a character. Nothing for any other text.
std::optional<std::string_view> FolderOfCommand(std::string_view command);

// A library's result, read as unsigned 32 bits, is an error from 0x8000 on.
constexpr bool IsArchiverError(unsigned long result) { return (result & 0xFFFFFFFFul) >= 0x8000ul; }

}  // namespace navul
