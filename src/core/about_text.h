#pragma once
// The about window's text: how to use the program and which archive kinds can be used now.

#include <array>
#include <span>
#include <string>

#include "archive_kinds.h"

namespace navul {

struct AboutSettings {
  std::wstring CreditLine;
  std::wstring WebAddress;
  std::wstring MailAddress;
};

// usable[i] tells whether probes[i] answered; probes are the about window's rows of one program.
std::wstring ComposeAboutText(std::span<const bool> usable, std::span<const ArchiveKind* const> probes,
                              const AboutSettings& settings);

// usable[i] tells whether kAboutProbes[i] answered.
inline std::wstring ComposeAboutText(const std::array<bool, kAboutProbeCount>& usable, const AboutSettings& settings) {
  return ComposeAboutText(usable, kAboutProbes, settings);
}

}  // namespace navul
