#include "run_table.h"

#include <array>
#include <string_view>

#include "texts.h"

namespace navul {

namespace {

constexpr std::array<std::wstring_view, 7> kAcceptedSuffixes{L"lzh", L"zip", L"cab", L"tgz", L".gz", L"ish", L"arj"};

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

bool IsAcceptedArchiveName(const std::wstring& piece) {
  std::wstring tail = piece.size() > 3 ? piece.substr(piece.size() - 3) : piece;
  for (wchar_t& c : tail) c = LowerAscii(c);
  for (std::wstring_view suffix : kAcceptedSuffixes) {
    if (tail == suffix) return true;
  }
  return false;
}

void 書庫ファイル判別(const std::wstring& FileName, RunTable& table, std::vector<std::wstring>& errorLines,
                     const FileExists& fileExists, PathStyle style) {
  table.Files.assign(1, std::wstring());
  std::size_t s = 0;
  const std::size_t length = FileName.size();
  for (std::size_t p = 0; p < length; ++p) {
    // An empty piece names nothing; asking the file system about "" is not worth the call.
    if (FileName[p] == L' ' && !table.Files[s].empty()) {
      const PathKind kind = fileExists(table.Files[s]);
      if (kind != PathKind::Nothing) {
        // A folder is cut and rejected too, so that the paths after it are still screened.
        if (kind == PathKind::Folder || !IsAcceptedArchiveName(table.Files[s])) {
          errorLines.push_back(texts::kNotAnArchive + table.Files[s]);
          table.AnyError = true;
          table.Files[s].clear();
        }
        ++s;
        table.Files.emplace_back();
        ++p;  // the blank itself is dropped
        if (p >= length) break;
      }
    }
    table.Files[s].push_back(FileName[p]);
  }
  table.LastIndex = s;

  table.BaseNames.assign(table.Files.size(), std::wstring());
  for (std::size_t i = 0; i <= table.LastIndex; ++i) {
    if (!table.Files[i].empty()) table.BaseNames[i] = BaseNameOf(table.Files[i], style);
  }
}

std::wstring BaseNameOf(const std::wstring& path, PathStyle style) {
  // The last "." of the whole path, so a dotted folder name counts when the file name has none.
  const std::size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos) return std::wstring();
  std::wstring base = path.substr(0, dot);
  const std::size_t separator = base.rfind(style.separator);
  if (separator != std::wstring::npos) base.erase(0, separator + 1);
  return base;
}

std::wstring JoinArguments(const std::vector<std::wstring>& arguments) {
  std::wstring text;
  for (const std::wstring& argument : arguments) {
    if (argument.empty()) continue;
    if (!text.empty()) text += L' ';
    text += argument;
  }
  return text;
}

}  // namespace navul
