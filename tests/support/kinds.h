#pragma once
// Kind rows for tests that call a library by name, as the program never does: the table's row of
// that library with the entry or version query replaced, or a row for a library the table lacks.

#include <algorithm>
#include <string_view>

#include "core/archive_kinds.h"

namespace navul::test {

// The table's row of library whose prefix starts command (the longest), else its first row: how the
// program would have built that command.
inline ArchiveKind RowOfCommand(std::string_view library, std::string_view command) {
  const ArchiveKind* best = nullptr;
  bool bestStarts = false;
  for (const ArchiveKind& kind : kArchiveKinds) {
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
  return ArchiveKind{L"", library, "", "", L"", true, L"", LinuxBackend::None, Admitted::Everywhere};
}

inline ArchiveKind RowOfLibrary(std::string_view library) {
  for (const ArchiveKind& kind : kArchiveKinds) {
    if (kind.library == library) return kind;
  }
  return ArchiveKind{L"", library, "", "", L"", true, L"", LinuxBackend::None, Admitted::Everywhere};
}

// The library's command entry called entry.
inline ArchiveKind CommandKind(std::string_view library, std::string_view entry) {
  ArchiveKind kind = RowOfLibrary(library);
  kind.library = library;
  kind.entry = entry;
  return kind;
}

// The library's command entry called entry, with the row that command goes with.
inline ArchiveKind CommandKind(std::string_view library, std::string_view entry, std::string_view command) {
  ArchiveKind kind = RowOfCommand(library, command);
  kind.library = library;
  kind.entry = entry;
  return kind;
}

// The library's version query called query.
inline ArchiveKind ProbeKind(std::string_view library, std::string_view query) {
  ArchiveKind kind = RowOfLibrary(library);
  kind.library = library;
  kind.versionQuery = query;
  return kind;
}

}  // namespace navul::test
