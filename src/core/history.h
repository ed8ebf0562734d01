#pragma once
// The destination history: the combo box list and its text.

#include <string>
#include <vector>

namespace navul {

struct HistoryUpdate {
  std::vector<std::wstring> list;
  std::wstring text;
};

// Puts folder on top: trims a list of exactly 20 by its bottom entry, removes every equal entry
// (case counts), appends folder and exchanges top and bottom.
HistoryUpdate AddToHistory(std::vector<std::wstring> list, const std::wstring& folder);

}  // namespace navul
