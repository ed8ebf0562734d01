#pragma once
// Where an archive goes: the chosen folder, the archive's own folder, or a folder named after it.

#include <optional>
#include <string>

#include "path_style.h"

namespace navul {

// The combo box text with the separator appended when it lacks one ("." becomes ".\").
// Call only with a non-empty text: an empty one means no run.
std::wstring ChosenFolder(const std::wstring& comboText, PathStyle style = kNativePaths);

bool IsOwnFolder(const std::wstring& chosenFolder, PathStyle style = kNativePaths);

// The folder part of a path, up to and including its last separator; empty when it has none.
std::wstring FolderPart(const std::wstring& path, PathStyle style = kNativePaths);

struct SlotFolder {
  std::wstring extractFolder;                // ends in the separator
  std::optional<std::wstring> folderToMake;  // without trailing separator; only with the make-folder option
};

// The folder for one archive of the run from the chosen folder, the make-folder option, the archive's
// path and its base name.
SlotFolder ExtractFolder(const std::wstring& chosenFolder, bool makeFolder, const std::wstring& archivePath,
                         const std::wstring& baseName, PathStyle style = kNativePaths);

}  // namespace navul
