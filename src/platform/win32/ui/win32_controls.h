#pragma once
// The combo box and check boxes of the windows, over their window handles.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/controls.h"

namespace navul::win32 {

std::wstring WindowText(HWND window);

class Win32ComboBox final : public ComboBox {
 public:
  void Attach(HWND combo) { combo_ = combo; }
  std::wstring Text() const override;
  void SetText(const std::wstring& text) override;
  std::vector<std::wstring> Items() const override;
  void Append(const std::wstring& item) override;
  void Clear() override;

 private:
  HWND combo_ = nullptr;
};

// A three-state box whose clicks the window turns into 0 <-> 1 itself, so that a user's click and a
// value set by the program raise the same click handler.
class Win32CheckBox final : public CheckBox {
 public:
  void Attach(HWND box, std::function<void()> onClick) {
    box_ = box;
    onClick_ = std::move(onClick);
  }
  int Value() const override;
  bool SetValue(int value) override;
  bool Enabled() const override;
  void SetEnabled(bool enabled) override;
  // A click by the user: a checked box is cleared, any other is checked.
  void UserClick();

 private:
  HWND box_ = nullptr;
  std::function<void()> onClick_;
};

}  // namespace navul::win32
