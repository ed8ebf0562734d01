#pragma once
// How an error line is shown: a line that stays one line, and where its path starts.

#include <cstddef>
#include <string>
#include <string_view>

namespace navul {

// The text with every character that would break, hide or move text written as a C-style escape:
// tab, line feed and carriage return as \t \n \r, the other controls U+0000..U+001F, U+007F and
// U+0080..U+009F as \xHH, the line and paragraph separators as \u2028 and \u2029. Escapes, not
// control pictures: the Japanese fonts the lists use have no glyphs for those.
std::wstring ShowControls(std::wstring_view text);

// Where the path of "<cause>-<path>" starts: just after the first "-" (no cause holds one);
// npos for a line without a path ("原因不明のエラー").
std::size_t PathStart(std::wstring_view line);

}  // namespace navul
