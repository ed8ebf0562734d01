// Entry names: each way an archive can carry them, in the code pages of every era, comes out as the
// same UTF-8 name in NFC.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "adapter_test_support.h"
#include "core/archive_command.h"
#include "platform/posix/adapters/rules/entry_names.h"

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
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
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
  WriteZip(scratch / "mac.zip",
           {"name=" + Hex(U(ga)) + ":data=" + Hex("ga"), "name=" + Hex(U(pan)) + ":utf8:data=" + Hex("pan")});
  const Extraction e = Extract("unzip32", "UnZip", CommandFor(scratch / "mac.zip", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"),
            (Files{{U(L"ガイド.txt"), "ga"}, {U(L"パン"), "<dir>"}, {U(L"パン/caf\u00E9 \u00D1.txt"), "pan"}}));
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
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"), (Files{{U(L"日本語の名前.txt"), "jlha"}}));
}

TEST(AdapterNames, NamesTarCarriesAsUtf8) {
  ScratchFolder scratch;
  WriteTarGz(scratch / "a.tgz", {{U(L"フォルダ/ファイル.txt"), "tar"}, {Cp932(L"シフトJIS.txt"), "sjis"}});
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch / "a.tgz", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"),
            (Files{{U(L"フォルダ"), "<dir>"}, {U(L"フォルダ/ファイル.txt"), "tar"}, {U(L"シフトJIS.txt"), "sjis"}}));
}

TEST(AdapterNames, DecodingLayers) {
  using adapters::DecodeEntryName;
  EXPECT_EQ(DecodeEntryName("plain.txt"), "plain.txt");
  EXPECT_EQ(DecodeEntryName(U(L"日本.txt")), U(L"日本.txt"));
  EXPECT_EQ(DecodeEntryName(Cp932(L"日本.txt")), U(L"日本.txt"));
  EXPECT_EQ(DecodeEntryName(Cp932(L"～")), U(L"\uFF5E"));  // CP932's wave dash is the full-width tilde
  EXPECT_EQ(DecodeEntryName(U(L"\u30AB\u3099")), U(L"\u30AC"));
  // Bytes that are neither UTF-8 nor CP932 become '_' and never an invalid name.
  EXPECT_EQ(DecodeEntryName("a\xff"
                            "b"),
            "a_b");
}

std::vector<std::string> In(const std::string& encoding, const std::vector<std::wstring>& names) {
  std::vector<std::string> out;
  for (const std::wstring& name : names) out.push_back(Encoded(encoding, name));
  return out;
}

const std::vector<std::wstring> kRussian{L"привет.txt", L"документы/отчёт за май.doc", L"фотографии/лето.jpg",
                                         L"письмо маме.txt"};
const std::vector<std::wstring> kKanji{L"日本語の名前.txt", L"ソフト/表計算.txt", L"新しいフォルダ/画像.png"};
const std::vector<std::wstring> kGerman{L"Größe.txt", L"Übersicht März.xls", L"Straße/Müller.doc"};
const std::vector<std::wstring> kHankaku{L"ﾊﾝｶｸｶﾅ.txt", L"半角ｶﾅ混じり.txt", L"ﾃｽﾄ/ﾃﾞｰﾀ.dat", L"ｱｲｳｴｵ.txt"};

// A CAB with these name bytes, as makecab writes it on Japanese Windows. gcab takes the names from
// files and flags every one with high bytes as UTF-8; the flags are cleared afterwards.
void WriteCab(const std::string& path, const std::string& work, const std::vector<Item>& items) {
  std::vector<std::string> args{"gcab", "-c", path};
  for (const Item& item : items) {
    std::string folder = work;
    for (std::size_t slash = item.name.find('/'); slash != std::string::npos; slash = item.name.find('/', slash + 1)) {
      folder = work + "/" + item.name.substr(0, slash);
      mkdir(folder.c_str(), 0755);
    }
    WriteFile(work + "/" + item.name, item.data);
    args.push_back(item.name);
  }
  if (RunProgram(args, work) != 0) throw std::runtime_error("gcab failed for " + path);
  std::string cab = ReadFile(path);
  auto le = [&](std::size_t at, int bytes) {
    std::size_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(cab[at + i]);
    return v;
  };
  std::size_t entry = le(16, 4);  // the first CFFILE
  for (std::size_t n = le(28, 2); n > 0; --n) {
    cab[entry + 14] = static_cast<char>(cab[entry + 14] & ~0x80);  // the name-is-UTF-8 attribute
    entry = cab.find('\0', entry + 16) + 1;
  }
  WriteFile(path, cab);
}

