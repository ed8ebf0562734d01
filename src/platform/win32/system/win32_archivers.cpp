/*
 * Finds the archiver DLLs, loads them and calls their entries. Call and CallVersionQuery both get
 * the library from Load, which searches the folders in order and keeps what it loaded in loaded_,
 * and then look the entry up by name with the signature that passOwner selects. Before it runs a
 * command, Call checks the folder named in it with PlantedLinkOnTheWay. The output buffer is
 * shared by the calls of one object.
 */
#include "platform/win32/system/win32_archivers.h"

#include <algorithm>

#include "core/archive_command.h"
#include "platform/win32/system/planted_links.h"
#include "platform/win32/system/win32_process.h"
#include "platform/win32/system/win_code_page.h"

namespace navul::win32 {

namespace {

// The command entries and version queries, all __stdcall.
using CommandEntry = int(WINAPI*)(HWND owner, LPCSTR command, LPSTR output, DWORD size);
using CommandEntryWithoutOwner = int(WINAPI*)(LPCSTR command, LPSTR output, DWORD size);
using VersionQuery = WORD(WINAPI*)();
using WideVersionQuery = int(WINAPI*)();  // the one without an owner window returns a full int

// A buffer that is too small makes get return the size needed, terminator included; a success
// returns the length without it. If the second try does not fit either, the result is empty, which
// the search then drops as not absolute.
std::wstring FolderText(UINT(WINAPI* get)(LPWSTR, UINT)) {
  std::wstring folder(MAX_PATH, L'\0');
  UINT length = get(folder.data(), static_cast<UINT>(folder.size()));
  if (length > folder.size()) {
    folder.resize(length);
    length = get(folder.data(), static_cast<UINT>(folder.size()));
  }
  folder.resize(length <= folder.size() ? length : 0);
  return folder;
}

std::wstring Variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  // A value that grew between the two calls does not fit; it is then taken as empty, not cut
  // short.
  value.resize(length < size ? length : 0);
  return value;
}

// Outer blanks go first, then one pair of quotes, so that blanks inside the quotes stay.
std::wstring Trimmed(std::wstring text) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  text.erase(0, start);
  // A PATH entry may be quoted because of its blanks.
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
  return text;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Widens byte by byte, which is right for ASCII names only.
std::wstring WideName(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

// "C:tools" and "\tools" are refused, since they depend on the current folder or drive.
bool IsAbsoluteFolder(const std::wstring& folder) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (folder.size() >= 3 && folder[1] == L':' && separator(folder[2])) {
    const wchar_t drive = folder[0];
    return (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
  }
  return folder.size() >= 3 && separator(folder[0]) && separator(folder[1]);
}

std::vector<std::wstring> LibrarySearchFolders(const std::wstring& executableFolder, const std::wstring& systemFolder,
                                               const std::wstring& windowsFolder, const std::wstring& pathVariable) {
  std::vector<std::wstring> folders;
  const auto add = [&folders](const std::wstring& folder) {
    if (!IsAbsoluteFolder(folder)) return;
    // The first place of a folder counts. The comparison is exact, so another spelling of the same
    // folder stays in and merely costs a second look.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  };
  add(executableFolder);
  add(systemFolder);
  add(windowsFolder);
  std::size_t start = 0;
  // The last entry has no ';' after it, so its end is the text's size. Empty entries, as in
  // "C:\a;;D:\b", are dropped by add.
  while (start <= pathVariable.size()) {
    const std::size_t end = std::min(pathVariable.find(L';', start), pathVariable.size());
    add(Trimmed(pathVariable.substr(start, end - start)));
    start = end + 1;
  }
  return folders;
}

std::vector<std::wstring> SystemLibrarySearchFolders() {
  return LibrarySearchFolders(FolderOfModulePath(ExecutablePath()), FolderText(&GetSystemDirectoryW),
                              FolderText(&GetWindowsDirectoryW), Variable(L"PATH"));
}

Win32Archivers::Win32Archivers() = default;

// The flag, not an empty list, tells the two modes apart: an empty list given here means that
// nothing is searched.
Win32Archivers::Win32Archivers(std::vector<std::wstring> folders) : fixedFolders_(true), folders_(std::move(folders)) {}

const Library* Win32Archivers::Load(std::string_view library) {
  // Only successes are remembered. A library that was not found is searched for again at the next
  // call, with the folders taken anew unless they are fixed.
  if (const auto found = loaded_.find(library); found != loaded_.end()) return found->second.library.get();
  const std::vector<std::wstring> folders = fixedFolders_ ? folders_ : SystemLibrarySearchFolders();
  const std::wstring fileName = WideName(library) + L".dll";
  for (const std::wstring& folder : folders) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += fileName;
    if (!IsFile(path)) continue;
    // By its full path; the library's own dependencies are then looked for beside it first.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // A file that exists but does not load does not end the search; a later folder may hold one
    // that does.
    if (!module) continue;
    // The entry is made only after the load succeeded, so loaded_ holds no null library. Map
    // entries do not move, so the returned pointer outlasts later loads.
    Loaded& entry = loaded_[std::string(library)];
    entry.library = std::make_unique<Library>(module);
    entry.path = path;
    return entry.library.get();
  }
  return nullptr;
}

std::wstring Win32Archivers::LoadedPath(std::string_view library) const {
  const auto found = loaded_.find(library);
  return found == loaded_.end() ? std::wstring() : found->second.path;
}

ArchiverResult Win32Archivers::Call(const ArchiveKind& kind, const std::string& command, WindowHandle window) {
  ArchiverResult result;
  const Library* loaded = Load(kind.library);
  if (!loaded) {
    result.status = ArchiverResult::Status::LibraryMissing;
    return result;
  }
  const std::string name(kind.entry);
  // Only the pointer that fits the kind is looked up and the other stays null, so both are null
  // exactly when the entry is missing. Calling with the wrong signature would upset the stack, as
  // __stdcall entries remove their own arguments.
  const auto withOwner = kind.passOwner ? loaded->Entry<CommandEntry>(name) : nullptr;
  const auto withoutOwner = kind.passOwner ? nullptr : loaded->Entry<CommandEntryWithoutOwner>(name);
  if (!withOwner && !withoutOwner) {
    result.status = ArchiverResult::Status::EntryMissing;
    return result;
  }
  result.status = ArchiverResult::Status::Called;
  // The library would follow a link that someone else put on the way to the folder; refused as the
  // Linux adapters refuse it, with the code of a folder that cannot be made. The folder is read back
  // from the bytes the library gets, which it takes in the same code page.
  const std::optional<std::string_view> folder = FolderOfCommand(command);
  // A command in which no folder is found goes on to the library without this check.
  if (folder && PlantedLinkOnTheWay(WinCodePage().Decode(*folder))) {
    result.code = kRefusedFolderCode;
    return result;
  }
  // Allocated once and not cleared between calls, so text from an earlier call may still be in it.
  if (output_.empty()) output_.assign(kOutputSize, '\0');
  const int code = withOwner ? withOwner(static_cast<HWND>(window), command.c_str(), output_.data(), kOutputSize)
                             : withoutOwner(command.c_str(), output_.data(), kOutputSize);
  // A negative return keeps its bits: -1 becomes 0xFFFFFFFF.
  result.code = static_cast<std::uint32_t>(code);
  return result;
}

// The result says whether the query could be made; the version it returns is dropped.
bool Win32Archivers::CallVersionQuery(const ArchiveKind& kind) {
  const Library* loaded = Load(kind.library);
  if (!loaded) return false;
  const std::string name(kind.versionQuery);
  // The library whose entry takes no window is also the one whose version query returns a full int.
  if (!kind.passOwner) {
    const auto query = loaded->Entry<WideVersionQuery>(name);
    if (!query) return false;
    query();
    return true;
  }
  const auto query = loaded->Entry<VersionQuery>(name);
  if (!query) return false;
  query();
  return true;
}

}  // namespace navul::win32
