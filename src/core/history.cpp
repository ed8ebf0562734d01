#include "history.h"

#include <algorithm>
#include <utility>

namespace navul {

HistoryUpdate AddToHistory(std::vector<std::wstring> list, const std::wstring& folder) {
  // Trimmed before the duplicates go, and only at exactly 20: a longer list comes from a hand-edited file.
  if (list.size() == 20) list.pop_back();
  list.erase(std::remove(list.begin(), list.end(), folder), list.end());
  list.push_back(folder);
  std::swap(list.front(), list.back());
  HistoryUpdate update;
  update.text = list.front();
  update.list = std::move(list);
  return update;
}

}  // namespace navul
