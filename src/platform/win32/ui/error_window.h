#pragma once
// The error list window: one line per file that was rejected or not handled.

#include <windows.h>

#include <memory>

#include "platform/views.h"

namespace navul::win32 {

// Created hidden, owned by owner (a hidden window, so that it gets no taskbar button).
std::unique_ptr<ErrorView> CreateErrorWindow(ErrorEvents& events, HINSTANCE instance, HWND owner);

}  // namespace navul::win32
