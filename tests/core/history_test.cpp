// The destination history: the chosen folder goes on top by exchange with the former top entry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/history.h"

namespace {

using List = std::vector<std::wstring>;

// Entries run from prefix0 to prefix<count-1>, so Numbered(L"F", 20) has F0 on top and F19 at the
// bottom.
List Numbered(const wchar_t* prefix, int count) {
  List list;
  for (int i = 0; i < count; ++i) list.push_back(prefix + std::to_wstring(i));
  return list;
}

// prefix0 .. prefix<count-1> with the given entries replaced or removed, for the full-list cases.
List Full(std::wstring top, int first, int last, std::wstring bottom) {
  // Full(L"X", 1, 18, L"F0") gives X, F1 to F18 and F0, 20 entries.
  List list = {std::move(top)};
  for (int i = first; i <= last; ++i) list.push_back(L"F" + std::to_wstring(i));
  list.push_back(std::move(bottom));
  return list;
}

// AddToHistory takes out every copy of the folder, puts it on top and sends the former top to the
// bottom: C added to A, B, C, D gives C, B, D, A. A list of exactly 20 first loses its bottom
// entry.
TEST(History, Cases) {
  struct Case {
    const char* name;
    List list;
    std::wstring add;
    List result;
  };
  // Both F19, trimmed, and the old F5 go, so 19 entries remain. Inserting before end() - 1 keeps
  // F0 at the bottom.
  List withoutF5 = Full(L"F5", 1, 4, L"F0");
  for (int i = 6; i <= 18; ++i) withoutF5.insert(withoutF5.end() - 1, L"F" + std::to_wstring(i));
  List twentyTwo = {L"X"};
  for (int i = 1; i <= 20; ++i) twentyTwo.push_back(L"G" + std::to_wstring(i));
  twentyTwo.push_back(L"G0");

  const std::vector<Case> cases = {
      {"new folder", {L"A", L"B", L"C", L"D"}, L"E", {L"E", L"B", L"C", L"D", L"A"}},
      {"folder in the middle", {L"A", L"B", L"C", L"D"}, L"C", {L"C", L"B", L"D", L"A"}},
      {"folder already on top", {L"A", L"B", L"C", L"D"}, L"A", {L"A", L"C", L"D", L"B"}},
      {"full list, new folder", Numbered(L"F", 20), L"X", Full(L"X", 1, 18, L"F0")},
      {"full list, folder inside", Numbered(L"F", 20), L"F5", withoutF5},
      {"full list, the bottom folder", Numbered(L"F", 20), L"F19", Full(L"F19", 1, 18, L"F0")},
      {"empty list", {}, L"D:\\out\\", {L"D:\\out\\"}},
      {"one entry", {L"A"}, L"B", {L"B", L"A"}},
      {"every copy removed", {L"A", L"B", L"A", L"C"}, L"A", {L"A", L"C", L"B"}},
      {"letter case counts", {L"C:\\Data\\"}, L"c:\\data\\", {L"c:\\data\\", L"C:\\Data\\"}},
      {"21 entries are not trimmed", Numbered(L"G", 21), L"X", twentyTwo},
  };
  // These check the lists built by hand above, so that a slip there is not taken for one in
  // AddToHistory.
  ASSERT_EQ(withoutF5.size(), 19u);
  ASSERT_EQ(twentyTwo.size(), 22u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const navul::HistoryUpdate update = navul::AddToHistory(c.list, c.add);
    EXPECT_EQ(update.list, c.result);
    EXPECT_EQ(update.text, c.add);
  }
}

}  // namespace
