#pragma once
// Which shell request, if any, follows an extracted archive when the open-folder option is on.

namespace navul {

enum class ShellVerb { None, Open, Explore };

inline constexpr const char* VerbName(ShellVerb verb) {
  return verb == ShellVerb::Explore ? "Explore" : verb == ShellVerb::Open ? "open" : "";
}

// One per run. "Explore" is asked once per run when all archives go into one common folder, and after
// every archive when each has its own folder; "open" after every archive.
class OpeningRule {
 public:
  ShellVerb Next(bool explorerChecked, bool ownFolder, bool makeFolderChecked);
  unsigned ExplorerOpened() const { return explorerOpened_; }

 private:
  // Wider than a byte: with no slot limit a run may open more than 255 folders.
  unsigned explorerOpened_ = 0;
};

}  // namespace navul
