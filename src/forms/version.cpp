#include "forms/version.h"

#include <utility>

#include "core/error_lines.h"
#include "core/path_style.h"
#include "core/texts.h"

namespace navul {

void Version::Show() {
  if (!view_) {
    view_ = platform_.desktop.CreateVersionWindow(*this);
    OnLoad();
  }
  view_->Show();
}

void Version::OnLoad() {
  std::array<bool, kAboutProbeCount> usable{};
  for (std::size_t k = 0; k < kAboutProbes.size(); ++k) {
    // Each probe stands on its own; the number a query returns is not used.
    usable[k] = platform_.archivers.CallVersionQuery(*kAboutProbes[k]);
  }
  text_ = ComposeAboutText(usable, about_);
  view_->SetAboutText(text_);
}

void Version::OnOk() { platform_.desktop.EndProgram(); }

void Version::OnHelp() {
  std::wstring path = platform_.process.ExecutableFolder();
  if (!kNativePaths.EndsInSeparator(path)) path += kNativePaths.separator;
  path += texts::kHelpFile;
  // A help file the user put beside the program still wins; otherwise the guide that ships with it.
  if (platform_.files.Kind(path) != PathKind::File) {
    if (std::wstring guide = platform_.process.GuideFile(); !guide.empty()) path = std::move(guide);
  }
  // Told, since a HELP that does nothing leaves the user guessing (no browser, a guide left out).
  if (!platform_.shell.OpenFile(view_->Handle(), path)) {
    platform_.desktop.ShowError(view_->Handle(), ErrorLine(texts::kCannotOpenHelp, path), texts::kMainCaption);
  }
}

void Version::OnClose() { platform_.desktop.EndProgram(); }

}  // namespace navul
