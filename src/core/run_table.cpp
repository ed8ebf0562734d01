#include "run_table.h"

#include "archive_kinds.h"
#include "texts.h"

namespace navul {

bool IsAcceptedArchiveName(const std::wstring& piece) { return FindArchiveKind(piece) != nullptr; }

namespace {

// A piece that names something: a folder, or a file of another suffix, is rejected with its line and
// leaves its slot empty, so that the pieces after it are still screened.
void ScreenPiece(std::wstring& slot, PathKind kind, RunTable& table, std::vector<std::wstring>& errorLines) {
  if (kind == PathKind::Folder || !IsAcceptedArchiveName(slot)) {
    errorLines.push_back(texts::kNotAnArchive + slot);
    table.AnyError = true;
    slot.clear();
  }
}

void FillBaseNames(RunTable& table, PathStyle style) {
  table.BaseNames.assign(table.Files.size(), std::wstring());
  for (std::size_t i = 0; i <= table.LastIndex; ++i) {
    if (!table.Files[i].empty()) table.BaseNames[i] = BaseNameOf(table.Files[i], style);
  }
}

}  // namespace

void ScreenArguments(const std::vector<std::wstring>& arguments, RunTable& table, std::vector<std::wstring>& errorLines,
                     const FileExists& fileExists, PathStyle style) {
  std::vector<const std::wstring*> dropped;
  for (const std::wstring& argument : arguments) {
    if (!argument.empty()) dropped.push_back(&argument);
  }
  table.Files.assign(1, std::wstring());
  std::size_t s = 0;
  for (std::size_t i = 0; i < dropped.size();) {
    std::wstring piece = *dropped[i];
    PathKind kind = fileExists(piece);
    std::size_t next = i + 1;
    if (kind == PathKind::Nothing) {
      // A caller that passed a path with blanks unquoted split it into several arguments: joined at the
      // first blank between arguments where the text names something.
      std::wstring joined = piece;
      for (std::size_t j = i + 1; j < dropped.size(); ++j) {
        joined += L' ';
        joined += *dropped[j];
        const PathKind joinedKind = fileExists(joined);
        if (joinedKind != PathKind::Nothing) {
          piece = std::move(joined);
          kind = joinedKind;
          next = j + 1;
          break;
        }
      }
    }
    i = next;
    table.Files[s] = std::move(piece);
    if (kind == PathKind::Nothing) {
      // A stale name from a download list or a file manager: told as dropped, with no slot; the
      // arguments after it are still screened.
      errorLines.push_back(texts::kFileNotFound + table.Files[s]);
      table.AnyError = true;
      table.Files[s].clear();
    } else {
      ScreenPiece(table.Files[s], kind, table, errorLines);
    }
    ++s;
    table.Files.emplace_back();
  }
  table.LastIndex = s;
  FillBaseNames(table, style);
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

}  // namespace navul