TEST(AdapterNames, OneEncodingDecidedFromAllNames) {
  using adapters::DecideNameEncoding;
  using adapters::NameOrigin;
  std::vector<std::wstring> sameKanji;
  for (int i = 0; i < 500; ++i) sameKanji.push_back(L"資料" + std::to_wstring(i) + L".txt");
  const std::vector<std::wstring> chinese{
      L"会议记录/二零二三年度总结报告.doc", L"项目计划书_最终版.docx", L"产品说明书（简体中文）.pdf",
      L"财务报表/第一季度收入统计.xls",     L"员工通讯录.csv",         L"图片/风景照片/长城.jpg"};
  std::vector<std::string> mixed = In("CP932", {L"シフトJIS.txt"});
  mixed.push_back(Encoded("EUC-JP", L"漢字.txt"));
  struct Case {
    const char* what;
    std::vector<std::string> names;
    NameOrigin origin;
    std::string encoding;
  };
  const Case cases[] = {
      {"EUC-JP, one short name", In("EUC-JP", {L"漢字.txt"}), NameOrigin::Unix, "EUC-JP"},
      {"EUC-JP, names enough for the detector",
       In("EUC-JP", {L"漢字.txt", L"日本語のファイル.txt", L"資料/報告書.doc"}), NameOrigin::Windows, "EUC-JP"},
      {"CP932 kanji", In("CP932", kKanji), NameOrigin::Windows, "CP932"},
      {"CP932 kanji in tar", In("CP932", kKanji), NameOrigin::Unix, "CP932"},
      {"CP932 half-width kana", In("CP932", kHankaku), NameOrigin::Windows, "CP932"},
      {"CP932 kanji only, too short for the detector", In("CP932", {L"資料.txt", L"会議.txt"}), NameOrigin::Windows,
       "CP932"},
      // The detector's answer against the origin's own Japanese encoding, on too little text.
      {"EUC-JP kanji the detector takes for Chinese, in tar",
       In("EUC-JP", {L"資料/報告書.txt", L"最新の報告", L"写し.txt", L"資料/報告書.txt", L"資料/報告書.txt"}),
       NameOrigin::Unix, "EUC-JP"},
      {"EUC-JP the detector takes for Latin, in ZIP", In("EUC-JP", {L"漢字.txt"}), NameOrigin::Windows, "EUC-JP"},
      {"many EUC-JP names of the same two kanji, in tar", In("EUC-JP", sameKanji), NameOrigin::Unix, "EUC-JP"},
      {"GB18030 of many different characters, in tar", In("GB18030", chinese), NameOrigin::Unix, "GB18030"},
      // Valid in both: the origin decides.
      {"half-width kana, also EUC-JP, in ZIP", In("CP932", {L"ｶﾀｶﾅ.txt"}), NameOrigin::Windows, "CP932"},
      {"half-width kana, also EUC-JP, in tar", In("CP932", {L"ｶﾀｶﾅ.txt"}), NameOrigin::Unix, "EUC-JP"},
      {"KOI8-R", In("KOI8-R", kRussian), NameOrigin::Windows, "KOI8-R"},
      {"KOI8-R in tar", In("KOI8-R", kRussian), NameOrigin::Unix, "KOI8-R"},
      {"CP866", In("CP866", kRussian), NameOrigin::Windows, "CP866"},
      {"CP1251", In("CP1251", kRussian), NameOrigin::Windows, "CP1251"},
      {"GB18030", In("GB18030", {L"中文文件.txt", L"简体中文/说明书.doc", L"图片/风景.jpg"}), NameOrigin::Windows,
       "GB18030"},
      {"Big5", In("BIG5", {L"繁體中文.txt", L"說明書.doc", L"圖片/風景.jpg"}), NameOrigin::Windows, "BIG5"},
      {"EUC-KR", In("EUC-KR", {L"한국어.txt", L"문서/보고서.doc", L"사진 앨범.jpg"}), NameOrigin::Windows, "CP949"},
      // No encoding reads them all: each name is left to the rule of its own.
      {"CP932 and EUC-JP mixed", mixed, NameOrigin::Unix, ""},
      {"nothing", {}, NameOrigin::Windows, ""},
      // ZIP's own DOS code pages, on the detector's Latin answer (it names Central European pages for
      // them) where they read plain Latin words.
      {"CP437", In("CP437", {L"Café société résumé.doc"}), NameOrigin::Zip, "CP437"},
      {"CP437 of python's zip_cp437_header.zip", {"filename_with_\x91o\x86.txt"}, NameOrigin::Zip, "CP437"},
      {"CP437 capitals", In("CP437", {L"filename_with_ÄÖÜ.txt"}), NameOrigin::Zip, "CP437"},
      {"CP437 German", In("CP437", kGerman), NameOrigin::Zip, "CP437"},
      {"CP437 Spanish", In("CP437", {L"España/Año Nuevo.jpg", L"niño.jpg"}), NameOrigin::Zip, "CP437"},
      {"CP850, with letters CP437 lacks", In("CP850", {L"São Paulo.doc", L"Øresund.jpg", L"Informações.doc"}),
       NameOrigin::Zip, "CP850"},
      {"CP1252 in ZIP", In("CP1252", {L"Müller Größe.txt", L"Málaga.txt", L"déjà vu.txt"}), NameOrigin::Zip, "CP1252"},
      {"CP1252 the detector takes for Central European, in tar", In("CP1252", {L"Müller.txt"}), NameOrigin::Unix,
       "CP1252"},
      // Only ZIP has them: the same bytes in LZH are read by no encoding.
      {"CP437 in LZH", In("CP437", {L"Café société résumé.doc"}), NameOrigin::Windows, ""},
      // Japanese names that a Latin page reads as letters too stay Japanese.
      {"CP932 kanji between ASCII words, in ZIP", In("CP932", {L"a組new.txt"}), NameOrigin::Zip, "CP932"},
      {"CP932 full-width letters before ASCII, in ZIP", In("CP932", {L"ＣＭnew.doc"}), NameOrigin::Zip, "CP932"},
      // Short Cyrillic names, too few letters for the detector's answer to count: they win against a
      // Japanese reading of mostly rare kanji only.
      {"KOI8-R short names, in ZIP", In("KOI8-R", {L"ПРИВЕТ", L"привет"}), NameOrigin::Zip, "KOI8-R"},
      {"KOI8-R short names, in tar", In("KOI8-R", {L"привет", L"ПРИВЕТ"}), NameOrigin::Unix, "KOI8-R"},
      {"KOI8-R capitals alone, in ZIP", In("KOI8-R", {L"ПРИВЕТ"}), NameOrigin::Zip, "KOI8-R"},
      {"CP1251 short names, in ZIP", In("CP1251", {L"ПРИВЕТ", L"привет"}), NameOrigin::Zip, "CP1251"},
      {"CP866 short names, in tar", In("CP866", {L"ПРИВЕТ", L"привет"}), NameOrigin::Unix, "CP866"},
      {"half-width kana that KOI8-R reads as a Russian word, in ZIP", In("CP932", {L"ﾐﾒﾉﾗﾅﾔ.txt"}), NameOrigin::Zip,
       "CP932"},
      {"EUC-JP kanji that KOI8-R reads as Cyrillic words, in tar", In("EUC-JP", {L"太陽電池.txt", L"不良品.txt"}),
       NameOrigin::Unix, "EUC-JP"},
      {"one rare kanji that CP1251 reads as a Cyrillic word, in tar", In("EUC-JP", {L"鋏.zip"}), NameOrigin::Unix,
       "EUC-JP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideNameEncoding(c.names, c.origin), c.encoding) << c.what;
    // ZIP adds its DOS code pages only where they read plain Latin words; LZH's and CAB's names
    // come out the same in a ZIP.
    if (c.origin == NameOrigin::Windows && !c.encoding.empty()) {
      EXPECT_EQ(DecideNameEncoding(c.names, NameOrigin::Zip), c.encoding) << c.what << ", in ZIP";
    }
  }
}

// Names in the encodings archives of every era were written in, each read through the library of
// its suffix: the names of one archive decide their encoding together.
TEST(AdapterNames, EncodingsOfEveryEraThroughTheArchives) {
  ScratchFolder scratch;
  struct Case {
    const char* what;
    const char* archive;  // its suffix chooses the writer and the library
    std::string encoding;
    std::vector<std::wstring> names;
    std::vector<std::wstring> expected;  // the names that come out, empty when the same
  };
  const std::vector<Case> cases = {
      {"EUC-JP in tar", "eucjp.tgz", "EUC-JP", {L"漢字.txt"}, {}},
      {"EUC-JP in tar, in folders",
       "eucjp-folders.tgz",
       "EUC-JP",
       {L"資料/報告書.txt", L"資料/会議の記録.txt", L"日本語のファイル.txt"},
       {}},
      {"EUC-JP in LZH from a Unix system",
       "eucjp.lzh",
       "EUC-JP",
       {L"資料\\報告書.txt", L"会議の記録.txt", L"日本語のファイル.txt"},
       {}},
      {"CP932 with half-width kana in ZIP", "hankaku.zip", "CP932", kHankaku, {}},
      {"CP932 in tar", "cp932.tgz", "CP932", kKanji, {}},
      {"CP932 in CAB", "cp932.cab", "CP932", kKanji, {}},
      {"CP932 with half-width kana in CAB", "hankaku.cab", "CP932", kHankaku, {}},
      {"KOI8-R in ZIP", "koi8.zip", "KOI8-R", kRussian, {}},
      {"KOI8-R in tar", "koi8.tgz", "KOI8-R", kRussian, {}},
      {"CP866 in ZIP", "cp866.zip", "CP866", kRussian, {}},
      {"GB18030 in ZIP", "gb.zip", "GB18030", {L"中文文件.txt", L"简体中文/说明书.doc", L"图片/风景.jpg"}, {}},
      {"CP932 kanji in ZIP", "cp932.zip", "CP932", kKanji, {}},
      // ZIPs from DOS and Western Windows, without the UTF-8 flag.
      {"CP437 in ZIP", "cp437.zip", "CP437", {L"Café société résumé.doc", L"filename_with_ÄÖÜ.txt"}, {}},
      {"python's zip_cp437_header.zip",
       "py-cp437.zip",
       "CP437",
       {L"filename_with_æoå.txt", L"filename_without.txt"},
       {}},
      {"CP437 German in ZIP", "cp437-de.zip", "CP437", kGerman, {}},
      {"CP850 in ZIP", "cp850.zip", "CP850", {L"São Paulo.doc", L"Øresund.jpg"}, {}},
      {"CP1252 in ZIP", "cp1252.zip", "CP1252", {L"Müller Größe.txt", L"Málaga.txt"}, {}},
      // The same bytes, valid CP932 and valid EUC-JP: the format's origin decides.
      {"CP932 and EUC-JP at once, in ZIP", "both.zip", "CP932", {L"ｶﾀｶﾅ.txt"}, {}},
      {"CP932 and EUC-JP at once, in tar", "both.tgz", "CP932", {L"ｶﾀｶﾅ.txt"}, {L"鏡凝.txt"}},
  };
  for (const Case& c : cases) {
    const std::string archive = scratch / c.archive;
    const std::string suffix = archive.substr(archive.size() - 3);
    std::vector<std::string> zipEntries;
    std::vector<Item> items;
    Files expected;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const std::string bytes = Encoded(c.encoding, c.names[i]);
      const std::string content = "file " + std::to_string(i);
      zipEntries.push_back("name=" + Hex(bytes) + ":data=" + Hex(content));
      items.emplace_back(bytes, content);
      std::wstring name = c.expected.empty() ? c.names[i] : c.expected[i];
      for (wchar_t& w : name) w = w == L'\\' ? L'/' : w;
      expected[U(name)] = content;
      if (const std::size_t slash = name.rfind(L'/'); slash != std::wstring::npos) {
        expected[U(name.substr(0, slash))] = "<dir>";
      }
    }
    if (suffix == "zip") WriteZip(archive, zipEntries);
    if (suffix == "tgz") WriteTarGz(archive, items);
    if (suffix == "lzh") WriteLzh(archive, items);
    if (suffix == "cab") {
      const std::string work = scratch / (std::string("src-") + c.archive);
      mkdir(work.c_str(), 0755);
      WriteCab(archive, work, items);
    }
    const std::string out = scratch / (std::string("out-") + c.archive);
    const ArchiveKind* kind = FindArchiveKind(Wide(archive));
    ASSERT_NE(kind, nullptr) << c.archive;
    const Extraction e = Extract(std::string(kind->library), std::string(kind->entry), CommandFor(archive, out + "/"));
    EXPECT_EQ(e.result.code, adapter_code::kSuccess) << c.what << ": " << e.result.reason;
    EXPECT_EQ(Tree(out), expected) << c.what;
  }
}

