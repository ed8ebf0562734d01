#include "opening_rule.h"

namespace navul {

FolderOpening OpeningRule::Next(bool explorerChecked, bool ownFolder, bool makeFolderChecked) {
  if (!explorerChecked) return FolderOpening::Plain;
  const FolderOpening opening = explorerOpened_ == 0 ? FolderOpening::WithFolderTree : FolderOpening::None;
  ++explorerOpened_;
  // Every archive has a folder of its own: each one gets its Explorer window.
  if (ownFolder || makeFolderChecked) explorerOpened_ = 0;
  return opening;
}

}  // namespace navul
