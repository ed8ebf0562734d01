#include "shown_line.h"

#include <cstdint>

namespace navul {

std::wstring ShowControls(std::wstring_view text) {
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring shown;
  shown.reserve(text.size());
  for (const wchar_t c : text) {
    const auto code = static_cast<std::uint32_t>(c);
    if (code == L'\t') {
      shown += L"\\t";
    } else if (code == L'\n') {
      shown += L"\\n";
    } else if (code == L'\r') {
      shown += L"\\r";
    } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      shown += L"\\x";
      shown += kHex[code >> 4];
      shown += kHex[code & 0xF];
    } else if (code == 0x2028) {
      shown += L"\\u2028";
    } else if (code == 0x2029) {
      shown += L"\\u2029";
    } else {
      shown += c;
    }
  }
  return shown;
}

std::size_t PathStart(std::wstring_view line) {
  const std::size_t dash = line.find(L'-');
  return dash == std::wstring_view::npos ? dash : dash + 1;
}

}  // namespace navul
