// One call of a Linux archiver adapter, exactly as the run makes it: the library, the entry and the
// command text that the command table builds.
// usage: extract [--in-process | --in-child] LIBRARY ENTRY PREFIX ARCHIVE FOLDER/ [WORKERS]
//   prints the result code, the progress reports, the call's time (ms) and, in the helper, the time its start took
//   (ms); exit 0 on success. The helper is started first and waited for, as the program starts it while its window
//   shows, and the call is timed from then on.
// WORKERS: the threads for a ZIP archive's files (0: the calling thread alone); the program's choice when absent.
// --in-process: the same extraction in this process, without the reading helper, to measure what the helper costs.
// --in-child: the same as --in-process, in a child forked for it while this process waits, as a reading is: what
//   doing the same work in a process of its own costs, without anything of the helper.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/adapters/adapter_archivers.h"
#include "support/kinds.h"
#include "platform/posix/adapters/extraction.h"

int main(int argc, char** argv) {
  const bool inChild = argc > 1 && std::string_view(argv[1]) == "--in-child";
  const bool inProcess = inChild || (argc > 1 && std::string_view(argv[1]) == "--in-process");
  if (inProcess) {
    --argc;
    ++argv;
  }
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: extract [--in-process | --in-child] LIBRARY ENTRY PREFIX ARCHIVE FOLDER/ [WORKERS]\n");
    return 2;
  }
  navul::ReadTimeZoneOnce();  // as the program does
  const std::string command = std::string(argv[3]) + "\"" + argv[4] + "\" \"" + argv[5] + "\"";
  const unsigned workers =
      argc == 7 ? static_cast<unsigned>(std::strtoul(argv[6], nullptr, 10)) : navul::adapters::kAutoWorkers;
  navul::AdapterArchivers archivers;
  archivers.SetWorkers(workers);
  // The Linux program always listens for progress; so does this.
  std::atomic<std::uint64_t> reports{0};
  const auto count = [&reports](std::uint64_t, std::uint64_t) { ++reports; };
  archivers.SetProgress(count);
  // The adapters stand in for a library by its name and entry.
  navul::ArchiveKind kind = navul::test::RowOfCommand(argv[1], command);
  kind.entry = argv[2];
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  };
  Clock::time_point start = Clock::now();
  if (inChild) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
      std::perror("extract: fork");
      return 1;
    }
    if (child > 0) {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      std::printf("%.3f\n", ms(start));
      return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
  }
  if (inProcess) {
    const navul::adapters::Tally tally =
        navul::adapters::ExtractWithLibarchive(argv[4], argv[5], kind.linuxBackend, count, nullptr, workers);
    const double took = ms(start);
    std::printf("0x%04x %llu ", static_cast<unsigned>(tally.Code()), static_cast<unsigned long long>(reports.load()));
    if (!inChild) std::printf("%.3f\n", took);
    const int code = tally.Code() == 0 ? 0 : 1;
    if (inChild) {
      std::fflush(stdout);
      _exit(code);
    }
    return code;
  }
  archivers.PrepareReading();
  if (!archivers.AwaitReading()) {
    std::fprintf(stderr, "extract: no reading helper\n");
    return 1;
  }
  const double ready = ms(start);
  start = Clock::now();
  const navul::ArchiverResult result = archivers.Call(kind, command, nullptr);
  const double took = ms(start);
  if (result.status != navul::ArchiverResult::Status::Called) {
    std::fprintf(stderr, "extract: %s has no %s\n", argv[1], argv[2]);
    return 1;
  }
  std::printf("0x%04x %llu %.3f %.3f\n", static_cast<unsigned>(result.code),
              static_cast<unsigned long long>(reports.load()), took, ready);
  return result.code == 0 && result.refused == 0 && result.keptBack == 0 ? 0 : 1;
}
