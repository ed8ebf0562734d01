#pragma once
// The program's message loop: Tab, Enter and Escape handled as in a dialog for every window.

#include <windows.h>

namespace navul::win32 {

// Translates and dispatches one message, through the dialog keys of the window it belongs to.
void DispatchOneMessage(MSG& message);

// Handles what is queued and returns; a quit request stays queued for the main loop.
void ProcessPendingMessages();

// Runs until WM_QUIT and returns its exit code.
int RunMessageLoop();

}  // namespace navul::win32
