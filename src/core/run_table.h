#pragma once
// Splitting the command text into dropped paths and screening them by suffix.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "path_style.h"

namespace navul {

// The table of the dropped files of this process. It grows with the command text:
// there is no slot limit, and Files and BaseNames always have LastIndex + 1 slots or more.
struct RunTable {
  std::vector<std::wstring> Files;
  std::vector<std::wstring> BaseNames;
  std::size_t LastIndex = 0;
  bool AnyError = false;
};

// What a text names on the file system. Hidden and system files are files like any other.
enum class PathKind { Nothing, File, Folder };
using FileExists = std::function<PathKind(const std::wstring& path)>;

// True when the lower-cased last three characters of the piece are an accepted suffix.
bool IsAcceptedArchiveName(const std::wstring& piece);

// Fills the table from CommandText (the argument text plus one blank), cutting at a blank where the
// text gathered so far names a file or folder. Each rejected piece (a file of another suffix, or a folder)
// appends its line to errorLines and sets AnyError.
void 書庫ファイル判別(const std::wstring& FileName, RunTable& table, std::vector<std::wstring>& errorLines,
                     const FileExists& fileExists, PathStyle style = kNativePaths);

// The text between the last separator and the last "." of the path; empty when it holds no ".".
std::wstring BaseNameOf(const std::wstring& path, PathStyle style);

// The argument text from single arguments: joined by single blanks, each whole, empty ones left out.
std::wstring JoinArguments(const std::vector<std::wstring>& arguments);

}  // namespace navul
