#pragma once
// The pieces of the ANSI folder browse dialog, apart from the window so that they can be tested:
// reading 8-bit text from an address, filling the browse record, the dialog's hook, and the
// request itself over a table of shell calls.

#include <cstddef>
#include <optional>
#include <string>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "core/code_page.h"

namespace navul::win32 {

// The 8-bit text at address, at most maxBytes bytes and ending before its first NUL, converted
// from the code page and cut at its first NUL character. Reads no byte past the first NUL.
std::wstring StrFromPtr(const void* address, std::size_t maxBytes, const CodePage& codePage);

// Places a callback's address into the browse record.
template <class Function>
constexpr Function FnAddress(Function function) {
  return function;
}

// The dialog's hook: once the dialog has opened, selects the folder named by the 8-bit text
// that data points to (260 bytes at most). Always returns 0.
int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data);

// The browse record for a request: title and initial are 8-bit texts whose c_str() must stay
// valid until the dialog has closed.
BROWSEINFOA FillBrowseInfo(HWND owner, const std::string& title, const std::string& initial);

// The shell calls a browse or open request makes; the system's in SystemShellApi().
struct ShellApi {
  PIDLIST_ABSOLUTE(WINAPI* browseForFolder)(LPBROWSEINFOA info);
  BOOL(WINAPI* pathFromIdList)(PCIDLIST_ABSOLUTE list, LPSTR path);
  void(WINAPI* freeIdList)(LPVOID memory);
  HINSTANCE(WINAPI* execute)(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder, INT showCommand);
};
ShellApi SystemShellApi();

// Shows the dialog with title, preselecting initial (nothing when empty or not representable in
// the code page). The picked folder's path as the shell gives it, or nothing on Cancel or for an
// item that has no file-system path. The item list is released exactly when the dialog returned one.
std::optional<std::wstring> BrowseForFolderWith(const ShellApi& api, const CodePage& codePage, HWND owner,
                                                const std::wstring& title, const std::wstring& initial);

// ShellExecuteA(owner, verb, target, NULL, NULL, showCommand); true when the shell took the request (its
// result above 32). A target the code page cannot represent is not opened: its '?' stand-ins could name
// another file.
bool ExecuteWith(const ShellApi& api, const CodePage& codePage, HWND owner, const char* verb,
                 const std::wstring& target, int showCommand);

// A folder: "Explore" with the folder tree, "open" without, shown normally. The result is not examined.
void OpenFolderWith(const ShellApi& api, const CodePage& codePage, HWND owner, const std::wstring& folder,
                    bool withFolderTree);

// A file: "open", shown as the program it opens in pleases (SW_SHOW); true when the shell took it.
bool OpenFileWith(const ShellApi& api, const CodePage& codePage, HWND owner, const std::wstring& file);

}  // namespace navul::win32
