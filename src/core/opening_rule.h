#pragma once
// Which shell request, if any, follows an extracted archive when the open-folder option is on.

namespace navul {

// How the extracted folder is opened: not at all, plainly, or with the folder tree (Explorer).
enum class FolderOpening { None, Plain, WithFolderTree };

// One per run. With the folder tree the folder is opened once per run when all archives go into one
// common folder, and after every archive when each has its own folder; plainly after every archive.
class OpeningRule {
 public:
  FolderOpening Next(bool explorerChecked, bool ownFolder, bool makeFolderChecked);
  unsigned ExplorerOpened() const { return explorerOpened_; }

 private:
  // Wider than a byte: with no slot limit a run may open more than 255 folders.
  unsigned explorerOpened_ = 0;
};

}  // namespace navul
