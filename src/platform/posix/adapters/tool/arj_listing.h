#pragma once
// What an ARJ archive holds, read two independent ways before any tool extracts it: its headers,
// walked here byte by byte, and the listing the installed tool prints. Both must agree that every
// name stays inside, or the archive is refused whole.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace navul::adapters {

struct ArjEntry {
  std::string name;        // the name bytes as stored
  std::uint8_t host = 0;   // 2 is UNIX: mode and time are Unix values
  std::uint8_t flags = 0;  // 0x01: encrypted
  std::uint8_t type = 0;   // 0 binary, 1 text, 3 folder; others are no files
  std::uint32_t time = 0;  // Unix seconds (UNIX host) or an MS-DOS date and time
  std::uint32_t compressed = 0;
  std::uint32_t original = 0;
  std::uint16_t mode = 0;

  bool Encrypted() const { return (flags & 0x01) != 0; }
  bool IsFolder() const { return type == 3; }
  bool IsFile() const { return type == 0 || type == 1; }
  // The modification time as Unix seconds; MS-DOS times are local times.
  long long UnixTime() const;
};

struct ArjHeaders {
  enum class State { Ok, NotArj, Broken, CutShort } state = State::NotArj;
  std::vector<ArjEntry> entries;  // files and folders, in archive order
  std::string problem;
};

// Walks the headers of the archive open on fd: the main header, then each file's header and data,
// every header's CRC checked, up to the end marker.
ArjHeaders ReadArjHeaders(int fd);

// Why an entry name may not be extracted (absolute, a ".." part, a backslash, a drive, a control
// character, empty), or nullptr when it is safe.
const char* UnsafeArchiveName(const std::string& name);

// The names of `arj v` output, or nothing when the text is not exactly that listing (the entry
// count of its last line included).
std::optional<std::vector<std::string>> ParseArjListing(const std::string& text);

// The names of `7z l -slt` output (one "Path = " line per entry), or nothing when it is not that.
std::optional<std::vector<std::string>> Parse7zListing(const std::string& text);

}  // namespace navul::adapters
