#pragma once
// File names on Linux are bytes, the program's texts are wide. Names are taken as UTF-8 (as Qt 6
// takes them, whatever the locale); a byte that is no part of valid UTF-8 travels as U+DC80..U+DCFF
// and comes back as the same byte, so every existing name can be reached again.

#include <string>
#include <string_view>

namespace navul {

std::wstring WidePath(std::string_view bytes);
std::string NativePath(const std::wstring& text);

}  // namespace navul
