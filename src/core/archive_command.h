#pragma once
// Which archiver library extracts an archive, and the command text it receives.

#include <array>
#include <string>
#include <string_view>

namespace navul {

struct ArchiveKind {
  std::wstring_view key;      // three characters, upper case
  std::string_view library;   // without file suffix
  std::string_view entry;
  bool passOwner;             // false only for the entry without a window argument
  std::wstring_view prefix;
};

inline constexpr std::array<ArchiveKind, 7> kArchiveCommandTable{{
    {L"LZH", "unlha32", "Unlha", true, L"x "},
    {L"ZIP", "unzip32", "UnZip", true, L"-xs "},
    {L"ARJ", "unarj32j", "Unarj", true, L"x "},
    {L"ISH", "ish32", "IshEx", false, L""},
    {L"TGZ", "tar32", "Tar", true, L"-zxvf "},
    {L".GZ", "tar32", "Tar", true, L"-Gzxvf "},
    {L"CAB", "cab32", "Cab", true, L"-x "},
}};

// The last three characters upper-cased (the whole path when shorter).
std::wstring KindKey(const std::wstring& path);

// The row for the path's kind key, or nullptr.
const ArchiveKind* FindArchiveKind(const std::wstring& path);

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
