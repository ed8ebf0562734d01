#pragma once
// Folder separator of the paths the program handles: '\' on Windows, '/' on Linux.
// Every "ends in the separator" rule and the own-folder destination "." + separator use it.

#include <string>

namespace navul {

struct PathStyle {
  wchar_t separator;

  bool EndsInSeparator(const std::wstring& text) const { return !text.empty() && text.back() == separator; }
  // "." followed by the separator: extract each archive into its own folder.
  std::wstring OwnFolder() const { return std::wstring(L".") + separator; }
};

inline constexpr PathStyle kWindowsPaths{L'\\'};
inline constexpr PathStyle kPosixPaths{L'/'};
#ifdef _WIN32
inline constexpr PathStyle kNativePaths = kWindowsPaths;
#else
inline constexpr PathStyle kNativePaths = kPosixPaths;
#endif

}  // namespace navul
