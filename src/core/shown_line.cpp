#include "shown_line.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace navul {

namespace {

constexpr std::wstring_view kEllipsis = L"\u2026";
// A file name too wide for a row goes on over rows of its own, as many as this at most.
constexpr std::size_t kMostNameRows = 3;

// A character that belongs to the one before it: the second half of a surrogate pair, a combining
// mark (the voiced-sound marks of names written decomposed among them), a variation selector, a skin
// tone, or what a zero-width joiner joins.
bool BelongsToPrevious(std::wstring_view text, std::size_t i) {
  const auto code = static_cast<std::uint32_t>(text[i]);
  const auto previous = static_cast<std::uint32_t>(text[i - 1]);
  return (code >= 0xDC00 && code <= 0xDFFF) || (code >= 0x0300 && code <= 0x036F) ||
         (code >= 0x1AB0 && code <= 0x1AFF) || (code >= 0x1DC0 && code <= 0x1DFF) ||
         (code >= 0x20D0 && code <= 0x20FF) || code == 0x3099 || code == 0x309A || (code >= 0xFE00 && code <= 0xFE0F) ||
         (code >= 0xFE20 && code <= 0xFE2F) || code == 0x200D || previous == 0x200D ||
         (code >= 0x1F3FB && code <= 0x1F3FF) || (code >= 0xE0100 && code <= 0xE01EF);
}

bool IsBoundary(std::wstring_view text, std::size_t i) {
  return i == 0 || i >= text.size() || !BelongsToPrevious(text, i);
}

std::size_t BoundaryAtOrBefore(std::wstring_view text, std::size_t i) {
  while (!IsBoundary(text, i)) --i;
  return i;
}

std::size_t BoundaryAtOrAfter(std::wstring_view text, std::size_t i) {
  while (!IsBoundary(text, i)) ++i;
  return i;
}

using Fits = std::function<bool(const std::wstring&)>;

// before + the text with its middle left out + after: as many of the text's characters, half from
// each end, as fits allows; "…" alone where none fits. Never the whole text: that did not fit.
std::wstring Middle(std::wstring_view before, std::wstring_view text, std::wstring_view after, const Fits& fits) {
  const auto kept = [&](std::size_t count) {
    std::wstring shown(before);
    shown += text.substr(0, BoundaryAtOrBefore(text, (count + 1) / 2));
    shown += kEllipsis;
    shown += text.substr(BoundaryAtOrAfter(text, text.size() - count / 2));
    shown += after;
    return shown;
  };
  std::size_t fitting = 0;
  std::size_t tooMany = text.size();
  while (tooMany - fitting > 1) {
    const std::size_t count = fitting + (tooMany - fitting) / 2;
    if (fits(kept(count))) {
      fitting = count;
    } else {
      tooMany = count;
    }
  }
  return kept(fitting);
}

Fits InWidth(int width, const TextWidth& widthOf) {
  return [width, &widthOf](const std::wstring& row) { return widthOf(row) <= width; };
}

bool IsBreakAfter(wchar_t c) { return c == L' ' || c == L'/' || c == L'\\' || c == L'_' || c == L'-'; }

// The text in rows of at most width pixels, the first starting with firstLead, the others with lead.
std::vector<std::wstring> Broken(std::wstring_view text, int width, std::wstring_view firstLead, std::wstring_view lead,
                                 const TextWidth& widthOf) {
  std::vector<std::wstring> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto row = [&](std::size_t end) {
      std::wstring shown(rows.empty() ? firstLead : lead);
      shown += text.substr(start, end - start);
      return shown;
    };
    // The furthest end that fits.
    std::size_t fits = start;
    std::size_t tooFar = text.size() + 1;
    while (tooFar - fits > 1) {
      const std::size_t end = fits + (tooFar - fits) / 2;
      if (widthOf(row(BoundaryAtOrBefore(text, end))) <= width) {
        fits = end;
      } else {
        tooFar = end;
      }
    }
    std::size_t end = BoundaryAtOrBefore(text, fits);
    if (end <= start) end = BoundaryAtOrAfter(text, start + 1);
    if (end < text.size()) {
      // A closing bracket or the cause's "-" stays with what it closes.
      for (std::size_t at = end; at > start + 1 && (text[at] == L')' || text[at] == L'-'); --at) {
        if (IsBoundary(text, at - 1)) end = at - 1;
      }
      for (std::size_t at = end; at > start + (end - start) / 2; --at) {
        if (IsBoundary(text, at) && (IsBreakAfter(text[at - 1]) || text[at] == L'(')) {
          end = at;
          break;
        }
      }
    }
    rows.push_back(row(end));
    start = end;
  }
  return rows;
}

}  // namespace

std::wstring ShortenedInMiddle(std::wstring_view text, int width, const TextWidth& widthOf) {
  if (widthOf(text) <= width) return std::wstring(text);
  return Middle(L"", text, L"", InWidth(width, widthOf));
}

std::vector<std::wstring> BrokenRows(std::wstring_view text, int width, std::wstring_view indent,
                                     const TextWidth& widthOf) {
  return Broken(text, width, L"", indent, widthOf);
}

std::vector<std::wstring> PathRows(std::wstring_view path, int width, std::wstring_view indent,
                                   const TextWidth& widthOf) {
  std::wstring whole(indent);
  whole += path;
  if (widthOf(whole) <= width) return {whole};
  const std::size_t separator = path.find_last_of(L"/\\");
  const std::wstring_view folder = path.substr(0, separator == std::wstring_view::npos ? 0 : separator);
  const std::wstring_view name = path.substr(folder.size());  // with its separator
  std::wstring lead(indent);
  if (!folder.empty()) lead += kEllipsis;
  if (!folder.empty() && widthOf(lead + std::wstring(name)) <= width) {
    return {Middle(indent, folder, name, InWidth(width, widthOf))};
  }
  // A file name too wide for a row: after what stands for its folders, over rows of its own.
  std::vector<std::wstring> rows = Broken(name, width, lead, indent, widthOf);
  if (rows.size() <= kMostNameRows) return rows;
  const std::size_t kept = name.empty() || (name.front() != L'/' && name.front() != L'\\') ? 0 : 1;
  const std::wstring shortened = Middle(name.substr(0, kept), name.substr(kept), L"", [&](const std::wstring& shown) {
    return Broken(shown, width, lead, indent, widthOf).size() <= kMostNameRows;
  });
  return Broken(shortened, width, lead, indent, widthOf);
}

std::vector<std::wstring> ShownRows(std::wstring_view line, int width, const TextWidth& widthOf) {
  if (widthOf(line) <= width) return {std::wstring(line)};
  const std::size_t start = PathStart(line);
  std::vector<std::wstring> rows = BrokenRows(line.substr(0, std::min(start, line.size())), width, kRowIndent, widthOf);
  if (start < line.size()) {
    for (std::wstring& row : PathRows(line.substr(start), width, kRowIndent, widthOf)) rows.push_back(std::move(row));
  }
  return rows;
}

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
