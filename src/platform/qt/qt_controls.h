#pragma once
// The combo box and the check boxes of the main window as the forms see them.

#include <QCheckBox>
#include <QComboBox>
#include <functional>

#include "platform/controls.h"

namespace navul::qt {

// Editable, unsorted, no completion: what is typed stays exactly as typed, and typing adds no item.
class QtComboBox : public ComboBox {
 public:
  explicit QtComboBox(QComboBox& combo);

  std::wstring Text() const override;
  void SetText(const std::wstring& text) override;
  std::vector<std::wstring> Items() const override;
  // Leaves the text as it is, as appending to a Windows combo box does.
  void Append(const std::wstring& item) override;
  void Clear() override;

 private:
  QComboBox& combo_;
};

// A box that shows the greyed third state when it is set, while a click only checks or clears it.
class TwoWayCheckBox : public QCheckBox {
 public:
  TwoWayCheckBox(const QString& text, QWidget* parent);

 protected:
  void nextCheckState() override;
};

class QtCheckBox : public CheckBox {
 public:
  // onClick runs whenever the value changes, by a click or by SetValue.
  QtCheckBox(TwoWayCheckBox& box, std::function<void()> onClick);

  int Value() const override;
  bool SetValue(int value) override;
  bool Enabled() const override;
  void SetEnabled(bool enabled) override;

 private:
  TwoWayCheckBox& box_;
};

}  // namespace navul::qt
