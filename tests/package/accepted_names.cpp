// Prints each argument that the Linux program takes as an archive it can extract: its kind is known by the
// name's end, and a reader or tool on Linux stands behind that kind. The package checks ask it about the
// names that a MIME type's globs, or a file manager's extension list, stand for.
#include <cstdio>
#include <string>

#include "core/archive_kinds.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const navul::ArchiveKind* kind = navul::FindArchiveKind(std::wstring(name.begin(), name.end()));
    if (kind != nullptr && kind->linuxBackend != navul::LinuxBackend::None) std::printf("%s\n", argv[i]);
  }
  return 0;
}
