#pragma once
// The converters the tests use: CP932 as on Japanese Windows, and UTF-8.

#include "core/code_page.h"

#ifdef _WIN32
#include "platform/win32/system/win_code_page.h"
namespace navul_test {
inline const navul::CodePage& Cp932() {
  static const navul::WinCodePage codePage(932);
  return codePage;
}
inline const navul::CodePage& Utf8() {
  static const navul::WinCodePage codePage(65001);
  return codePage;
}
}  // namespace navul_test
#else
#include "platform/posix/code_page/iconv_code_page.h"
namespace navul_test {
inline const navul::CodePage& Cp932() {
  static const navul::IconvCodePage codePage("CP932");
  return codePage;
}
inline const navul::CodePage& Utf8() {
  static const navul::IconvCodePage codePage("UTF-8");
  return codePage;
}
}  // namespace navul_test
#endif
