#pragma once
// The about window's text: how to use the program and which archive kinds can be used now.

#include <array>
#include <string>

#include "archive_kinds.h"

namespace navul {

struct AboutSettings {
  std::wstring CreditLine;
  std::wstring WebAddress;
  std::wstring MailAddress;
};

// usable[i] tells whether kAboutProbes[i] answered.
std::wstring ComposeAboutText(const std::array<bool, kAboutProbeCount>& usable, const AboutSettings& settings);

}  // namespace navul
