#pragma once
// Every archive kind the program knows, once. Screening accepts a dropped name by its key, the command
// table builds the command of the key's row, the about window probes every labelled row, the Windows
// front end types the entries by the owner column, and the Linux adapters register a library for
// every library named here.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace navul {

// What extracts a row's commands on Linux: the set of libarchive readers its command selects (every
// one also reads what the others read, for the content decides), the confined ARJ tool, or nothing.
enum class LinuxBackend { None, Lzh, Zip, Cab, TarGz, TarGzOrGz, Rar, ArjTool };

struct ArchiveKind {
  // The last three characters of a dropped name, upper case; screening and the command table take
  // them in any case. Empty for a library that is only probed: no dropped name reaches it.
  std::wstring_view key;
  std::string_view library;       // without file suffix
  std::string_view entry;         // the command entry
  std::string_view versionQuery;  // what the about window calls to see whether the library is there
  std::wstring_view prefix;       // the command text before the quoted archive
  bool passOwner;                 // false only for the entry without a window argument
  std::wstring_view aboutLabel;   // the about window's line; empty where an earlier row of the library has it
  LinuxBackend linuxBackend;
};

// Rows of one library follow each other; the first holds its about label.
inline constexpr std::array<ArchiveKind, 9> kArchiveKinds{{
    {L"LZH", "unlha32", "Unlha", "UnlhaGetVersion", L"x ", true, L"LZH", LinuxBackend::Lzh},
    {L"ZIP", "unzip32", "UnZip", "UnZipGetVersion", L"-xs ", true, L"ZIP", LinuxBackend::Zip},
    {L"ARJ", "unarj32j", "Unarj", "UnarjGetVersion", L"x ", true, L"ARJ", LinuxBackend::ArjTool},
    {L"ISH", "ish32", "IshEx", "IshGetVersion", L"", false, L"ISH", LinuxBackend::None},
    {L"TGZ", "tar32", "Tar", "TarGetVersion", L"-zxvf ", true, L"TAR", LinuxBackend::TarGz},
    {L".GZ", "tar32", "Tar", "TarGetVersion", L"-Gzxvf ", true, L"", LinuxBackend::TarGzOrGz},
    {L"CAB", "cab32", "Cab", "CabGetVersion", L"-x ", true, L"CAB", LinuxBackend::Cab},
    {L"", "unrar32", "Unrar", "UnrarGetVersion", L"", true, L"RAR", LinuxBackend::Rar},
    {L"", "ftp32", "Ftp", "FtpGetVersion", L"", true, L"FTP", LinuxBackend::None},
}};

// The rows the about window probes, in its order.
inline constexpr std::size_t kAboutProbeCount = static_cast<std::size_t>(std::count_if(
    kArchiveKinds.begin(), kArchiveKinds.end(), [](const ArchiveKind& k) { return !k.aboutLabel.empty(); }));

inline constexpr std::array<const ArchiveKind*, kAboutProbeCount> kAboutProbes = [] {
  std::array<const ArchiveKind*, kAboutProbeCount> probes{};
  std::size_t next = 0;
  for (const ArchiveKind& kind : kArchiveKinds) {
    if (!kind.aboutLabel.empty()) probes[next++] = &kind;
  }
  return probes;
}();

// The last three characters upper-cased (the whole path when shorter).
std::wstring KindKey(const std::wstring& path);

// The row for the path's kind key, or nullptr.
const ArchiveKind* FindArchiveKind(const std::wstring& path);

}  // namespace navul
