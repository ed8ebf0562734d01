#pragma once
// How an error line is shown: a line that stays one line, where its path starts, and the rows it is
// drawn in when the list is too narrow for it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace navul {

// The text with every character that would break, hide or move text written as a C-style escape:
// tab, line feed and carriage return as \t \n \r, the other controls U+0000..U+001F, U+007F and
// U+0080..U+009F as \xHH, the line and paragraph separators as \u2028 and \u2029. Escapes, not
// control pictures: the Japanese fonts the lists use have no glyphs for those.
std::wstring ShowControls(std::wstring_view text);

// Where the path of "<cause>-<path>" starts: just after the first "-" (no cause holds one);
// npos for a line without a path ("原因不明のエラー").
std::size_t PathStart(std::wstring_view line);

// How wide a text is drawn, in pixels of the list's font: what a front end measures with.
using TextWidth = std::function<int(std::wstring_view)>;

// What every row of an item after its first starts with: one full-width blank, so that a row that
// goes on with an item reads as part of it.
inline constexpr std::wstring_view kRowIndent = L"\u3000";

// The text in at most width pixels: whole when it fits, otherwise as much of its start and of its end
// as fit around "…" (never between a character and the marks or surrogate that belong to it).
std::wstring ShortenedInMiddle(std::wstring_view text, int width, const TextWidth& widthOf);

// The text broken into rows of at most width pixels, every row after the first starting with indent:
// a row ends after a blank, a path separator, "_" or "-", or before "(", where one falls in its second
// half, otherwise after the last character that fits (at least one character a row); a ")" or "-"
// stays with the character before it.
std::vector<std::wstring> BrokenRows(std::wstring_view text, int width, std::wstring_view indent,
                                     const TextWidth& widthOf);

// The rows a path is drawn in, each starting with indent and at most width pixels wide: one row, the
// path whole when it fits, otherwise its folders giving way in their middle ("/home/u/d…/最終版/a.zip")
// and the file name whole. Only a file name too wide alone for a row goes on over rows of its own,
// after "…" for its folders, broken as BrokenRows breaks it; one too long for three rows is
// shortened in its middle to three.
std::vector<std::wstring> PathRows(std::wstring_view path, int width, std::wstring_view indent,
                                   const TextWidth& widthOf);

// The rows an error line is drawn in when its list's rows are width pixels wide. A line that fits is
// one row, itself. Otherwise the cause, up to and including its "-", is the first row (broken into
// more rows, as BrokenRows breaks it, only when the cause alone is too wide), and the path follows
// in the rows PathRows gives it: mostly one. Every row after the first starts with kRowIndent. A line
// without a path is broken as a cause is.
std::vector<std::wstring> ShownRows(std::wstring_view line, int width, const TextWidth& widthOf);

}  // namespace navul
