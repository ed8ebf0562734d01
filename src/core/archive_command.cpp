/*
 * Turns an archive path and a folder into the quoted command for the library that the archive's
 * last characters select, and reads the folder back out of such a command.
 */
#include "archive_command.h"

namespace navul {

bool HoldsUnusableCharacter(const std::wstring& path) {
  return path.find(L'"') != std::wstring::npos || path.find(L'\0') != std::wstring::npos;
}

ArchiverCommand BuildArchiverCommand(const std::wstring& archive, const std::wstring& folder) {
  ArchiverCommand command;
  command.kind = FindArchiveKind(archive);
  if (command.kind == nullptr) {
    command.status = ArchiverCommand::Status::UnknownKind;
    return command;
  }
  // Quotes are not escaped below, so such paths must be refused first; kind stays set, but text
  // stays empty.
  if (HoldsUnusableCharacter(archive) || HoldsUnusableCharacter(folder)) {
    command.status = ArchiverCommand::Status::UnusableCharacter;
    return command;
  }
  command.status = ArchiverCommand::Status::Ready;
  // The 5 counts four quotes and the blank between the paths.
  command.text.reserve(command.kind->prefix.size() + archive.size() + folder.size() + 5);
  command.text += command.kind->prefix;
  command.text += L'"';
  command.text += archive;
  command.text += L"\" \"";
  command.text += folder;
  command.text += L'"';
  return command;
}

std::optional<std::string_view> FolderOfCommand(std::string_view command) {
  if (command.size() < 5 || command.back() != '"') return std::nullopt;
  // Starts before the closing quote: in x "a" "b" it finds index 6, and the result is b.
  const std::size_t open = command.rfind('"', command.size() - 2);
  // The archive's quotes before it.
  if (open == std::string_view::npos || open < 3 || command.substr(open - 2, 2) != "\" " ||
      command.rfind('"', open - 3) == std::string_view::npos) {
    return std::nullopt;
  }
  return command.substr(open + 1, command.size() - open - 2);
}

}  // namespace navul
