// One call of a Linux archiver adapter, exactly as the run makes it: the library, the entry and the
// command text that the command table builds.
// usage: extract LIBRARY ENTRY PREFIX ARCHIVE FOLDER/ [WORKERS]    prints the result code; exit 0 on success
// WORKERS: the threads for a ZIP archive's files (0: the calling thread alone); the program's choice when absent.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/adapters/adapter_archivers.h"

namespace {

// The table's row of library whose prefix starts command (the longest), else its first row: how the
// program would have built that command.
navul::ArchiveKind RowOfCommand(std::string_view library, std::string_view command) {
  const navul::ArchiveKind* best = nullptr;
  bool bestStarts = false;
  for (const navul::ArchiveKind& kind : navul::kArchiveKinds) {
    if (kind.library != library) continue;
    const bool starts = command.size() >= kind.prefix.size() &&
                        std::equal(kind.prefix.begin(), kind.prefix.end(), command.begin(),
                                   [](wchar_t p, char c) { return p == static_cast<unsigned char>(c); });
    if (best == nullptr || (starts && (!bestStarts || kind.prefix.size() > best->prefix.size()))) {
      best = &kind;
      bestStarts = starts;
    }
  }
  if (best != nullptr) return *best;
  return navul::ArchiveKind{L"", library, "", "", L"", true, L"", navul::LinuxBackend::None, navul::Admitted::Everywhere};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: extract LIBRARY ENTRY PREFIX ARCHIVE FOLDER/ [WORKERS]\n");
    return 2;
  }
  navul::ReadTimeZoneOnce();  // as the program does
  const std::string command = std::string(argv[3]) + "\"" + argv[4] + "\" \"" + argv[5] + "\"";
  navul::AdapterArchivers archivers;
  if (argc == 7) archivers.SetWorkers(static_cast<unsigned>(std::strtoul(argv[6], nullptr, 10)));
  // The Linux program always listens for progress; so does this.
  std::atomic<std::uint64_t> reports{0};
  archivers.SetProgress([&reports](std::uint64_t, std::uint64_t) { ++reports; });
  // The adapters stand in for a library by its name and entry.
  navul::ArchiveKind kind = RowOfCommand(argv[1], command);
  kind.entry = argv[2];
  const navul::ArchiverResult result = archivers.Call(kind, command, nullptr);
  if (result.status != navul::ArchiverResult::Status::Called) {
    std::fprintf(stderr, "extract: %s has no %s\n", argv[1], argv[2]);
    return 1;
  }
  std::printf("0x%04x %llu\n", static_cast<unsigned>(result.code), static_cast<unsigned long long>(reports.load()));
  return result.code == 0 && result.refused == 0 && result.keptBack == 0 ? 0 : 1;
}
