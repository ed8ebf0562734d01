#pragma once
// Every archive kind the program knows, once. Screening accepts a dropped name by its key, the command
// table builds the command of the key's row, the about window probes every labelled row, the Windows
// front end types the entries by the owner column, and the Linux adapters register a library for
// every library named here. A row counts only on the programs it is admitted on: the Windows program
// hands its archives to the archiver DLLs, which take the first kinds alone; the Linux program reads
// more kinds itself.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace navul {

// What extracts a row's commands on Linux: the set of libarchive readers its command selects (every
// one also reads what the others read, for the content decides), the confined ARJ tool, or nothing.
// TarGz takes a tar compressed with gzip, xz, bzip2 or zstd, or not at all; TarGzOrGz also takes such
// compressed input that holds no tar, as one plain file.
enum class LinuxBackend { None, Lzh, Zip, Cab, TarGz, TarGzOrGz, Rar, SevenZip, ArjTool };

enum class Program { Windows, Linux };
#ifdef _WIN32
inline constexpr Program kThisProgram = Program::Windows;
#else
inline constexpr Program kThisProgram = Program::Linux;
#endif

// On which programs a row is there at all: screened in, commanded, probed and registered.
enum class Admitted { Everywhere, LinuxOnly };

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
  Admitted admitted;
};

constexpr bool AdmittedOn(const ArchiveKind& kind, Program program) {
  return kind.admitted == Admitted::Everywhere || program == Program::Linux;
}

// Rows of one library follow each other; the first holds its about label, and is admitted wherever
// a later row of its library is.
inline constexpr std::array<ArchiveKind, 18> kArchiveKinds{{
    {L"LZH", "unlha32", "Unlha", "UnlhaGetVersion", L"x ", true, L"LZH", LinuxBackend::Lzh, Admitted::Everywhere},
    {L"LHA", "unlha32", "Unlha", "UnlhaGetVersion", L"x ", true, L"", LinuxBackend::Lzh, Admitted::LinuxOnly},
    {L"ZIP", "unzip32", "UnZip", "UnZipGetVersion", L"-xs ", true, L"ZIP", LinuxBackend::Zip, Admitted::Everywhere},
    {L"ARJ", "unarj32j", "Unarj", "UnarjGetVersion", L"x ", true, L"ARJ", LinuxBackend::ArjTool, Admitted::Everywhere},
    {L"ISH", "ish32", "IshEx", "IshGetVersion", L"", false, L"ISH", LinuxBackend::None, Admitted::Everywhere},
    {L"TGZ", "tar32", "Tar", "TarGetVersion", L"-zxvf ", true, L"TAR", LinuxBackend::TarGz, Admitted::Everywhere},
    {L".GZ", "tar32", "Tar", "TarGetVersion", L"-Gzxvf ", true, L"", LinuxBackend::TarGzOrGz, Admitted::Everywhere},
    {L"TAR", "tar32", "Tar", "TarGetVersion", L"-xvf ", true, L"", LinuxBackend::TarGz, Admitted::LinuxOnly},
    {L"TXZ", "tar32", "Tar", "TarGetVersion", L"-Jxvf ", true, L"", LinuxBackend::TarGz, Admitted::LinuxOnly},
    {L".XZ", "tar32", "Tar", "TarGetVersion", L"-GJxvf ", true, L"", LinuxBackend::TarGzOrGz, Admitted::LinuxOnly},
    {L"TBZ", "tar32", "Tar", "TarGetVersion", L"-jxvf ", true, L"", LinuxBackend::TarGz, Admitted::LinuxOnly},
    {L"BZ2", "tar32", "Tar", "TarGetVersion", L"-Gjxvf ", true, L"", LinuxBackend::TarGzOrGz, Admitted::LinuxOnly},
    {L"ZST", "tar32", "Tar", "TarGetVersion", L"--zstd -Gxvf ", true, L"", LinuxBackend::TarGzOrGz,
     Admitted::LinuxOnly},
    {L"CAB", "cab32", "Cab", "CabGetVersion", L"-x ", true, L"CAB", LinuxBackend::Cab, Admitted::Everywhere},
    {L"", "unrar32", "Unrar", "UnrarGetVersion", L"", true, L"RAR", LinuxBackend::Rar, Admitted::Everywhere},
    {L"RAR", "unrar32", "Unrar", "UnrarGetVersion", L"-x ", true, L"", LinuxBackend::Rar, Admitted::LinuxOnly},
    {L".7Z", "un7z32", "Un7z", "Un7zGetVersion", L"x ", true, L"7Z", LinuxBackend::SevenZip, Admitted::LinuxOnly},
    {L"", "ftp32", "Ftp", "FtpGetVersion", L"", true, L"FTP", LinuxBackend::None, Admitted::Everywhere},
}};

// How many rows the about window probes on program.
constexpr std::size_t AboutProbeCount(Program program) {
  return static_cast<std::size_t>(std::count_if(kArchiveKinds.begin(), kArchiveKinds.end(), [&](const ArchiveKind& k) {
    return !k.aboutLabel.empty() && AdmittedOn(k, program);
  }));
}

// The rows the about window probes on program, in its order.
template <Program program>
constexpr std::array<const ArchiveKind*, AboutProbeCount(program)> AboutProbesOf() {
  std::array<const ArchiveKind*, AboutProbeCount(program)> probes{};
  std::size_t next = 0;
  for (const ArchiveKind& kind : kArchiveKinds) {
    if (!kind.aboutLabel.empty() && AdmittedOn(kind, program)) probes[next++] = &kind;
  }
  return probes;
}

inline constexpr std::size_t kAboutProbeCount = AboutProbeCount(kThisProgram);
inline constexpr std::array<const ArchiveKind*, kAboutProbeCount> kAboutProbes = AboutProbesOf<kThisProgram>();

// The last three characters upper-cased (the whole path when shorter).
std::wstring KindKey(const std::wstring& path);

// The row for the path's kind key among those admitted on program, or nullptr.
const ArchiveKind* FindArchiveKind(const std::wstring& path, Program program = kThisProgram);

}  // namespace navul
