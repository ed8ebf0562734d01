#include "destination.h"

namespace navul {

std::wstring ChosenFolder(const std::wstring& comboText, PathStyle style) {
  return style.EndsInSeparator(comboText) ? comboText : comboText + style.separator;
}

bool IsOwnFolder(const std::wstring& chosenFolder, PathStyle style) { return chosenFolder == style.OwnFolder(); }

std::wstring FolderPart(const std::wstring& path, PathStyle style) {
  const std::size_t separator = path.rfind(style.separator);
  if (separator == std::wstring::npos) return std::wstring();
  return path.substr(0, separator + 1);
}

SlotFolder ExtractFolder(const std::wstring& chosenFolder, bool makeFolder, const std::wstring& archivePath,
                         const std::wstring& baseName, PathStyle style) {
  SlotFolder slot;
  const bool ownFolder = IsOwnFolder(chosenFolder, style);
  if (ownFolder) slot.extractFolder = FolderPart(archivePath, style);
  if (makeFolder) {
    // A relative archive has no folder part; its folder is then made under the chosen ".\".
    const std::wstring base = slot.extractFolder.empty() ? chosenFolder : slot.extractFolder;
    // "...lzh" has the base name "..": its folder would be the parent of the destination. Such a name
    // makes no new folder, like an empty base name.
    const std::wstring name = (baseName == L"." || baseName == L"..") ? std::wstring() : baseName;
    slot.folderToMake = base + name;
    slot.extractFolder = base + name + style.separator;
  } else if (!ownFolder) {
    slot.extractFolder = chosenFolder;
  }
  return slot;
}

}  // namespace navul
