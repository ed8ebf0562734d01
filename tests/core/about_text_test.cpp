// The about text: fixed lines, one line per usable archive kind, the count and the closing block.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/about_text.h"

namespace {

const navul::AboutSettings kSettings{L"作者 Someone", L"https://example.org/", L"someone@example.org"};

// Spelled out here rather than assembled from the program's texts, so a changed text shows.
std::wstring Expected(const std::wstring& kindLines, const std::wstring& count) {
  return L"ショートカットを作って\uFF64そこにファイルをドロップして下さい\uFF61\r\n"
         L"複数のファイルドロップも可能です。\r\n"
         L"\r\n"
         L"現在使用可能な拡張子は" +
         kindLines + L"\r\n以上 " + count +
         L"個が使用可能です。\r\n"
         L"\r\n"
         L"著作権\r\n"
         L"作者 Someone\r\n"
         L"\r\n"
         L"URL\uFF1Ahttps://example.org/\r\n"
         L"mail\uFF1Asomeone@example.org";
}

// The Windows program's about window lists the eight libraries it always has.
TEST(AboutText, Cases) {
  constexpr auto probes = navul::AboutProbesOf<navul::Program::Windows>();
  struct Case {
    std::array<bool, 8> usable;
    std::wstring kindLines;
    std::wstring count;
  };
  const Case cases[] = {
      {{}, L"", L"0"},
      {{true, true, true, true, true, true, true, true},
       L"\r\nLZH\r\nZIP\r\nARJ\r\nISH\r\nTAR\r\nCAB\r\nRAR\r\nFTP",
       L"8"},
      {{false, true, true, true, true, true, true, true}, L"\r\nZIP\r\nARJ\r\nISH\r\nTAR\r\nCAB\r\nRAR\r\nFTP", L"7"},
      {{true, false, false, false, false, true, false, true}, L"\r\nLZH\r\nCAB\r\nFTP", L"3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.count));
    EXPECT_EQ(navul::ComposeAboutText(c.usable, probes, kSettings), Expected(c.kindLines, c.count));
  }
}

// The Linux program's lists 7Z too, after the libraries of the Windows one.
TEST(AboutText, LinuxListsTheKindsOnlyItReads) {
  constexpr auto probes = navul::AboutProbesOf<navul::Program::Linux>();
  const std::array<bool, 9> all{true, true, true, true, true, true, true, true, true};
  EXPECT_EQ(navul::ComposeAboutText(all, probes, kSettings),
            Expected(L"\r\nLZH\r\nZIP\r\nARJ\r\nISH\r\nTAR\r\nCAB\r\nRAR\r\n7Z\r\nFTP", L"9"));
  const std::array<bool, 9> some{false, true, false, true, false, false, true, true, false};
  EXPECT_EQ(navul::ComposeAboutText(some, probes, kSettings), Expected(L"\r\nZIP\r\nISH\r\nRAR\r\n7Z", L"4"));
}

TEST(AboutText, LineBreaksAreCrLfAndNothingTrails) {
  const std::wstring text = navul::ComposeAboutText(std::array<bool, navul::kAboutProbeCount>{}, kSettings);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == L'\r') << i;
    }
    if (text[i] == L'\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == L'\n') << i;
    }
  }
  EXPECT_NE(text.back(), L'\n');
  // The first line's comma and full stop are the half-width forms.
  const std::wstring firstLine = text.substr(0, text.find(L'\r'));
  EXPECT_NE(firstLine.find(L'\uFF64'), std::wstring::npos);
  EXPECT_NE(firstLine.find(L'\uFF61'), std::wstring::npos);
  EXPECT_EQ(firstLine.find(L'\u3001'), std::wstring::npos);
  EXPECT_EQ(firstLine.find(L'\u3002'), std::wstring::npos);
}

}  // namespace
