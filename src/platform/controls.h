#pragma once
// The controls the forms read and set.

#include <string>
#include <vector>

namespace navul {

// Opaque window handle, given as owner to archivers and the shell.
using WindowHandle = void*;

class ComboBox {
 public:
  virtual ~ComboBox() = default;
  virtual std::wstring Text() const = 0;
  virtual void SetText(const std::wstring& text) = 0;
  virtual std::vector<std::wstring> Items() const = 0;
  virtual void Append(const std::wstring& item) = 0;
  // Removes every item; the text field is emptied with them.
  virtual void Clear() = 0;
};

class CheckBox {
 public:
  virtual ~CheckBox() = default;
  // 0 cleared, 1 checked, 2 greyed.
  virtual int Value() const = 0;
  // Values 0 to 2; any other is refused (false) and changes nothing. A different value raises the
  // box's click event, as a click by the user does.
  virtual bool SetValue(int value) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
};

}  // namespace navul
