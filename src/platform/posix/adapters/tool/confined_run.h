#pragma once
// Runs an external program that must not be trusted: by argument vector, no shell; nothing on its
// standard input; its own process group; killed when the thread that started it dies; Landlock
// lets it write only below one folder; stopped when it stalls or when asked to.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace navul::adapters {

// The Landlock ABI version the kernel offers, or 0 where it has none (or it is turned off).
int LandlockAbi();

struct RunLimits {
  // Stopped after this long without output and without anything added below the writable folder.
  std::chrono::milliseconds stall{30000};
  const std::atomic<bool>* cancel = nullptr;  // polled every 50 ms
  std::size_t maxOutput = 64u << 20;          // kept of standard output and error; more stops it
  bool tailOnly = false;                      // keep only the last few KiB instead, without a limit
  // Told, a few times a second, a number that grows with what lies below the writable folder
  // (its bytes and entries).
  std::function<void(std::uint64_t)> measured;
  bool landlock = true;  // false acts as a kernel without Landlock
};

struct RunOutcome {
  enum class End { Exited, Killed, CouldNotStart, NoConfinement, Stalled, Cancelled, TooMuchOutput };
  End end = End::CouldNotStart;
  int status = -1;     // the exit status when Exited, the signal when Killed
  std::string output;  // standard output and error together
  std::string problem;
};

// Runs args (args[0] a full path) in workDir, writable only below writable. The call returns
// once the program and everything left in its process group are gone.
RunOutcome RunConfined(const std::vector<std::string>& args, const std::string& workDir, const std::string& writable,
                       const RunLimits& limits);

}  // namespace navul::adapters
