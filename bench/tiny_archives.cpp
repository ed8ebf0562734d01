// What the reading helper costs an archive of nearly nothing: COUNT tiny ZIP archives, each extracted
// through the adapters (a helper started for each) and, by turns, in this process without the
// helper, into folders of their own.
//
// usage: tiny_archives FOLDER COUNT ROUNDS
// FOLDER holds the archives tiny-N.zip (N from 0); prints one line of JSON: the median over the rounds
// of the time per archive, in the helper and in process (ms).

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/posix/adapters/extraction.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

navul::ArchiveKind ZipRow() {
  for (const navul::ArchiveKind& kind : navul::kArchiveKinds) {
    if (kind.library == "unzip32") return kind;
  }
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tiny_archives FOLDER COUNT ROUNDS\n");
    return 2;
  }
  navul::ReadTimeZoneOnce();
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  const int rounds = std::atoi(argv[3]);
  const navul::ArchiveKind kind = ZipRow();
  const std::string prefix(kind.prefix.begin(), kind.prefix.end());
  navul::AdapterArchivers archivers;
  archivers.SetProgress([](std::uint64_t, std::uint64_t) {});
  std::vector<double> helper, inProcess;
  for (int round = 0; round <= rounds; ++round) {
    for (const bool inHelper : {round % 2 == 0, round % 2 != 0}) {
      const std::string out = folder + "/out";
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < count; ++i) {
        const std::string archive = folder + "/tiny-" + std::to_string(i) + ".zip";
        const std::string dest = out + "/" + std::to_string(i) + "/";
        mkdir(dest.c_str(), 0755);
        std::uint32_t code = 0;
        if (inHelper) {
          const std::string command = prefix + "\"" + archive + "\" \"" + dest + "\"";
          code = archivers.Call(kind, command, nullptr).code;
        } else {
          code = navul::adapters::ExtractWithLibarchive(
                     archive, dest, kind.linuxBackend, [](std::uint64_t, std::uint64_t) {}, nullptr,
                     navul::adapters::kAutoWorkers)
                     .Code();
        }
        if (code != 0) {
          std::fprintf(stderr, "tiny_archives: %s gave 0x%04x\n", archive.c_str(), static_cast<unsigned>(code));
          return 1;
        }
      }
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      // The first round warms the caches.
      if (round > 0) (inHelper ? helper : inProcess).push_back(ms / count);
    }
  }
  std::filesystem::remove_all(folder + "/out");
  std::printf("{\"helper_ms\": %.4f, \"in_process_ms\": %.4f}\n", Median(helper), Median(inProcess));
  return 0;
}
