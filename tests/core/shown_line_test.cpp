// Error lines as shown: controls made visible, the path found after the cause, the rows a line is
// drawn in where the list is too narrow for it.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/archive_kinds.h"
#include "core/error_lines.h"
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

// A stand-in for a font: 16 pixels for a full-width character, 8 for the others, nothing for a mark
// that goes with the character before it, as the list's 12-point Gothic draws them.
int FakeWidth(std::wstring_view text) {
  int width = 0;
  for (const wchar_t c : text) {
    const auto code = static_cast<std::uint32_t>(c);
    if (code == 0x3099 || code == 0x309A || (code >= 0xDC00 && code <= 0xDFFF)) continue;
    width += code >= 0x2E80 && !(code >= 0xFF61 && code <= 0xFF9F) ? 16 : 8;
  }
  return width;
}
const navul::TextWidth kFakeWidth = FakeWidth;
constexpr int kListWidth = 380;  // about the list's rows less the scroll bar

// The rows without the indent of every row after the first, as one text.
std::wstring Joined(const std::vector<std::wstring>& rows) {
  std::wstring joined;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(rows[i].substr(0, navul::kRowIndent.size()), navul::kRowIndent) << "row " << i;
      joined += rows[i].substr(navul::kRowIndent.size());
    } else {
      joined += rows[i];
    }
  }
  return joined;
}

TEST(ShownRows, ALineThatFitsIsOneRowAndALineWithoutPathStaysOneRow) {
  const std::wstring line = std::wstring(navul::texts::kNotAnArchive) + L"/home/u/dl/メモ.txt";
  EXPECT_EQ(navul::ShownRows(line, kListWidth, kFakeWidth), std::vector<std::wstring>{line});
  EXPECT_EQ(navul::ShownRows(navul::texts::kUnknownError, kListWidth, kFakeWidth),
            std::vector<std::wstring>{navul::texts::kUnknownError});
  // A line that just fits.
  const int width = FakeWidth(line);
  EXPECT_EQ(navul::ShownRows(line, width, kFakeWidth).size(), 1u);
  EXPECT_EQ(navul::ShownRows(line, width - 1, kFakeWidth).size(), 2u);
}

TEST(ShownRows, ALineThatDoesNotFitIsTheCauseOverThePath) {
  const std::wstring line = navul::ExtractionFailedLine("unzip32", 0x800C, L"/home/u/dl/badcrc.zip");
  const std::vector<std::wstring> rows = navul::ShownRows(line, 420, kFakeWidth);
  EXPECT_EQ(rows, (std::vector<std::wstring>{L"解凍に失敗(unzip32 0x800C ファイルのCRCが合わない)-",
                                             std::wstring(navul::kRowIndent) + L"/home/u/dl/badcrc.zip"}));
  // The path gives way in its folders' middle, the file name whole.
  const std::wstring deep = std::wstring(navul::texts::kNotAnArchive) +
                            L"/home/user/ダウンロード/2026年/12月/プロジェクト資料/最終版/バックアップ.tar.gz";
  const std::vector<std::wstring> deepRows = navul::ShownRows(deep, 300, kFakeWidth);
  ASSERT_EQ(deepRows.size(), 2u);
  EXPECT_EQ(deepRows[0], L"書庫ファイルではない-");
  EXPECT_EQ(deepRows[1], L"\u3000/home\u2026料/最終版/バックアップ.tar.gz");
}

