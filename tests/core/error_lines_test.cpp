// Error list lines "<cause>-<path>" and the small text helpers behind them.

#include <gtest/gtest.h>

#include <string>

#include "core/error_lines.h"
#include "core/texts.h"

namespace {

TEST(ErrorLines, Texts) {
  EXPECT_EQ(navul::ErrorLine(navul::texts::kCannotMakeFolder, L"D:\\out\\a"), L"フォルダを作成できない-D:\\out\\a");
  EXPECT_EQ(navul::CannotCallLibraryLine("unlha32", L"C:\\dl\\a.lzh"), L"書庫ライブラリを呼び出せない(unlha32)-C:\\dl\\a.lzh");
  EXPECT_EQ(navul::ExtractionFailedLine("unlha32", 0x8005, L"C:\\dl\\a.lzh"), L"解凍に失敗(unlha32 0x8005)-C:\\dl\\a.lzh");
  EXPECT_EQ(navul::ExtractionFailedLine("tar32", 0xABCDEF01ul, L"b.tgz"), L"解凍に失敗(tar32 0xabcdef01)-b.tgz");
  EXPECT_EQ(navul::ExtractionFailedLine("cab32", 0x800, L"c.cab"), L"解凍に失敗(cab32 0x800)-c.cab");
  EXPECT_EQ(navul::ErrorLine(navul::texts::kUnusableCharacter, L"/tmp/a\".zip"), L"使用できない文字を含む-/tmp/a\".zip");
}

TEST(ErrorLines, Helpers) {
  EXPECT_EQ(navul::WidenAscii("UnZipGetVersion"), L"UnZipGetVersion");
  EXPECT_EQ(navul::WidenAscii(""), L"");
  EXPECT_EQ(navul::TrimAtNull(std::wstring(L"D:\\out\\\0garbage", 15)), L"D:\\out\\");
  EXPECT_EQ(navul::TrimAtNull(L"D:\\out\\"), L"D:\\out\\");
  EXPECT_EQ(navul::TrimAtNull(std::wstring(1, L'\0')), L"");
}

}  // namespace
