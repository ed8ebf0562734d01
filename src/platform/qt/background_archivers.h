#pragma once
// Archiver calls on a worker thread while the windows keep working, with a progress bar for a long one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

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
  // itself from being entered again (the main window's run guard does). The progress window, over the
  // given window, appears once the call has taken progressDelay.
  ArchiverResult Call(const ArchiveKind& kind, const std::string& command, WindowHandle window) override;
  // A probe is quick: on the calling thread.
  bool CallVersionQuery(const ArchiveKind& kind) override;
  void RunEnded() override { inner_.RunEnded(); }

  // How to ask the inner archivers to stop their call, e.g. AdapterArchivers::Cancel; from any thread.
  void SetCanceller(std::function<void()> cancel) { cancel_ = std::move(cancel); }
  // For the end of the program: asks a running call to stop and waits at most wait for it to return
  // (having taken back what it wrote). True when no call is running any more.
  bool StopRunningCall(std::chrono::milliseconds wait);

  struct Running;

 private:
  Archivers& inner_;
  std::function<void()> cancel_;
  std::shared_ptr<Running> running_;  // the call in progress, on the GUI thread
  ProgressHook hook_;
  std::chrono::milliseconds delay_;
};

}  // namespace navul::qt