// Every cause the program can show, with a file name of 40 characters deep in folders: the rows hold the
// whole cause, then the whole file name, each row in the list's width.
TEST(ShownRows, EveryCauseAndAFortyCharacterFileNameShowWhole) {
  const std::wstring folder = L"/home/user/ダウンロード/2026年/12月/プロジェクト資料/とても長いフォルダの名前/最終版";
  const std::wstring names[] = {
      L"project-archive_2026-12-31_final-v02.zip",  // Latin letters, digits and marks
      L"Quarterly report 2026 Q4 (draft 3) x.lzh",
      L"写真_2026年12月30日_家族旅行_北海道_札幌と小樽と函館_v01.zip",                  // mixed: too wide for a row
      L"令和八年度第三四半期営業報告書及び来年度予算案最終確認版資料一式第二版Ａ.zip",  // all but its suffix full-width
  };
  std::vector<std::wstring> causes = {
      navul::texts::kNotAnArchive,
      navul::texts::kFileNotFound,
      std::wstring(navul::texts::kCannotMakeFolder) + L"-",
      std::wstring(navul::texts::kCannotConvert) + L"-",
      std::wstring(navul::texts::kCannotSaveSettings) + L"-",
      std::wstring(navul::texts::kUnusableCharacter) + L"-",
      navul::CountLine(navul::texts::kKeptBack, 123456, L""),
      navul::CountLine(navul::texts::kRefusedEntries, 123456, L""),
  };
  for (const navul::ArchiveKind& kind : navul::kArchiveKinds) {
    causes.push_back(navul::CannotCallLibraryLine(kind.library, L""));
    causes.push_back(navul::ExtractionFailedLine(kind.library, 0x8007, L""));
    causes.push_back(navul::ExtractionFailedLine(kind.library, 0xFFFFFFFFul, L""));
    for (const navul::texts::CodeWords& code : navul::texts::kArchiverCodeWords) {
      causes.push_back(navul::ExtractionFailedLine(kind.library, code.code, L""));
    }
  }
  for (const std::wstring& name : names) {
    ASSERT_EQ(name.size(), 40u);
    for (const std::wstring& cause : causes) {
      const std::wstring line = cause + folder + L"/" + name;
      const std::vector<std::wstring> rows = navul::ShownRows(line, kListWidth, kFakeWidth);
      SCOPED_TRACE(line);
      for (const std::wstring& row : rows) EXPECT_LE(FakeWidth(row), kListWidth) << row.size();
      // The cause ends a row: the path starts on one of its own.
      std::size_t causeRows = 0;
      while (causeRows < rows.size() &&
             Joined({rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(causeRows)}).size() < cause.size()) {
        ++causeRows;
      }
      ASSERT_LT(causeRows, rows.size());
      EXPECT_EQ(Joined({rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(causeRows)}), cause);
      const std::wstring path = Joined(rows).substr(cause.size());
      EXPECT_TRUE(path.ends_with(L"/" + name)) << "the whole file name";
      EXPECT_NE(path.find(L"\u2026"), std::wstring::npos) << "the folders gave way";
      if (FakeWidth(cause) <= kListWidth) {
        EXPECT_EQ(causeRows, 1u) << "the cause on one row";
      }
      if (FakeWidth(std::wstring(navul::kRowIndent) + L"\u2026/" + name) <= kListWidth) {
        EXPECT_EQ(rows.size(), causeRows + 1) << "the path on one row";
      }
    }
  }
}

TEST(ShownRows, ACauseTooWideAloneBreaksAfterABlank) {
  const std::wstring line = navul::ExtractionFailedLine("unarj32j", 0x8006, L"C:\\dl\\a.arj");
  EXPECT_EQ(navul::ShownRows(line, 260, kFakeWidth),
            (std::vector<std::wstring>{L"解凍に失敗(unarj32j 0x8006 ", L"\u3000読み取り専用のファイルがある)-",
                                       L"\u3000C:\\dl\\a.arj"}));
  // Where the row is too narrow for the closing bracket, the last word goes over with it.
  EXPECT_EQ(navul::BrokenRows(L"解凍に失敗(unzip32 0x8006)-", 160, L"", kFakeWidth),
            (std::vector<std::wstring>{L"解凍に失敗(unzip32 ", L"0x8006)-"}));
  // A text without a place to break breaks where it is full; every row holds one character at least.
  EXPECT_EQ(navul::BrokenRows(L"あいうえおかきくけこ", 40, L"", kFakeWidth),
            (std::vector<std::wstring>{L"あい", L"うえ", L"おか", L"きく", L"けこ"}));
  EXPECT_EQ(navul::BrokenRows(L"あい", 1, L"", kFakeWidth), (std::vector<std::wstring>{L"あ", L"い"}));
  // A path breaks after a separator.
  EXPECT_EQ(navul::BrokenRows(L"/home/user/ダウンロード/a.zip", 150, L"", kFakeWidth),
            (std::vector<std::wstring>{L"/home/user/", L"ダウンロード/a.zip"}));
}

