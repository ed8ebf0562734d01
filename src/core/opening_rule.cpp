#include "opening_rule.h"

namespace navul {

ShellVerb OpeningRule::Next(bool explorerChecked, bool ownFolder, bool makeFolderChecked) {
  if (!explorerChecked) return ShellVerb::Open;
  const ShellVerb verb = explorerOpened_ == 0 ? ShellVerb::Explore : ShellVerb::None;
  ++explorerOpened_;
  // Every archive has a folder of its own: each one gets its Explorer window.
  if (ownFolder || makeFolderChecked) explorerOpened_ = 0;
  return verb;
}

}  // namespace navul