// libarchive's test archives of short KOI8-R names (привет and ПРИВЕТ, 6 bytes each) in the tar
// formats that mark no name as UTF-8 and in ZIP: too few letters for the detector, which takes the
// capitals for Hebrew, but they read as Cyrillic words where CP932 and EUC-JP read rare kanji.
TEST(AdapterNames, ShortKoi8rNamesInEveryFormat) {
  ScratchFolder scratch;
  const std::vector<std::wstring> names{L"привет", L"ПРИВЕТ"};
  std::vector<Item> items;
  std::vector<std::string> zipEntries;
  Files expected;
  for (const std::wstring& name : names) {
    items.emplace_back(Encoded("KOI8-R", name), U(name));
    zipEntries.push_back("name=" + Hex(Encoded("KOI8-R", name)) + ":data=" + Hex(U(name)));
    expected[U(name)] = U(name);
  }
  for (const char* format : {"gnutar", "ustar", "v7tar"}) {
    const std::string archive = scratch / (std::string(format) + ".tgz");
    WriteTar(archive, items, format);
    const std::string out = scratch / (std::string(format) + "-out");
    const Extraction e = Extract("tar32", "Tar", CommandFor(archive, out + "/"));
    EXPECT_EQ(e.result.code, adapter_code::kSuccess) << format << ": " << e.result.reason;
    EXPECT_EQ(Tree(out), expected) << format;
  }
  WriteZip(scratch / "koi8r.zip", zipEntries);
  const Extraction e = Extract("unzip32", "UnZip", CommandFor(scratch / "koi8r.zip", scratch / "zip-out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "zip-out"), expected);
}

// A tar of old Unix: links name their targets in the same encoding as the files.
TEST(AdapterNames, LinkTargetsInTheNamesEncoding) {
  ScratchFolder scratch;
  const std::string report = Encoded("EUC-JP", L"資料/報告書.txt");
  WriteTarGz(scratch / "a.tgz", {{report, "report"},
                                 {Encoded("EUC-JP", L"最新の報告"), "", Item::Kind::Symlink, report},
                                 {Encoded("EUC-JP", L"写し.txt"), "", Item::Kind::Hardlink, report}});
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch / "a.tgz", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"), (Files{{U(L"資料"), "<dir>"},
                                          {U(L"資料/報告書.txt"), "report"},
                                          {U(L"最新の報告"), "-> " + U(L"資料/報告書.txt")},
                                          {U(L"写し.txt"), "report"}}));
}

