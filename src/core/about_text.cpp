/*
 * Builds the about window's text as one string with CRLF between lines, listing the label of each
 * archive kind that answered and then how many there were.
 */
#include "about_text.h"

#include "texts.h"

namespace navul {

std::wstring ComposeAboutText(std::span<const bool> usable, std::span<const ArchiveKind* const> probes,
                              const AboutSettings& settings) {
  constexpr const wchar_t* kCrLf = L"\r\n";
  std::wstring text;
  text += texts::kAboutLine1;
  text += kCrLf;
  text += texts::kAboutLine2;
  text += kCrLf;
  text += kCrLf;
  text += texts::kAboutKindsHeading;
  unsigned count = 0;
  // The shorter span ends the loop, so surplus entries in either are ignored; with nothing usable,
  // the heading is followed directly by a count of 0.
  for (std::size_t i = 0; i < usable.size() && i < probes.size(); ++i) {
    if (!usable[i]) continue;
    text += kCrLf;
    text += probes[i]->aboutLabel;
    ++count;
  }
  text += kCrLf;
  text += texts::kAboutCountBefore;
  text += std::to_wstring(count);
  text += texts::kAboutCountAfter;
  text += kCrLf;
  text += kCrLf;
  text += texts::kAboutCopyright;
  text += kCrLf;
  text += settings.CreditLine;
  text += kCrLf;
  text += kCrLf;
  text += texts::kAboutUrl;
  text += settings.WebAddress;
  text += kCrLf;
  text += texts::kAboutMail;
  text += settings.MailAddress;
  return text;
}

}  // namespace navul
