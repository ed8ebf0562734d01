#pragma once
// Splitting the dropped arguments into paths and screening them by suffix.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "path_style.h"

namespace navul {

// The table of the dropped files of this process. It grows with the arguments:
// there is no slot limit, and Files and BaseNames always have LastIndex + 1 slots or more.
struct RunTable {
  std::vector<std::wstring> Files;
  std::vector<std::wstring> BaseNames;
  std::size_t LastIndex = 0;
  bool AnyError = false;
};

// What a text names on the file system. Hidden and system files are files like any other, and so is
// anything that exists and is no folder: a FIFO, a device, a dangling link.
enum class PathKind { Nothing, File, Folder };
using FileExists = std::function<PathKind(const std::wstring& path)>;

// True when the last three characters of the piece, in any case, are the key of an archive kind.
bool IsAcceptedArchiveName(const std::wstring& piece);

// Fills the table from the dropped arguments, empty ones left out. An argument that names something is
// one piece, whatever blanks it holds. One that names nothing is joined with the arguments after it at
// the first blank where the joined text names something (a path that a caller passed unquoted); when
// no join does, it gets the not-found line and its slot stays empty. A piece that names something
// and is rejected (a file of another suffix, or a folder) appends its line to errorLines and sets AnyError.
void ScreenArguments(const std::vector<std::wstring>& arguments, RunTable& table, std::vector<std::wstring>& errorLines,
                     const FileExists& fileExists, PathStyle style = kNativePaths);

// The text between the last separator and the last "." of the path; empty when it holds no ".".
std::wstring BaseNameOf(const std::wstring& path, PathStyle style);

}  // namespace navul