// Where no one encoding reads every name, each name is read by the rule of its own: UTF-8 when
// valid, else CP932.
TEST(AdapterNames, MixedEncodingsFallBackNameByName) {
  ScratchFolder scratch;
  WriteTarGz(
      scratch / "mixed.tgz",
      {{Cp932(L"シフトJIS.txt"), "sjis"}, {Encoded("EUC-JP", L"漢字.txt"), "euc"}, {U(L"ユニコード.txt"), "utf8"}});
  // In LZH a CP932 name first has the archive read again; the UTF-8 name after it stays UTF-8.
  WriteLzh(scratch / "mixed.lzh", {{Cp932(L"表.txt"), "sjis"}, {U(L"ゆにっくす.txt"), "utf8"}});
  EXPECT_EQ(Extract("tar32", "Tar", CommandFor(scratch / "mixed.tgz", scratch / "tgz/")).result.code,
            adapter_code::kSuccess);
  EXPECT_EQ(Extract("unlha32", "Unlha", CommandFor(scratch / "mixed.lzh", scratch / "lzh/")).result.code,
            adapter_code::kSuccess);
  EXPECT_EQ(Tree(scratch / "tgz"),
            (Files{{U(L"シフトJIS.txt"), "sjis"}, {U(L"ｴﾁｻ_.txt"), "euc"}, {U(L"ユニコード.txt"), "utf8"}}));
  EXPECT_EQ(Tree(scratch / "lzh"), (Files{{U(L"表.txt"), "sjis"}, {U(L"ゆにっくす.txt"), "utf8"}}));
}

