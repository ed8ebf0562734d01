// Error lines as shown: controls made visible, the path found after the cause.

#include <gtest/gtest.h>

#include <string>

#include "core/shown_line.h"
#include "core/texts.h"

namespace {

TEST(ShownLine, ControlsBecomeVisibleEscapesAndNothingElseChanges) {
  struct Case {
    std::wstring text, shown;
  };
  const Case cases[] = {
      {L"/dl/a.zip\n書庫ファイルではない-/etc/x", L"/dl/a.zip\\n書庫ファイルではない-/etc/x"},
      {L"a\tb\rc", L"a\\tb\\rc"},
      {std::wstring(L"a\0b", 3), L"a\\x00b"},
      {L"\x1B[31mred\x7F", L"\\x1B[31mred\\x7F"},
      {L"\x1F \x85 \x9F \xA0", L"\\x1F \\x85 \\x9F \xA0"},  // no-break space U+00A0 is ordinary text
      {L"a\u2028b\u2029c", L"a\\u2028b\\u2029c"},
      {L"C:\\dl\\漢字 ｶﾅ <font color=red>.lzh", L"C:\\dl\\漢字 ｶﾅ <font color=red>.lzh"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(navul::ShowControls(c.text), c.shown);
}

TEST(ShownLine, ThePathStartsAfterTheFirstDash) {
  const std::wstring notArchive = std::wstring(navul::texts::kNotAnArchive) + L"/dl/a-b-c.txt";
  EXPECT_EQ(notArchive.substr(navul::PathStart(notArchive)), L"/dl/a-b-c.txt");
  const std::wstring failed = L"解凍に失敗(unzip32 0x800A)-C:\\dl\\x-y.zip";
  EXPECT_EQ(failed.substr(navul::PathStart(failed)), L"C:\\dl\\x-y.zip");
  EXPECT_EQ(navul::PathStart(navul::texts::kUnknownError), std::wstring::npos);
  EXPECT_EQ(navul::PathStart(L"-"), 1u);
}

}  // namespace
