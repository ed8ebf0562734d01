#pragma once
// The main window: destination combo box, three options, OK, Cancel, browse and clear history.

#include <windows.h>

#include <memory>

#include "platform/views.h"

namespace navul::win32 {

// Created hidden, owned by owner (a hidden window, so that it gets no taskbar button).
std::unique_ptr<MainView> CreateMainWindow(MainEvents& events, HINSTANCE instance, HWND owner);

}  // namespace navul::win32