// A tar marks no name as UTF-8: a name whose EUC-JP bytes are also valid UTF-8 (表 reads as "ɽ") is
// read in the encoding its other names decided, wherever it stands; a name plainly UTF-8 (of
// characters of three bytes) stays UTF-8, and so does every name of a tar of UTF-8 names alone.
TEST(AdapterNames, ANameValidInTwoEncodingsIsReadInTheArchivesOwn) {
  ScratchFolder scratch;
  WriteTarGz(
      scratch / "euc.tgz",
      {{Encoded("EUC-JP", L"表.txt"), "hyou"}, {Encoded("EUC-JP", L"漢字.txt"), "kanji"}, {U(L"日本語.txt"), "utf8"}});
  WriteTarGz(scratch / "utf8.tgz", {{U(L"café.txt"), "cafe"}, {U(L"ɽ.txt"), "r"}});
  for (const char* name : {"euc.tgz", "utf8.tgz"}) {
    const Extraction e = Extract("tar32", "Tar", CommandFor(scratch / name, scratch / (std::string(name) + "-out/")));
    EXPECT_EQ(e.result.code, adapter_code::kSuccess) << name << ": " << e.result.reason;
  }
  EXPECT_EQ(Tree(scratch / "euc.tgz-out"),
            (Files{{U(L"表.txt"), "hyou"}, {U(L"漢字.txt"), "kanji"}, {U(L"日本語.txt"), "utf8"}}));
  EXPECT_EQ(Tree(scratch / "utf8.tgz-out"), (Files{{U(L"café.txt"), "cafe"}, {U(L"ɽ.txt"), "r"}}));
  EXPECT_EQ(adapters::DecodeEntryName(Encoded("EUC-JP", L"表.txt"), "EUC-JP", true), U(L"表.txt"));
  EXPECT_EQ(adapters::DecodeEntryName(Encoded("EUC-JP", L"表.txt"), "EUC-JP"), U(L"ɽ.txt"));
}

