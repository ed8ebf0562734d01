#include "err_form.h"

namespace navul {

void ErrForm::AppendLine(const std::wstring& line) {
  if (!view_) view_ = platform_.desktop.CreateErrorWindow(*this);
  view_->AppendLine(line);
  lines_.push_back(line);
}

void ErrForm::Show() {
  if (!view_) view_ = platform_.desktop.CreateErrorWindow(*this);
  view_->Show();
}

void ErrForm::Command1_Click() { platform_.desktop.EndProgram(); }

void ErrForm::Form_QueryUnload() { platform_.desktop.EndProgram(); }

}  // namespace navul
