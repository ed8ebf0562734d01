// The code page converters: CP932 as on Japanese Windows, UTF-8 as on Linux.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_code_pages.h"

namespace {

using navul_test::Cp932;
using navul_test::Utf8;

struct RoundTrip {
  std::wstring text;
  std::string bytes;
};

TEST(CodePage, Cp932RoundTrip) {
  const std::vector<RoundTrip> cases = {
      {L"解凍", "\x89\xF0\x93\x80"},
      {L"D:\\解凍\\", "D:\\\x89\xF0\x93\x80\\"},
      {L"ｱｲ", "\xB1\xB2"},  // half-width katakana are single bytes
      {L"表", "\x95\x5C"},  // its second byte is a backslash
      {L"C:\\tmp\\a b.lzh", "C:\\tmp\\a b.lzh"},
      {L"", ""},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string bytes = "stale";
    EXPECT_TRUE(Cp932().Encode(c.text, bytes));
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(Cp932().Decode(c.bytes), c.text);
  }
}

TEST(CodePage, Cp932LacksTheCharacter) {
  const std::vector<RoundTrip> cases = {
      {L"한", "?"},
      {L"C:\\한글\\a.zip", "C:\\??\\a.zip"},
      {L"\u00A5", "?"},  // no look-alike: a yen sign must not turn into a backslash
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string bytes;
    EXPECT_FALSE(Cp932().Encode(c.text, bytes));
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(CodePage, Utf8) {
  std::string bytes;
  EXPECT_TRUE(Utf8().Encode(L"解凍\U0001F600", bytes));
  EXPECT_EQ(bytes, "\xE8\xA7\xA3\xE5\x87\x8D\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8().Decode(bytes), L"解凍\U0001F600");
  // A lone surrogate is no character.
  EXPECT_FALSE(Utf8().Encode(std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b", bytes));
}

TEST(CodePage, BadBytesDecodeToAReplacement) {
  const std::wstring text = Cp932().Decode("a\x81");
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text[0], L'a');
#ifndef _WIN32
  EXPECT_EQ(text, L"a\uFFFD");
  EXPECT_EQ(Utf8().Decode("\xE8\xA7 \xFF"), L"\uFFFD\uFFFD \uFFFD");
#endif
}

}  // namespace
