#include "platform/win32/ui/browse_request.h"

#include <cstring>
#include <string_view>

#include "core/error_lines.h"
#include "platform/win32/system/win_code_page.h"

namespace navul::win32 {

namespace {

// The shell's longest path with its NUL; also the size of the hook's initial-selection buffer.
constexpr std::size_t kPathBytes = MAX_PATH;

}  // namespace

std::wstring StrFromPtr(const void* address, std::size_t maxBytes, const CodePage& codePage) {
  if (address == nullptr || maxBytes == 0) return {};
  const char* source = static_cast<const char*>(address);
  // Copy up to the first NUL only: the text may sit in a buffer shorter than maxBytes.
  const void* nul = std::memchr(source, '\0', maxBytes);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - source) : maxBytes;
  std::string bytes(length, '\0');
  if (length > 0) std::memcpy(bytes.data(), source, length);
  return TrimAtNull(codePage.Decode(bytes));
}

int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM /*lParam*/, LPARAM data) {
  if (message == BFFM_INITIALIZED) {
    static const WinCodePage ansi;
    const std::wstring initial = StrFromPtr(reinterpret_cast<const void*>(data), kPathBytes, ansi);
    std::string bytes;
    ansi.Encode(initial, bytes);
    // wParam TRUE: lParam is a path text, not an item list.
    SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(bytes.c_str()));
  }
  return 0;
}

BROWSEINFOA FillBrowseInfo(HWND owner, const std::string& title, const std::string& initial) {
  BROWSEINFOA info;
  info.hwndOwner = owner;
  info.pidlRoot = nullptr;        // the tree starts at the desktop
  info.pszDisplayName = nullptr;  // the display name is not wanted
  info.lpszTitle = title.c_str();
  info.ulFlags = 0;
  info.lpfn = FnAddress(&BrowseCallback);
  info.lParam = reinterpret_cast<LPARAM>(initial.c_str());
  info.iImage = 0;
  return info;
}

ShellApi SystemShellApi() {
  return ShellApi{&SHBrowseForFolderA, &SHGetPathFromIDListA, &CoTaskMemFree, &ShellExecuteA};
}

std::optional<std::wstring> BrowseForFolderWith(const ShellApi& api, const CodePage& codePage, HWND owner,
                                                const std::wstring& title, const std::wstring& initial) {
  std::string titleBytes;
  codePage.Encode(title, titleBytes);
  std::string initialBytes;
  if (!codePage.Encode(initial, initialBytes)) initialBytes.clear();
  // The hook may read a whole path's worth of bytes: give it that much, NUL-padded.
  if (initialBytes.size() < kPathBytes) initialBytes.resize(kPathBytes, '\0');

  BROWSEINFOA info = FillBrowseInfo(owner, titleBytes, initialBytes);
  PIDLIST_ABSOLUTE list = api.browseForFolder(&info);
  if (list == nullptr) return std::nullopt;

  char path[kPathBytes] = {};
  std::optional<std::wstring> picked;
  if (api.pathFromIdList(list, path)) picked = StrFromPtr(path, sizeof path, codePage);
  api.freeIdList(list);
  return picked;
}

bool ExecuteWith(const ShellApi& api, const CodePage& codePage, HWND owner, const char* verb,
                 const std::wstring& target, int showCommand) {
  std::string bytes;
  if (!codePage.Encode(target, bytes)) return false;
  // The shell's old convention: a value of 32 or less is an error code (SE_ERR_NOASSOC is 31).
  return reinterpret_cast<INT_PTR>(api.execute(owner, verb, bytes.c_str(), nullptr, nullptr, showCommand)) > 32;
}

void OpenFolderWith(const ShellApi& api, const CodePage& codePage, HWND owner, const std::wstring& folder,
                    bool withFolderTree) {
  ExecuteWith(api, codePage, owner, withFolderTree ? "Explore" : "open", folder, SW_SHOWNORMAL);
}

bool OpenFileWith(const ShellApi& api, const CodePage& codePage, HWND owner, const std::wstring& file) {
  return ExecuteWith(api, codePage, owner, "open", file, SW_SHOW);
}

}  // namespace navul::win32
