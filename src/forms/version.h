#pragma once
// The about window: how to use the program and which archive kinds can be used now.

#include <memory>
#include <string>

#include "core/about_text.h"
#include "platform/platform.h"

namespace navul {

class Version : public VersionEvents {
 public:
  Version(Platform& platform, AboutSettings about) : platform_(platform), about_(std::move(about)) {}

  // Creates the window, loads it (probes and the about text), then shows it.
  void Show();
  void OnLoad();

  void OnOk() override;
  void OnHelp() override;
  void OnClose() override;

  const std::wstring& Text() const { return text_; }

 private:
  Platform& platform_;
  AboutSettings about_;
  std::unique_ptr<VersionView> view_;
  std::wstring text_;
};

}  // namespace navul
