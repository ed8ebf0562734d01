/*
 * Both loops pass messages to DispatchOneMessage, which offers each to its top-level window's
 * dialog keys first and dispatches it normally only if they leave it.
 */
#include "platform/win32/ui/message_loop.h"

namespace navul::win32 {

void DispatchOneMessage(MSG& message) {
  HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (root && IsDialogMessageW(root, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void ProcessPendingMessages() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // PeekMessageW has already removed the quit message, so it is posted again with the same
      // exit code.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    DispatchOneMessage(message);
  }
}

int RunMessageLoop() {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    DispatchOneMessage(message);
  }
}

}  // namespace navul::win32
