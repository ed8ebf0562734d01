#pragma once
// The kind row a fuzzed command goes with.

#include <algorithm>
#include <string_view>

#include "core/archive_kinds.h"

namespace fuzz {

// The table's row of library whose prefix starts command (the longest), else its first row: how the
// program would have built that command.
inline navul::ArchiveKind RowOfCommand(std::string_view library, std::string_view command) {
  const navul::ArchiveKind* best = nullptr;
  bool bestStarts = false;
  for (const navul::ArchiveKind& kind : navul::kArchiveKinds) {
    if (kind.library != library) continue;
    const bool starts = command.size() >= kind.prefix.size() &&
                        std::equal(kind.prefix.begin(), kind.prefix.end(), command.begin(),
                                   [](wchar_t p, char c) { return p == static_cast<unsigned char>(c); });
    if (best == nullptr || (starts && (!bestStarts || kind.prefix.size() > best->prefix.size()))) {
      best = &kind;
      bestStarts = starts;
    }
  }
  if (best != nullptr) return *best;
  return navul::ArchiveKind{L"", library, "", "", L"", true, L"", navul::LinuxBackend::None, navul::Admitted::Everywhere};
}

}  // namespace fuzz
