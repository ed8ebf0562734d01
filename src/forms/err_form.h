#pragma once
// The error list window: collects the lines of rejected and unhandled files, shown after the run.

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace navul {

class ErrForm : public ErrorEvents {
 public:
  explicit ErrForm(Platform& platform) : platform_(platform) {}

  // Creates the window hidden on the first line; control characters are shown as escapes.
  void AppendLine(const std::wstring& line);
  void Show();
  const std::vector<std::wstring>& Lines() const { return lines_; }

  void OnOk() override;
  void OnClose() override;

 private:
  Platform& platform_;
  std::unique_ptr<ErrorView> view_;
  std::vector<std::wstring> lines_;
};

}  // namespace navul
