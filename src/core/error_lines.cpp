/*
 * Builds the error list's lines as text: the special lines first put a library, code or count in
 * parentheses after their cause, then ErrorLine joins cause and path with a hyphen.
 */
#include "error_lines.h"

#include <charconv>

#include "texts.h"

namespace navul {

std::wstring ErrorLine(std::wstring_view cause, const std::wstring& path) {
  std::wstring line(cause);
  line += L'-';
  line += path;
  return line;
}

std::wstring CannotCallLibraryLine(std::string_view library, const std::wstring& path) {
  return ErrorLine(std::wstring(texts::kCannotCallLibrary) + L"(" + WidenAscii(library) + L")", path);
}

std::wstring ExtractionFailedLine(std::string_view library, unsigned long code, const std::wstring& path) {
  char digits[16];
  // The mask leaves 32 bits even where unsigned long has 64, so at most eight digits come out and
  // the buffer cannot overflow. to_chars writes no terminating NUL, so the end pointer gives the
  // length below.
  const auto end = std::to_chars(digits, digits + sizeof digits, code & 0xFFFFFFFFul, 16).ptr;
  // Upper-case digits, as the libraries' documentation writes their codes (0x800A).
  for (char* c = digits; c != end; ++c) {
    if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
  }
  std::wstring cause = texts::kExtractionFailed;
  cause += L"(";
  cause += WidenAscii(library);
  cause += L" 0x";
  cause += WidenAscii(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  if (const wchar_t* words = ArchiverCodeWords(code)) {
    cause += L" ";
    cause += words;
  }
  cause += L")";
  return ErrorLine(cause, path);
}

const wchar_t* ArchiverCodeWords(unsigned long code) {
  for (const texts::CodeWords& known : texts::kArchiverCodeWords) {
    // Masked like the printed digits, so a code sign-extended to 64 bits still finds its words.
    if (known.code == (code & 0xFFFFFFFFul)) return known.words;
  }
  return nullptr;
}

std::wstring CountLine(std::wstring_view cause, unsigned long count, const std::wstring& path) {
  return ErrorLine(std::wstring(cause) + L"(" + std::to_wstring(count) + L")", path);
}

std::wstring WidenAscii(std::string_view ascii) {
  std::wstring text;
  text.reserve(ascii.size());
  // Through unsigned char, a byte such as 0xE9 becomes 0x00E9; a signed char would widen to a
  // negative value.
  for (char c : ascii) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return text;
}

std::wstring TrimAtNull(const std::wstring& text) {
  const std::size_t nul = text.find(L'\0');
  return nul == std::wstring::npos ? text : text.substr(0, nul);
}

}  // namespace navul
