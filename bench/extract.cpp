// One call of a Linux archiver adapter, exactly as the run makes it: the library, the entry and the
// command text that the command table builds.
// usage: extract LIBRARY ENTRY PREFIX ARCHIVE FOLDER/    prints the result code; exit 0 on success

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/adapters/adapter_archivers.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: extract LIBRARY ENTRY PREFIX ARCHIVE FOLDER/\n");
    return 2;
  }
  const std::string command = std::string(argv[3]) + "\"" + argv[4] + "\" \"" + argv[5] + "\"";
  navul::AdapterArchivers archivers;
  // The Linux program always listens for progress; so does this.
  std::atomic<std::uint64_t> reports{0};
  archivers.SetProgress([&reports](std::uint64_t, std::uint64_t) { ++reports; });
  // The adapters stand in for a library by its name and entry.
  const navul::ArchiveKind kind{L"", argv[1], argv[2], "", L"", true, L"", navul::LinuxBackend::None};
  const navul::ArchiverResult result = archivers.Call(kind, command, nullptr);
  if (result.status != navul::ArchiverResult::Status::Called) {
    std::fprintf(stderr, "extract: %s has no %s\n", argv[1], argv[2]);
    return 1;
  }
  std::printf("0x%04x %llu\n", static_cast<unsigned>(result.code), static_cast<unsigned long long>(reports.load()));
  return result.code == 0 ? 0 : 1;
}
