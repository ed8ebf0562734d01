#pragma once
// How many processors this process may really run on: the affinity mask (taskset, a container's
// cpuset) and a cgroup's CPU quota both cap it, while sysconf's online count sees neither.

#include <optional>
#include <string_view>

namespace navul::adapters {

// At least 1: the CPUs of this thread's affinity mask, lowered to the cgroup's CPU quota (rounded
// up) where one is set on the way from this process's cgroup to the root.
unsigned UsableCpus();

// The CPUs a quota allows, rounded up: cgroup v2's cpu.max ("150000 100000"), or v1's quota and
// period as two numbers in the same form. Nothing for "max", a negative quota or an unreadable text.
std::optional<unsigned> CpusOfQuota(std::string_view quotaAndPeriod);

}  // namespace navul::adapters
