#pragma once
// The archiver libraries on Linux: in-process adapters registered under the Windows library names,
// each taking the very command text the command table builds and extracting with libarchive.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/archivers.h"

namespace navul {

class AdapterArchivers : public Archivers {
 public:
  // Bytes (or entries, when sizes are unknown) done of the total, 0 when unknown. Called from the
  // thread that runs Call, often enough for a progress bar.
  using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

  AdapterArchivers();
  ~AdapterArchivers() override;

  ArchiverResult Call(std::string_view library, std::string_view entry, bool passOwner, WindowHandle owner,
                      const std::string& command, char* output, std::uint32_t outputSize) override;
  bool CallVersionQuery(std::string_view library, std::string_view entry) override;

  void SetProgress(Progress progress);

 private:
  Progress progress_;
};

}  // namespace navul
