/*
 * Reads and changes a combo box and check boxes by sending messages to their window handles, so
 * text, items and check state live in the controls and nothing is cached here. Attach has to come
 * first, since the other methods work on the stored handle. A user's click and a value set by the
 * program both pass through SetValue, which raises the click handler.
 */
#include "platform/win32/ui/win32_controls.h"

namespace navul::win32 {

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // GetWindowTextW also writes a terminating null, so a text of 5 characters needs a buffer of 6.
  // The resize below cuts off the null and whatever a shorter copy left unused.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

std::wstring Win32ComboBox::Text() const { return WindowText(combo_); }

void Win32ComboBox::SetText(const std::wstring& text) { SetWindowTextW(combo_, text.c_str()); }

std::vector<std::wstring> Win32ComboBox::Items() const {
  std::vector<std::wstring> items;
  const auto count = SendMessageW(combo_, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const auto index = static_cast<WPARAM>(i);
    const auto length = SendMessageW(combo_, CB_GETLBTEXTLEN, index, 0);
    if (length == CB_ERR) {
      // An item whose length cannot be read still gets an empty entry, so positions in the result
      // match those in the list.
      items.emplace_back();
      continue;
    }
    std::wstring item(static_cast<std::size_t>(length) + 1, L'\0');
    const auto copied = SendMessageW(combo_, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(item.data()));
    item.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    items.push_back(std::move(item));
  }
  return items;
}

void Win32ComboBox::Append(const std::wstring& item) {
  // The list is not sorted: an item added at the end stays there.
  SendMessageW(combo_, CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(item.c_str()));
}

void Win32ComboBox::Clear() {
  SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
  SetWindowTextW(combo_, L"");
}

int Win32CheckBox::Value() const { return static_cast<int>(SendMessageW(box_, BM_GETCHECK, 0, 0)); }

bool Win32CheckBox::SetValue(int value) {
  if (value < 0 || value > 2) return false;
  // Setting the value the box already has succeeds without raising the handler, so a handler that
  // sets the same value again ends here instead of recursing.
  if (Value() == value) return true;
  SendMessageW(box_, BM_SETCHECK, static_cast<WPARAM>(value), 0);
  if (onClick_) onClick_();
  return true;
}

bool Win32CheckBox::Enabled() const { return IsWindowEnabled(box_) != FALSE; }

void Win32CheckBox::SetEnabled(bool enabled) { EnableWindow(box_, enabled ? TRUE : FALSE); }

void Win32CheckBox::UserClick() { SetValue(Value() == 1 ? 0 : 1); }

}  // namespace navul::win32
