/*
 * Passes each shell request to a free function, adding the system's shell functions, the ANSI code
 * page and the owner as an HWND. The folder dialog alone needs more: COM is started on the calling
 * thread around it.
 */
#include "platform/win32/ui/win32_shell.h"

#include <objbase.h>

#include "platform/win32/ui/browse_request.h"
#include "platform/win32/system/win_code_page.h"

namespace navul::win32 {

namespace {

// Built on first use and then shared by all requests.
const CodePage& Ansi() {
  static const WinCodePage ansi;
  return ansi;
}

}  // namespace

void Win32Shell::OpenFolder(WindowHandle owner, const std::wstring& folder, bool withFolderTree) {
  OpenFolderWith(SystemShellApi(), Ansi(), static_cast<HWND>(owner), folder, withFolderTree);
}

bool Win32Shell::OpenFile(WindowHandle owner, const std::wstring& file) {
  return OpenFileWith(SystemShellApi(), Ansi(), static_cast<HWND>(owner), file);
}

std::optional<std::wstring> Win32Shell::BrowseForFolder(WindowHandle owner, const std::wstring& title,
                                                        const std::wstring& initialFolder) {
  // The folder dialog wants COM on this thread; balance only what this call started.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::optional<std::wstring> picked =
      BrowseForFolderWith(SystemShellApi(), Ansi(), static_cast<HWND>(owner), title, initialFolder);
  // S_FALSE, for a thread that already had COM, is a success too and needs its CoUninitialize.
  // RPC_E_CHANGED_MODE is a failure that added no count, so balancing it would take away someone
  // else's.
  if (SUCCEEDED(com)) CoUninitialize();
  return picked;
}

}  // namespace navul::win32
