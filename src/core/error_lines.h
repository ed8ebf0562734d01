#pragma once
// Error list lines: "<cause>-<path>".

#include <string>
#include <string_view>

namespace navul {

std::wstring ErrorLine(std::wstring_view cause, const std::wstring& path);
// "書庫ライブラリを呼び出せない(<library>)-<path>"
std::wstring CannotCallLibraryLine(std::string_view library, const std::wstring& path);
// "解凍に失敗(<library> 0x<code>)-<path>", the code in lower-case hexadecimal
std::wstring ExtractionFailedLine(std::string_view library, unsigned long code, const std::wstring& path);
// Text from an ASCII name (library and entry names).
std::wstring WidenAscii(std::string_view ascii);
// The part before the first NUL character; the whole text when it holds none.
std::wstring TrimAtNull(const std::wstring& text);

}  // namespace navul
