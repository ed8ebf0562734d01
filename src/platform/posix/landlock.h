#pragma once
// What the ARJ tool's confinement and the reading helper's both speak to the kernel's Landlock: rights
// newer than the system's header may know, the two attribute layouts, and one rule.

#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace navul::landlock {

inline constexpr std::uint64_t kRefer = 1ULL << 13;     // ABI 2
inline constexpr std::uint64_t kTruncate = 1ULL << 14;  // ABI 3
inline constexpr std::uint64_t kIoctlDev = 1ULL << 15;  // ABI 5

// The rights that later ABIs split off from changing files, as far as abi knows them: moving a file
// to another folder (2) and truncating one (3).
inline constexpr std::uint64_t NewerWritingRights(int abi) {
  return (abi >= 2 ? kRefer : 0) | (abi >= 3 ? kTruncate : 0);
}

struct RulesetAttr {
  std::uint64_t handledAccessFs;
};

struct __attribute__((packed)) PathBeneathAttr {
  std::uint64_t allowedAccess;
  std::int32_t parentFd;
};

// Allows rights below the folder or file fd.
inline bool AddPathRule(int ruleset, int fd, std::uint64_t rights) {
  PathBeneathAttr beneath{rights, fd};
  return syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
}

}  // namespace navul::landlock
