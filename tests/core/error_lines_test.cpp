// Error list lines "<cause>-<path>" and the small text helpers behind them.

#include <gtest/gtest.h>

#include <string>

#include "core/error_lines.h"
#include "core/texts.h"

namespace {

// The path follows the first part after a hyphen. A failed extraction names the library and the
// code in upper-case hex, and adds words only where ArchiverCodeWords has some: 0x8005 gets them,
// 0x8007 stands alone.
TEST(ErrorLines, Texts) {
  EXPECT_EQ(navul::ErrorLine(navul::texts::kCannotMakeFolder, L"D:\\out\\a"), L"フォルダを作成できない-D:\\out\\a");
  EXPECT_EQ(navul::CannotCallLibraryLine("unlha32", L"C:\\dl\\a.lzh"),
            L"書庫ライブラリを呼び出せない(unlha32)-C:\\dl\\a.lzh");
  EXPECT_EQ(navul::ExtractionFailedLine("unlha32", 0x8005, L"C:\\dl\\a.lzh"),
            L"解凍に失敗(unlha32 0x8005 ディスクの空きが足りない)-C:\\dl\\a.lzh");
  EXPECT_EQ(navul::ExtractionFailedLine("unzip32", 0x800A, L"/dl/a.zip"),
            L"解凍に失敗(unzip32 0x800A 暗号化されている)-/dl/a.zip");
  EXPECT_EQ(navul::ExtractionFailedLine("unlha32", 0x8007, L"a.lzh"), L"解凍に失敗(unlha32 0x8007)-a.lzh");
  EXPECT_EQ(navul::CountLine(navul::texts::kKeptBack, 7, L"/dl/a.zip"), L"既存のファイルを上書きしない(7)-/dl/a.zip");
  // The code is neither padded nor cut to 16 bits: 0xABCDEF01 keeps eight digits, and 0x800 below
  // keeps three.
  EXPECT_EQ(navul::ExtractionFailedLine("tar32", 0xABCDEF01ul, L"b.tgz"), L"解凍に失敗(tar32 0xABCDEF01)-b.tgz");
  EXPECT_EQ(navul::ExtractionFailedLine("cab32", 0x800, L"c.cab"), L"解凍に失敗(cab32 0x800)-c.cab");
  EXPECT_EQ(navul::ErrorLine(navul::texts::kUnusableCharacter, L"/tmp/a\".zip"),
            L"使用できない文字を含む-/tmp/a\".zip");
}

// Every code of the libraries' convention gets a few words of its own; the numbers between them and
// every other number get none.
TEST(ErrorLines, WordsForTheSharedCodes) {
  const unsigned long named[] = {0x8005, 0x8006, 0x8009, 0x800A, 0x800C, 0x800D, 0x8010, 0x8012,
                                 0x8013, 0x8014, 0x8016, 0x8017, 0x8018, 0x8019, 0x801A, 0x801B,
                                 0x801C, 0x801D, 0x801E, 0x8020, 0x8026, 0x8048};
  for (const unsigned long code : named) {
    const wchar_t* words = navul::ArchiverCodeWords(code);
    // Must stop the test here, because the next lines build a std::wstring from the pointer, which
    // must not be null.
    ASSERT_NE(words, nullptr) << std::hex << code;
    EXPECT_GT(std::wstring(words).size(), 2u) << std::hex << code;
    // The words are placed inside "(...)-" in the error line, so one of these characters in them
    // would blur where the cause ends and the path begins.
    EXPECT_EQ(std::wstring(words).find_first_of(L"()-"), std::wstring::npos) << std::hex << code;
  }
  // 0x1800A shares its low 16 bits with the named 0x800A, so the lookup has to compare the full
  // value.
  for (const unsigned long code :
       {0ul, 0x7FFFul, 0x8000ul, 0x8004ul, 0x8007ul, 0x8008ul, 0x8011ul, 0x8049ul, 0x1800Aul, 0xFFFFFFFFul}) {
    EXPECT_EQ(navul::ArchiverCodeWords(code), nullptr) << std::hex << code;
  }
  // Codes that mean different things are told apart.
  EXPECT_STRNE(navul::ArchiverCodeWords(0x800C), navul::ArchiverCodeWords(0x8016));
  EXPECT_STRNE(navul::ArchiverCodeWords(0x8014), navul::ArchiverCodeWords(0x8048));
  EXPECT_STRNE(navul::ArchiverCodeWords(0x8018), navul::ArchiverCodeWords(0x8019));
}

TEST(ErrorLines, Helpers) {
  EXPECT_EQ(navul::WidenAscii("UnZipGetVersion"), L"UnZipGetVersion");
  EXPECT_EQ(navul::WidenAscii(""), L"");
  // The length is given because a constructor from the bare pointer would stop at the null: 7
  // characters of path, the null and 7 of garbage make 15.
  EXPECT_EQ(navul::TrimAtNull(std::wstring(L"D:\\out\\\0garbage", 15)), L"D:\\out\\");
  EXPECT_EQ(navul::TrimAtNull(L"D:\\out\\"), L"D:\\out\\");
  EXPECT_EQ(navul::TrimAtNull(std::wstring(1, L'\0')), L"");
}

}  // namespace
