#pragma once
// The about window on Windows.

#include <memory>

#include <windows.h>

#include "platform/views.h"

namespace navul::win32 {

std::unique_ptr<VersionView> CreateVersionWindow(VersionEvents& events, HINSTANCE instance);

}  // namespace navul::win32