TEST(ShownRows, APathGivesWayInItsFoldersAndAFileNameTooWideGoesOnOverRows) {
  EXPECT_EQ(navul::PathRows(L"/a/b.zip", 200, L"", kFakeWidth), std::vector<std::wstring>{L"/a/b.zip"});
  EXPECT_EQ(navul::PathRows(L"C:\\Users\\利用者\\Downloads\\a.zip", 160, L">", kFakeWidth),
            std::vector<std::wstring>{L">C:\\Use\u2026nloads\\a.zip"});
  const std::wstring name = L"とても長い名前の書庫ファイルでこの一覧の幅には入らない.zip";
  const std::vector<std::wstring> rows = navul::PathRows(L"/home/u/dl/" + name, 200, L"\u3000", kFakeWidth);
  EXPECT_EQ(rows, (std::vector<std::wstring>{L"\u3000\u2026/とても長い名前の書庫", L"\u3000ファイルでこの一覧の幅",
                                             L"\u3000には入らない.zip"}));
  // Without folders, the name alone.
  EXPECT_EQ(navul::PathRows(name, 200, L"", kFakeWidth),
            (std::vector<std::wstring>{L"とても長い名前の書庫ファ", L"イルでこの一覧の幅には入", L"らない.zip"}));
  // A name too long for three rows is shortened in its middle to three.
  const std::wstring longer = L"/dl/" + name + name + name;
  const std::vector<std::wstring> three = navul::PathRows(longer, 200, L"\u3000", kFakeWidth);
  ASSERT_EQ(three.size(), 3u);
  for (const std::wstring& row : three) EXPECT_LE(FakeWidth(row), 200);
  const std::wstring joined = Joined(three);
  EXPECT_TRUE(joined.starts_with(L"\u3000\u2026/とても長い")) << "its start";
  EXPECT_TRUE(joined.ends_with(L"入らない.zip")) << "and its end";
  EXPECT_EQ(std::count(joined.begin(), joined.end(), L'\u2026'), 2);
}

TEST(ShownRows, ShorteningNeverSeparatesACharacterFromItsMarks) {
  // "ダ" written decomposed (タ and the voiced-sound mark), and a character outside the BMP.
  const std::wstring decomposed = L"\u30BF\u3099\u30BF\u3099\u30BF\u3099\u30BF\u3099\u30BF\u3099";
  for (int width = 8; width <= 80; width += 8) {
    const std::wstring shown = navul::ShortenedInMiddle(decomposed, width, kFakeWidth);
    SCOPED_TRACE(width);
    EXPECT_LE(FakeWidth(shown), std::max(width, 8));
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == L'\u3099') {
        ASSERT_GT(i, 0u);
        EXPECT_EQ(shown[i - 1], L'\u30BF');
      }
    }
    for (const std::wstring& row : navul::BrokenRows(decomposed, width, L"", kFakeWidth)) {
      EXPECT_NE(row.front(), L'\u3099');
    }
  }
  EXPECT_EQ(navul::ShortenedInMiddle(L"abcdef", 48, kFakeWidth), L"abcdef");
  EXPECT_EQ(navul::ShortenedInMiddle(L"abcdefg", 48, kFakeWidth), L"abc\u2026fg");
}

// Lines of any make-up at any width from five characters: every row fits, none is empty, the cause
// is kept whole in its rows, and a line that fits is one row.
TEST(ShownRows, AnyLineAtAnyWidthGivesRowsThatFit) {
  const std::wstring pieces[] = {L"a", L"Z", L"漢",           L"ｶ", L"/",      L"\\",     L" ", L"(", L")", L"-",
                                 L"_", L"…", L"\u30BF\u3099", L"1", L"\u3000", L"e\u0301"};
  std::mt19937 random(20261221);
  for (int round = 0; round < 3000; ++round) {
    std::wstring line;
    const int length = static_cast<int>(random() % 60);
    for (int i = 0; i < length; ++i) line += pieces[random() % std::size(pieces)];
    const int width = 80 + static_cast<int>(random() % 420);
    const std::vector<std::wstring> rows = navul::ShownRows(line, width, kFakeWidth);
    SCOPED_TRACE(line);
    SCOPED_TRACE(width);
    ASSERT_FALSE(rows.empty());
    if (FakeWidth(line) <= width) {
      EXPECT_EQ(rows, std::vector<std::wstring>{line});
      continue;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_LE(FakeWidth(rows[i]), width);
      EXPECT_GT(rows[i].size(), i == 0 ? 0 : navul::kRowIndent.size()) << "no empty row";
    }
    const std::size_t start = navul::PathStart(line);
    const std::wstring cause = line.substr(0, std::min(start, line.size()));
    EXPECT_EQ(Joined(rows).substr(0, cause.size()), cause);
    if (start >= line.size()) {
      EXPECT_EQ(Joined(rows), cause) << "a line without a path is its cause";
    }
  }
}

}  // namespace
