/*
 * Works out how many processors this process may really use and, from that, how many workers an
 * extraction gets. The count is the smaller of the scheduler's affinity mask and the tightest
 * cgroup CPU quota, both read afresh on each call. Whatever cannot be read or parsed counts as no
 * limit, so the result falls back towards the online processors and is at least 1.
 */
#include "platform/posix/adapters/threads/usable_cpus.h"

#include "platform/posix/adapters/extraction.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace navul::adapters {

namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string();
}

// Takes one number off the front of text, so that calls in a row read successive fields. On
// failure only the leading blanks are gone: a word such as "max" stays and fails the next call
// too.
std::optional<long long> Number(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{}) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

unsigned AffinityCpus() {
  // A mask big enough for any machine this runs on; CPU_COUNT_S counts what is set.
  for (std::size_t cpus = 1024; cpus <= 65536; cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    // The kernel refuses a mask smaller than its own, so a failure here means trying again with
    // one four times as large.
    if (sched_getaffinity(0, size, set) == 0) {
      const int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      return count > 0 ? static_cast<unsigned>(count) : 1u;
    }
    CPU_FREE(set);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

// The lowest quota on the way from this process's cgroup up to the root, v2 and v1 alike.
std::optional<unsigned> QuotaCpus() {
  std::optional<unsigned> lowest;
  const auto take = [&](std::optional<unsigned> cpus) {
    if (cpus && (!lowest || *cpus < *lowest)) lowest = cpus;
  };
  std::istringstream lines(ReadSmallFile("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    // hierarchy-id:controllers:path
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
    bool v1 = false;
    std::string v1Root;
    // Compares whole names between commas: "cpu,cpuacct" matches, "cpuset" does not.
    for (std::size_t from = 0; !v2 && from <= controllers.size();) {
      const std::size_t comma = std::min(controllers.find(',', from), controllers.size());
      if (controllers.compare(from, comma - from, "cpu") == 0) v1 = true;
      from = comma + 1;
    }
    if (!v2 && !v1) continue;
    for (;;) {
      if (v2) {
        take(CpusOfQuota(ReadSmallFile("/sys/fs/cgroup" + path + "/cpu.max")));
      } else {
        for (const std::string root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
          // A missing file reads as empty, which leaves fewer than two numbers and so no quota
          // from this root.
          take(CpusOfQuota(ReadSmallFile(root + path + "/cpu.cfs_quota_us") + " " +
                           ReadSmallFile(root + path + "/cpu.cfs_period_us")));
        }
      }
      if (path.empty() || path == "/") break;
      const std::size_t slash = path.rfind('/');
      // One level up: "/a/b", then "/a", then "/", which is still read before the loop ends.
      path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
  }
  return lowest;
}

}  // namespace

std::optional<unsigned> CpusOfQuota(std::string_view text) {
  std::string_view rest = text;
  const std::optional<long long> quota = Number(rest);
  const std::optional<long long> period = Number(rest);
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  // Rounds up: 150000 in a period of 100000 gives 2, and 50000 gives 1.
  const long long cpus = (*quota + *period - 1) / *period;
  return static_cast<unsigned>(std::clamp<long long>(cpus, 1, 1 << 16));
}

unsigned UsableCpus() {
  const unsigned affinity = AffinityCpus();
  const std::optional<unsigned> quota = QuotaCpus();
  return std::max(1u, quota ? std::min(affinity, *quota) : affinity);
}

unsigned AutoWorkers(Writers writers, std::uint64_t files, std::uint64_t bytes) {
  const unsigned cpus = UsableCpus();
  if (cpus < 2) return 0;
  if (writers == Writers::Pool) return std::min(cpus, 8u);
  // Many files or many bytes can each justify workers, but never more than there are files: a
  // single huge file gives 1, which becomes 0 below.
  const std::uint64_t byShape = std::min(files, std::max(files / kFilesPerWorker, bytes / kBytesPerWorker));
  const auto count = static_cast<unsigned>(std::min<std::uint64_t>({cpus, 8, byShape}));
  return count < 2 ? 0 : count;
}

}  // namespace navul::adapters
