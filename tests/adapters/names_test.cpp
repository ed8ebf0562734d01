// Japanese entry names: each way an archive can carry them comes out as the same UTF-8 name in NFC.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "adapter_test_support.h"
#include "platform/posix/adapters/entry_names.h"

namespace navul::test {
namespace {

using Files = std::map<std::string, std::string>;

std::string U(const std::wstring& text) { return Utf8(text); }

TEST(AdapterNames, EveryLayerOfZipNames) {
  ScratchFolder scratch;
  WriteZip(scratch / "a.zip",
           {// Japanese Windows: CP932 bytes, no flag; 0x5C is the second byte of ソ and 表.
            "name=" + Hex(Cp932(L"ソフト\\表.txt")) + ":data=" + Hex("cp932"),
            // A Unicode path field beside a CP932 name: the field wins.
            "name=" + Hex(Cp932(L"旧名.txt")) + ":upath=" + Hex(U(L"新しい名前.txt")) + ":data=" + Hex("upath"),
            // The UTF-8 flag.
            "name=" + Hex(U(L"フラグ付き.txt")) + ":utf8:data=" + Hex("flag"),
            // UTF-8 without the flag, as many Linux and Mac tools write.
            "name=" + Hex(U(L"旗なし.txt")) + ":data=" + Hex("utf8")});
  const Extraction e = Extract("unzip32", "UnZip", CommandFor(scratch / "a.zip", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.output;
  EXPECT_EQ(Tree(scratch / "out"), (Files{{U(L"ソフト"), "<dir>"},
                                          {U(L"ソフト/表.txt"), "cp932"},
                                          {U(L"新しい名前.txt"), "upath"},
                                          {U(L"フラグ付き.txt"), "flag"},
                                          {U(L"旗なし.txt"), "utf8"}}));
}

TEST(AdapterNames, DecomposedNamesFromMacsAreComposed) {
  ScratchFolder scratch;
  // "ガイド" with カ + U+3099, "パン" with ハ + U+309A, "café" with e + U+0301, "Ñ" as N + U+0303.
  const std::wstring ga = L"\u30AB\u3099\u30A4\u30C8\u3099.txt";
  const std::wstring pan = L"\u30CF\u309A\u30F3/caf\u0065\u0301 N\u0303.txt";
  WriteZip(scratch / "mac.zip", {"name=" + Hex(U(ga)) + ":data=" + Hex("ga"),
                                 "name=" + Hex(U(pan)) + ":utf8:data=" + Hex("pan")});
  const Extraction e = Extract("unzip32", "UnZip", CommandFor(scratch / "mac.zip", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.output;
  EXPECT_EQ(Tree(scratch / "out"), (Files{{U(L"ガイド.txt"), "ga"},
                                          {U(L"パン"), "<dir>"},
                                          {U(L"パン/caf\u00E9 \u00D1.txt"), "pan"}}));
}

TEST(AdapterNames, LzhNamesInCp932AndUtf8) {
  ScratchFolder scratch;
  // The ASCII name first: it is read before libarchive meets the first CP932 name.
  WriteLzh(scratch / "win.lzh",
           {{"plain.txt", "ascii"}, {Cp932(L"ソフト\\表計算.txt"), "sjis"}, {Cp932(L"ﾊﾝｶｸ.txt"), "hankaku"}});
  WriteLzh(scratch / "unix.lzh", {{U(L"ゆにっくす.txt"), "utf8"}, {U(L"\u30D5\u309A\u30ED.txt"), "nfd"}});
  EXPECT_EQ(Extract("unlha32", "Unlha", CommandFor(scratch / "win.lzh", scratch / "out/")).result.code,
            adapter_code::kSuccess);
  EXPECT_EQ(Extract("unlha32", "Unlha", CommandFor(scratch / "unix.lzh", scratch / "out/")).result.code,
            adapter_code::kSuccess);
  EXPECT_EQ(Tree(scratch / "out"), (Files{{"plain.txt", "ascii"},
                                          {U(L"ソフト"), "<dir>"},
                                          {U(L"ソフト/表計算.txt"), "sjis"},
                                          {U(L"ﾊﾝｶｸ.txt"), "hankaku"},
                                          {U(L"ゆにっくす.txt"), "utf8"},
                                          {U(L"プロ.txt"), "nfd"}}));
}

TEST(AdapterNames, LzhWrittenByLhaOnAJapaneseSystem) {
  // jlha writes names in the code page of a Japanese locale (CP932).
  ScratchFolder scratch;
  mkdir((scratch / "src").c_str(), 0755);
  WriteFile(scratch / ("src/" + U(L"日本語の名前.txt")), "jlha");
  const std::string lha = HaveProgram("lha") ? "lha" : "jlha";
  ASSERT_EQ(RunProgram({lha, "a", scratch / "a.lzh", U(L"日本語の名前.txt")}, scratch / "src", "ja_JP.UTF-8"), 0);
  if (ReadFile(scratch / "a.lzh").find(Cp932(L"日本語の名前")) == std::string::npos) {
    GTEST_SKIP() << "no ja_JP.UTF-8 locale: lha did not write a Japanese name";
  }
  const Extraction e = Extract("unlha32", "Unlha", CommandFor(scratch / "a.lzh", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.output;
  EXPECT_EQ(Tree(scratch / "out"), (Files{{U(L"日本語の名前.txt"), "jlha"}}));
}

TEST(AdapterNames, NamesTarCarriesAsUtf8) {
  ScratchFolder scratch;
  WriteTarGz(scratch / "a.tgz", {{U(L"フォルダ/ファイル.txt"), "tar"}, {Cp932(L"シフトJIS.txt"), "sjis"}});
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch / "a.tgz", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.output;
  EXPECT_EQ(Tree(scratch / "out"), (Files{{U(L"フォルダ"), "<dir>"},
                                          {U(L"フォルダ/ファイル.txt"), "tar"},
                                          {U(L"シフトJIS.txt"), "sjis"}}));
}

TEST(AdapterNames, DecodingLayers) {
  using adapters::DecodeEntryName;
  EXPECT_EQ(DecodeEntryName("plain.txt"), "plain.txt");
  EXPECT_EQ(DecodeEntryName(U(L"日本.txt")), U(L"日本.txt"));
  EXPECT_EQ(DecodeEntryName(Cp932(L"日本.txt")), U(L"日本.txt"));
  EXPECT_EQ(DecodeEntryName(Cp932(L"～")), U(L"\uFF5E"));  // CP932's wave dash is the full-width tilde
  EXPECT_EQ(DecodeEntryName(U(L"\u30AB\u3099")), U(L"\u30AC"));
  // Bytes that are neither UTF-8 nor CP932 become '_' and never an invalid name.
  EXPECT_EQ(DecodeEntryName("a\xff" "b"), "a_b");
}

TEST(AdapterNames, SplittingRefusesWhatCouldLeaveTheFolder) {
  using adapters::SplitSafeName;
  struct Case {
    const char* name;
    bool safe;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"a/b.txt", true, {"a", "b.txt"}},
      {"a\\b.txt", true, {"a", "b.txt"}},
      {"./a//b/./c", true, {"a", "b", "c"}},
      {"dir/", true, {"dir"}},
      {"./", true, {}},
      {"...", true, {"..."}},
      {"a..b", true, {"a..b"}},
      {"", false, {}},
      {"/etc/passwd", false, {}},
      {"\\windows\\x", false, {}},
      {"C:\\x.txt", false, {}},
      {"c:x.txt", false, {}},
      {"..", false, {}},
      {"../x", false, {}},
      {"a/../../x", false, {}},
      {"a/../b", false, {}},
      {"..\\x", false, {}},
      {"a\\..\\..\\x", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> parts;
    EXPECT_EQ(SplitSafeName(c.name, parts), c.safe) << c.name;
    if (c.safe) {
      EXPECT_EQ(parts, c.parts) << c.name;
    }
  }
}

}  // namespace
}  // namespace navul::test