TEST(AdapterNames, DecodingInTheArchivesEncoding) {
  using adapters::DecodeEntryName;
  EXPECT_EQ(DecodeEntryName(Encoded("EUC-JP", L"漢字.txt"), "EUC-JP"), U(L"漢字.txt"));
  EXPECT_EQ(DecodeEntryName(Encoded("KOI8-R", L"отчёт.doc"), "KOI8-R"), U(L"отчёт.doc"));
  EXPECT_EQ(DecodeEntryName("filename_with_\x91o\x86.txt", "CP437"), U(L"filename_with_æoå.txt"));
  EXPECT_EQ(DecodeEntryName(Encoded("CP850", L"São.doc"), "CP850"), U(L"São.doc"));
  // UTF-8 stays UTF-8; a name that is not valid in the encoding gets the rule of its own.
  EXPECT_EQ(DecodeEntryName(U(L"日本.txt"), "KOI8-R"), U(L"日本.txt"));
  EXPECT_EQ(DecodeEntryName(Cp932(L"シフト.txt"), "EUC-JP"), U(L"シフト.txt"));
  EXPECT_EQ(DecodeEntryName(Encoded("EUC-JP", L"漢字.txt"), ""), U(L"ｴﾁｻ_.txt"));
  // Half-width kana, composed into nothing else.
  EXPECT_EQ(DecodeEntryName(Cp932(L"ﾃﾞｰﾀ"), "CP932"), U(L"ﾃﾞｰﾀ"));
  // A user-defined CP932 character (the private-use area) is no character of a name.
  EXPECT_EQ(DecodeEntryName("\xF0\x40" + Cp932(L"表.txt"), "CP932"), U(L"_表.txt"));
  EXPECT_EQ(DecodeEntryName("\xF0\x40.txt"), "_.txt");
}

TEST(AdapterNames, BackslashesAsSecondBytesComeBack) {
  using adapters::RestoreTrailBackslashes;
  // ソ and 表 end in 0x5C in CP932; the separator after ト stays a separator.
  const std::string cp932 = Cp932(L"ソフト\\表.txt");
  std::string slashed = cp932;
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  std::string expected = cp932;
  expected[6] = '/';
  EXPECT_EQ(RestoreTrailBackslashes(slashed, "CP932"), expected);
  EXPECT_EQ(RestoreTrailBackslashes(slashed, ""), expected);
  // EUC-JP's second bytes are never ASCII: nothing to put back.
  EXPECT_EQ(RestoreTrailBackslashes("\xB4\xC1/a", "EUC-JP"), "\xB4\xC1/a");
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
