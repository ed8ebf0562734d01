#pragma once
// Archiver calls on a worker thread while the windows keep working, with a progress bar for a long one.

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/archivers.h"

namespace navul::qt {

class BackgroundArchivers : public Archivers {
 public:
  // Bytes (or entries) done of the total, 0 when unknown; called on the worker thread.
  using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;
  // Hands the progress callback to the archivers that do the work, e.g. AdapterArchivers::SetProgress;
  // an empty callback ends the reporting.
  using ProgressHook = std::function<void(Progress)>;

  explicit BackgroundArchivers(Archivers& inner, ProgressHook hook = {},
                               std::chrono::milliseconds progressDelay = std::chrono::milliseconds(500));

  // Returns when the inner call has returned; events are processed meanwhile, so a caller must keep
  // itself from being entered again (the main window's run guard does). The progress window appears
  // once the call has taken progressDelay.
  ArchiverResult Call(std::string_view library, std::string_view entry, bool passOwner, WindowHandle owner,
                      const std::string& command, char* output, std::uint32_t outputSize) override;
  // A probe is quick: on the calling thread.
  bool CallVersionQuery(std::string_view library, std::string_view entry) override;

 private:
  Archivers& inner_;
  ProgressHook hook_;
  std::chrono::milliseconds delay_;
};

}  // namespace navul::qt
