// ARJ archives as the ARJ adapter reads them before any tool runs, and tool listings as it parses
// them: the header walk never reads past the file and stops at the first bad header; a listing
// never yields a name with a line break in it; a name judged safe splits into parts that only go
// downwards.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/adapters/tool/arj_listing.h"
#include "platform/posix/adapters/rules/entry_names.h"

namespace {

namespace a = navul::adapters;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "ARJ invariant broken: %s\n", what);
  std::abort();
}

void CheckName(const std::string& name) {
  if (a::UnsafeArchiveName(name) != nullptr) return;
  std::vector<std::string> parts;
  if (!a::SplitSafeName(name, parts)) Fail("a name judged safe does not split safely");
  for (const std::string& part : parts) {
    if (part == "..") Fail("a safe name climbs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  static const int fd = memfd_create("arj", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const a::ArjHeaders headers = a::ReadArjHeaders(fd);
  std::uint64_t data_bytes = 0;
  for (const a::ArjEntry& entry : headers.entries) {
    if (entry.name.find('\0') != std::string::npos) Fail("a NUL in a name");
    data_bytes += entry.compressed;
    CheckName(entry.name);
  }
  if (headers.state == a::ArjHeaders::State::Ok && data_bytes > size) Fail("more data than the file holds");
  for (const auto& names : {a::ParseArjListing(bytes), a::Parse7zListing(bytes)}) {
    if (!names) continue;
    for (const std::string& name : *names) {
      if (name.find('\n') != std::string::npos) Fail("a line break in a listed name");
      CheckName(name);
    }
  }
  return 0;
}
