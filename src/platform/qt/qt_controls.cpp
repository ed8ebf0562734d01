#include "qt_controls.h"

#include <utility>

namespace navul::qt {

QtComboBox::QtComboBox(QComboBox& combo) : combo_(combo) {
  combo_.setEditable(true);
  combo_.setInsertPolicy(QComboBox::NoInsert);
  combo_.setDuplicatesEnabled(true);
  combo_.setCompleter(nullptr);  // an inline completion would change the destination behind the user's back
}

std::wstring QtComboBox::Text() const { return combo_.currentText().toStdWString(); }

void QtComboBox::SetText(const std::wstring& text) { combo_.setEditText(QString::fromStdWString(text)); }

std::vector<std::wstring> QtComboBox::Items() const {
  std::vector<std::wstring> items;
  items.reserve(static_cast<std::size_t>(combo_.count()));
  for (int i = 0; i < combo_.count(); ++i) items.push_back(combo_.itemText(i).toStdWString());
  return items;
}

void QtComboBox::Append(const std::wstring& item) {
  // The first item becomes the current one, which would overwrite the text.
  const QString text = combo_.currentText();
  combo_.addItem(QString::fromStdWString(item));
  combo_.setEditText(text);
}

void QtComboBox::Clear() {
  combo_.clear();
  combo_.clearEditText();
}

TwoWayCheckBox::TwoWayCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) { setTristate(true); }

void TwoWayCheckBox::nextCheckState() {
  // A greyed box becomes checked, as a Windows check box does.
  setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

QtCheckBox::QtCheckBox(TwoWayCheckBox& box, std::function<void()> onClick) : box_(box) {
  if (onClick) QObject::connect(&box_, &QCheckBox::stateChanged, &box_, [handler = std::move(onClick)] { handler(); });
}

int QtCheckBox::Value() const {
  switch (box_.checkState()) {
    case Qt::Checked:
      return 1;
    case Qt::PartiallyChecked:
      return 2;
    case Qt::Unchecked:
      break;
  }
  return 0;
}

bool QtCheckBox::SetValue(int value) {
  static constexpr Qt::CheckState kStates[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
  if (value < 0 || value > 2) return false;
  box_.setCheckState(kStates[value]);  // raises the click handler when the state changes
  return true;
}

bool QtCheckBox::Enabled() const { return box_.isEnabled(); }

void QtCheckBox::SetEnabled(bool enabled) { box_.setEnabled(enabled); }

}  // namespace navul::qt
