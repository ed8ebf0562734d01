/*
 * Finds a path's archive kind by its last three characters, compared in ASCII upper case without
 * requiring a dot, so datatgz gives TGZ.
 */
#include "archive_kinds.h"

namespace navul {

std::wstring KindKey(const std::wstring& path) {
  std::wstring key = path.size() > 3 ? path.substr(path.size() - 3) : path;
  for (wchar_t& c : key) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return key;
}

const ArchiveKind* FindArchiveKind(const std::wstring& path, Program program) {
  const std::wstring key = KindKey(path);
  for (const ArchiveKind& kind : kArchiveKinds) {
    // An empty path yields an empty key, which must not match a kind without one.
    if (!kind.key.empty() && key == kind.key && AdmittedOn(kind, program)) return &kind;
  }
  return nullptr;
}

}  // namespace navul
