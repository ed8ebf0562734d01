#pragma once
// Error list lines: "<cause>-<path>".

#include <string>
#include <string_view>

namespace navul {

std::wstring ErrorLine(std::wstring_view cause, const std::wstring& path);
// "書庫ライブラリを呼び出せない(<library>)-<path>"
std::wstring CannotCallLibraryLine(std::string_view library, const std::wstring& path);
// "解凍に失敗(<library> 0x<code>)-<path>", the code in upper-case hexadecimal, followed by a blank and
// its words for a code of the archiver libraries' convention: "解凍に失敗(unzip32 0x800A 暗号化されている)-<path>"
std::wstring ExtractionFailedLine(std::string_view library, unsigned long code, const std::wstring& path);
// The words for a code of the archiver libraries' convention, or nullptr for any other code.
const wchar_t* ArchiverCodeWords(unsigned long code);
// "<cause>(<count>)-<path>"
std::wstring CountLine(std::wstring_view cause, unsigned long count, const std::wstring& path);
// Text from an ASCII name (library and entry names).
std::wstring WidenAscii(std::string_view ascii);
// The part before the first NUL character; the whole text when it holds none.
std::wstring TrimAtNull(const std::wstring& text);

}  // namespace navul
