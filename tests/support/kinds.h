#pragma once
// Kind rows for tests that call a library by name, as the program never does: the table's row of
// that library with the entry or version query replaced, or a row for a library the table lacks.

#include <string_view>

#include "core/archive_kinds.h"

namespace navul::test {

inline ArchiveKind RowOfLibrary(std::string_view library) {
  for (const ArchiveKind& kind : kArchiveKinds) {
    if (kind.library == library) return kind;
  }
  return ArchiveKind{L"", library, "", "", L"", true, L"", LinuxBackend::None};
}

// The library's command entry called entry.
inline ArchiveKind CommandKind(std::string_view library, std::string_view entry) {
  ArchiveKind kind = RowOfLibrary(library);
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
