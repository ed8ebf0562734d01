#include "platform/win32/system/win_code_page.h"

#include <windows.h>

#include <climits>

namespace navul {

static_assert(WinCodePage::kAnsiCodePage == CP_ACP);

namespace {

// UTF-7 and UTF-8 take neither flags nor a default character.
bool TakesDefaultChar(unsigned codePage) { return codePage != CP_UTF7 && codePage != CP_UTF8; }

}  // namespace

WinCodePage::WinCodePage(unsigned codePage) : codePage_(codePage == CP_ACP ? GetACP() : codePage) {}

bool WinCodePage::Encode(const std::wstring& text, std::string& bytes) const {
  bytes.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<std::size_t>(INT_MAX / 4)) return false;
  const int length = static_cast<int>(text.size());
  const bool defaultChar = TakesDefaultChar(codePage_);
  // Without best-fit mapping a character the code page lacks becomes '?' instead of a look-alike
  // (a "\" for a yen sign could change a path).
  const DWORD flags = defaultChar ? WC_NO_BEST_FIT_CHARS : WC_ERR_INVALID_CHARS;
  const char* fallback = defaultChar ? "?" : nullptr;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = defaultChar ? &usedDefault : nullptr;

  int size = WideCharToMultiByte(codePage_, flags, text.data(), length, nullptr, 0, fallback, usedDefaultOut);
  bool exact = true;
  DWORD used = flags;
  if (size <= 0 && !defaultChar) {
    // A lone surrogate: convert again without the check; it becomes U+FFFD's bytes.
    exact = false;
    used = 0;
    size = WideCharToMultiByte(codePage_, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  }
  if (size <= 0) {
    bytes.assign(text.size(), '?');
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  usedDefault = FALSE;
  const int written =
      WideCharToMultiByte(codePage_, used, text.data(), length, bytes.data(), size, fallback, usedDefaultOut);
  if (written <= 0) {
    bytes.assign(text.size(), '?');
    return false;
  }
  bytes.resize(static_cast<std::size_t>(written));
  return exact && !usedDefault;
}

std::wstring WinCodePage::Decode(std::string_view bytes) const {
  std::wstring text;
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return text;
  const int length = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(codePage_, 0, bytes.data(), length, nullptr, 0);
  if (size <= 0) {
    text.assign(bytes.size(), L'\xFFFD');
    return text;
  }
  text.resize(static_cast<std::size_t>(size));
  const int written = MultiByteToWideChar(codePage_, 0, bytes.data(), length, text.data(), size);
  text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return text;
}

}  // namespace navul
