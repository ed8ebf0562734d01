#pragma once
// The ARJ adapter's limits, settable for tests: how long the tool may make no progress, and
// whether it may be confined.

#include <chrono>
#include <string>

#include "platform/posix/adapters/extraction.h"

namespace navul::adapters {

struct ToolOptions {
  // No output and nothing new in its scratch folder for this long, and the tool is stopped.
  std::chrono::milliseconds stall{30000};
  // False acts as a kernel without Landlock: ARJ is then refused.
  bool confinement = true;
};

// ExtractWithTool with limits of its own.
Tally ExtractWithTool(const std::string& tool, const std::string& archive, const std::string& folder,
                      const ProgressSink& progress, const CancelFlag* cancel, const ToolOptions& options);

// The prefix of every scratch folder this adapter makes in a destination; its process id follows.
inline constexpr const char* kScratchPrefix = ".navul-arj-";

}  // namespace navul::adapters
