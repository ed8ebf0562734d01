// Shows the about window on its own with a sample text, for looking at it: ＯＫ and closing quit.
#include <windows.h>

#include <array>

#include "core/about_text.h"
#include "platform/win32/ui/version_window.h"

namespace {

class QuitOnLeave : public navul::VersionEvents {
 public:
  void OnOk() override { PostQuitMessage(0); }
  void OnHelp() override { MessageBeep(MB_OK); }
  void OnClose() override { PostQuitMessage(0); }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  QuitOnLeave events;
  auto window = navul::win32::CreateVersionWindow(events, instance);
  const std::array<bool, 8> usable{true, true, false, true, true, true, false, false};
  window->SetAboutText(navul::ComposeAboutText(
      usable, navul::AboutSettings{L"NAVUL 開発チーム", L"https://navul.example.org/", L"support@navul.example.org"}));
  window->Show();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(static_cast<HWND>(window->Handle()), &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return 0;
}
