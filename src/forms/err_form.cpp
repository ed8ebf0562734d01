#include "forms/err_form.h"

#include "core/shown_line.h"

namespace navul {

void ErrForm::AppendLine(const std::wstring& line) {
  // Every line passes here: a control character in a name must not break or forge a line.
  const std::wstring shown = ShowControls(line);
  if (!view_) view_ = platform_.desktop.CreateErrorWindow(*this);
  view_->AppendLine(shown);
  lines_.push_back(shown);
}

void ErrForm::Show() {
  if (!view_) view_ = platform_.desktop.CreateErrorWindow(*this);
  view_->Show();
}

void ErrForm::OnOk() { platform_.desktop.EndProgram(); }

void ErrForm::OnClose() { platform_.desktop.EndProgram(); }

}  // namespace navul
