// navul.exe: the Windows platform wired to the three forms.

#include <windows.h>
#include <commctrl.h>

#include "about_settings.h"
#include "forms/err_form.h"
#include "forms/main_form.h"
#include "forms/version.h"
#include "platform/win32/system/win32_archivers.h"
#include "platform/win32/system/win32_file_system.h"
#include "platform/win32/system/win32_process.h"
#include "platform/win32/ui/win32_desktop.h"
#include "platform/win32/ui/message_loop.h"
#include "platform/win32/ui/win32_shell.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // The archivers are loaded by full path from chosen folders; this also keeps the current folder out
  // of the search for the DLLs those libraries load in turn.
  SetDllDirectoryW(L"");
  // The manifest asks for the version 6 controls; they are registered here.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  try {
    navul::win32::Win32Desktop desktop(instance);
    navul::win32::Win32FileSystem files;
    navul::win32::Win32Process process;
    navul::win32::Win32Shell shell;
    navul::win32::Win32Archivers archivers;
    navul::Platform platform{desktop, files, process, shell, archivers};

    navul::ErrForm errForm(platform);
    navul::Version version(platform, navul::BuildAboutSettings());
    navul::Main main(platform, errForm, version);
    main.Start();
    // The program ends through one of its windows; the loop only returns on a quit request.
    return navul::win32::RunMessageLoop();
  } catch (...) {
    // Nothing to show: no window could be made. Leave with a failure code rather than hang.
    return 1;
  }
}
