// Mutated archives extracted through the adapters with the command texts of the command table.
// The first byte picks the kind (ZIP, tar.gz, LZH, CAB, tar, tar.xz, tar.bz2, tar.zst, 7z, RAR), the rest
// is the archive. After each input
// nothing may exist outside the destination (the whole file system is an overlay, see sandbox.h),
// and the destination may hold only files, folders and links that stay inside, without set-id bits.
// The adapters read in the reading helper; the same reading then runs in this process too (where
// the fuzzer sees its coverage), and both must give the same files and the same result.

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/posix/adapters/extraction.h"
#include "result_invariants.h"
#include "sandbox.h"
#include "support/kinds.h"

namespace {

struct Kind {
  const char* library;
  const char* entry;
  const char* prefix;
  const char* archive;
};

constexpr std::array<Kind, 10> kKinds{{
    {"unzip32", "UnZip", "-xs ", "/navul-fuzz/in/a.zip"},
    {"tar32", "Tar", "-zxvf ", "/navul-fuzz/in/a.tgz"},
    {"unlha32", "Unlha", "x ", "/navul-fuzz/in/a.lzh"},
    {"cab32", "Cab", "-x ", "/navul-fuzz/in/a.cab"},
    {"tar32", "Tar", "-xvf ", "/navul-fuzz/in/a.tar"},
    {"tar32", "Tar", "-GJxvf ", "/navul-fuzz/in/a.tar.xz"},
    {"tar32", "Tar", "-Gjxvf ", "/navul-fuzz/in/a.tar.bz2"},
    {"tar32", "Tar", "--zstd -Gxvf ", "/navul-fuzz/in/a.tar.zst"},
    {"un7z32", "Un7z", "x ", "/navul-fuzz/in/a.7z"},
    {"unrar32", "Unrar", "-x ", "/navul-fuzz/in/a.rar"},
}};

const std::string kDest = "/navul-fuzz/out/dest";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "extraction invariant broken: %s\n", what.c_str());
  std::abort();
}

void CheckDestination() {
  char real[PATH_MAX];
  std::error_code error;
  for (auto it = sandbox::fs::recursive_directory_iterator(kDest, error);
       !error && it != sandbox::fs::recursive_directory_iterator(); it.increment(error)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    const std::string name = it->path().string();
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode))
      Fail("not a file, folder or link: " + name);
    if (info.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) Fail("set-id or sticky bit: " + name);
    if (S_ISLNK(info.st_mode) && ::realpath(name.c_str(), real) != nullptr &&
        (std::string(real) + "/").rfind(kDest + "/", 0) != 0)
      Fail("link leading outside: " + name + " -> " + real);
  }
}

// Every name below the destination with its bytes (files), target (links) or "<dir>".
std::map<std::string, std::string> DestinationTree() {
  std::map<std::string, std::string> tree;
  std::error_code error;
  for (auto it = sandbox::fs::recursive_directory_iterator(kDest, error);
       !error && it != sandbox::fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().string();
    if (it->is_symlink(error)) {
      tree[name] = "-> " + sandbox::fs::read_symlink(it->path(), error).string();
    } else if (it->is_directory(error)) {
      tree[name] = "<dir>";
    } else {
      std::ifstream in(name, std::ios::binary);
      tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

void EmptyDestination() {
  std::error_code error;
  sandbox::fs::remove_all(kDest, error);
  sandbox::fs::create_directories(kDest, error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  sandbox::EnterOrDie(argc, argv, "64m");
  sandbox::fs::create_directories("/navul-fuzz/in");
  sandbox::fs::create_directories(kDest);
  std::ofstream("/navul-fuzz/out/victim.txt") << "victim";
  sandbox::SetBaseline();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The ZIP workers' count the program takes on many processors, in the helper and in process alike:
  // the two readings are held against each other, not against another count.
  constexpr unsigned kWorkers = 8;
  static navul::AdapterArchivers archivers;
  archivers.SetWorkers(kWorkers);
  const Kind& kind = kKinds[data[0] % kKinds.size()];
  {
    std::ofstream out(kind.archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  const std::string command = std::string(kind.prefix) + "\"" + kind.archive + "\" \"" + kDest + "/\"";
  const navul::ArchiveKind row = navul::test::RowOfCommand(kind.library, command);
  const navul::ArchiverResult result = archivers.Call(row, command, nullptr);
  if (result.status != navul::ArchiverResult::Status::Called) Fail("library not called");
  if (const char* broken = fuzz::BrokenResult(result)) Fail(broken);

  for (const std::string& change : sandbox::Changes()) {
    if (change.rfind(kDest + "/", 0) == 0 || change.rfind("/navul-fuzz/in/", 0) == 0) continue;
    Fail("written outside the destination: " + change);
  }
  std::string victim;
  std::getline(std::ifstream("/navul-fuzz/out/victim.txt"), victim);
  if (victim != "victim") Fail("the file beside the destination changed");
  CheckDestination();

  // The reading in this process: what the helper gave, and nothing else.
  const std::map<std::string, std::string> helperTree = DestinationTree();
  EmptyDestination();
  const navul::adapters::Tally tally =
      navul::adapters::ExtractWithLibarchive(kind.archive, kDest + "/", row.linuxBackend, {}, nullptr, kWorkers);
  if (tally.Failure() != result.code || tally.keptBack != result.keptBack || tally.refused != result.refused) {
    Fail("the helper's result differs from the reading in process: " + result.reason);
  }
  if (DestinationTree() != helperTree) Fail("the helper's files differ from the reading in process");

  // Next input starts from an empty destination.
  std::error_code error;
  sandbox::fs::remove(kind.archive, error);
  EmptyDestination();
  return 0;
}
