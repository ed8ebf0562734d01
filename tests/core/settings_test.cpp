// The settings file: its exact bytes, reading what can be read, and replacing it safely.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "test_code_pages.h"

namespace {

using navul::History;
using navul::Options;
using navul_test::Cp932;

// Two digits per byte with a blank between bytes, so a failed check shows bytes that cannot be
// printed. 0x89 becomes "89".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  // The unsigned type matters: as a signed char, a byte such as 0x89 would be negative and b >> 4
  // would index before the start of kDigits.
  for (unsigned char b : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// Puts the end after every line, the last one included. Passing "\n" gives the same lines without
// the carriage return.
std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + end;
  return bytes;
}

// An empty slot still takes a line of its own, four bytes long: two quotes, CR and LF. The lines
// of a file are counted by position, so tests pad with this up to the 21 slots that come before
// the options.
std::string EmptySlots(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += "\"\"\r\n";
  return bytes;
}

// Pins the layout byte for byte: 21 quoted folder lines, then three option lines. The sizes add up
// as 12 bytes for the first folder (解凍 takes four in code page 932), 11 for the second, 19 * 4 =
// 76 for the empty slots and 3 * 3 = 9 for the options, 108 in all.
TEST(SettingsEncoding, WorkedExample) {
  History history;
  Options options{};
  navul::FillSettings({L"D:\\解凍\\", L"C:\\tmp\\"}, {1, 1, 0}, history, options);
  std::string expected = "22 44 3A 5C 89 F0 93 80 5C 22 0D 0A 22 43 3A 5C 74 6D 70 5C 22 0D 0A";
  for (int i = 0; i < 19; ++i) expected += " 22 22 0D 0A";
  expected += " 31 0D 0A 31 0D 0A 30 0D 0A";
  const std::string bytes = navul::EncodeSettings(history, options, Cp932());
  EXPECT_EQ(bytes.size(), 108u);
  EXPECT_EQ(Hex(bytes), expected);
}

// With no folders the file keeps its full number of lines: 21 * 4 + 3 * 3 = 93 bytes.
TEST(SettingsEncoding, EmptyHistory) {
  History history;
  Options options{};
  navul::FillSettings({}, {0, 0, 0}, history, options);
  const std::string bytes = navul::EncodeSettings(history, options, Cp932());
  EXPECT_EQ(bytes.size(), 93u);
  EXPECT_EQ(bytes, EmptySlots(21) + "0\r\n0\r\n0\r\n");
}

// A folder with a quote in it is left out because the reader takes the text between the first two
// quotes of a line, so such a name could not be read back.
TEST(SettingsEncoding, FillLeavesOutQuotesAndExtraEntries) {
  std::vector<std::wstring> list;
  // 23 entries are two more than the slots. One goes for its quote, which leaves 22, so /f21/
  // lands in slot 20 and /f22/ finds no room.
  for (int i = 0; i < 23; ++i) list.push_back(L"/f" + std::to_wstring(i) + L"/");
  list[1] = L"/a\"b/";
  History history;
  // An old value in the last slot shows that filling replaces what was there.
  history[20] = L"old";
  Options options{};
  navul::FillSettings(list, {2, 0, 1}, history, options);
  EXPECT_EQ(history[0], L"/f0/");
  EXPECT_EQ(history[1], L"/f2/");  // moved up over the entry that was left out
  EXPECT_EQ(history[20], L"/f21/");
  EXPECT_EQ(options, (Options{2, 0, 1}));

  // A shorter list must also clear the slots behind it, or folders from the earlier fill would
  // stay in the history.
  navul::FillSettings(std::vector<std::wstring>(list.begin(), list.begin() + 1), {0, 0, 0}, history, options);
  EXPECT_EQ(history[0], L"/f0/");
  for (std::size_t i = 1; i < history.size(); ++i) EXPECT_TRUE(history[i].empty()) << i;
}

// One input for the reader, with the values held before the call and those expected after it. Both
// are needed because a line that cannot be read, or is not there, leaves its value as it was.
struct ReadCase {
  const char* name;
  std::string bytes;
  History before;
  Options optionsBefore;
  // A slot missing from this map is expected to be empty, not skipped, so a kept value has to be
  // listed here too.
  std::map<std::size_t, std::wstring> history;  // slots that are not empty afterwards
  Options options;
};

std::vector<ReadCase> ReadCases() {
  // Two filled slots let a case tell a slot that was overwritten from one that was left alone.
  History filled;
  filled[0] = L"kept";
  filled[1] = L"kept too";
  // The first 21 lines of the worked example, already in code page 932. Each hex escape is
  // followed by a backslash, which ends it; a hex digit directly after one would be taken into the
  // escape.
  const std::string folders = "\"D:\\\x89\xF0\x93\x80\\\"\r\n\"C:\\tmp\\\"\r\n" + EmptySlots(19);
  return {
      {"worked example", folders + "1\r\n1\r\n0\r\n", {}, {}, {{0, L"D:\\解凍\\"}, {1, L"C:\\tmp\\"}}, {1, 1, 0}},
      {"ends after line 21", folders, {}, {}, {{0, L"D:\\解凍\\"}, {1, L"C:\\tmp\\"}}, {0, 0, 0}},
      {"ends inside the history",
       "\"C:\\a\\\"\r\n\"C:\\b\\",
       filled,
       {1, 1, 1},
       {{0, L"C:\\a\\"}, {1, L"kept too"}},
       {1, 1, 1}},
      {"slot 0 empty, slot 3 filled",
       EmptySlots(3) + "\"E:\\x\\\"\r\n" + EmptySlots(17) + "0\r\n0\r\n0\r\n",
       {},
       {},
       {{3, L"E:\\x\\"}},
       {0, 0, 0}},
      {"a comma in a folder",
       "\"C:\\a,b\\\"\r\n" + EmptySlots(20) + "0\r\n1\r\n0\r\n",
       {},
       {},
       {{0, L"C:\\a,b\\"}},
       {0, 1, 0}},
      {"options that are no numbers read as 0", EmptySlots(21) + "abc\r\n\r\n1x\r\n", {}, {1, 1, 1}, {}, {0, 0, 0}},
      {"greyed value 2, blanks around numbers", EmptySlots(21) + "2\r\n 1 \r\n\t0\r\n", {}, {}, {}, {2, 1, 0}},
      {"outside 0 to 255 or a fraction keeps the value",
       EmptySlots(21) + "256\r\n-1\r\n1.5\r\n",
       {},
       {0, 1, 2},
       {},
       {0, 1, 2}},
      {"whole numbers written otherwise", EmptySlots(21) + "+1\r\n255\r\n2.0\r\n", {}, {}, {}, {1, 255, 2}},
      {"lines without two quotes keep their slot",
       "C:\\a\\\r\n\"C:\\b\\\r\n",
       filled,
       {},
       {{0, L"kept"}, {1, L"kept too"}},
       {0, 0, 0}},
      {"the text between the first two quotes",
       "x\"C:\\a\\\"y\"z\"\r\n\"\"\r\n",
       filled,
       {},
       {{0, L"C:\\a\\"}},
       {0, 0, 0}},
      {"LF alone ends a line",
       Lines({"\"C:\\a\\\""}, "\n") + std::string(20, '\n') + "1\n0\n1\n",
       {},
       {},
       {{0, L"C:\\a\\"}},
       {1, 0, 1}},
      {"lines after the 24th are ignored",
       EmptySlots(21) + "1\r\n1\r\n1\r\n\"C:\\x\\\"\r\n7\r\n",
       {},
       {},
       {},
       {1, 1, 1}},
  };
}

TEST(SettingsDecoding, Cases) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    // Decoding changes its arguments in place, so each case works on copies of its starting
    // values.
    History history = c.before;
    Options options = c.optionsBefore;
    navul::DecodeSettings(c.bytes, Cp932(), history, options);
    for (std::size_t i = 0; i < history.size(); ++i) {
      const auto expected = c.history.find(i);
      EXPECT_EQ(history[i], expected == c.history.end() ? std::wstring() : expected->second) << "slot " << i;
    }
    EXPECT_EQ(options, c.options);
  }
}

// Feeds 300 inputs of 0 to 300 bytes to the reader under two code pages. Whatever the bytes are,
// it must not throw, and no folder may hold a quote or a line feed, since those end the text of a
// slot.
TEST(SettingsDecoding, RandomBytesNeverStopReading) {
  // The fixed seed repeats the same inputs on each run with the same standard library. The
  // distributions may differ between libraries, which is why a failure prints its bytes in hex.
  std::mt19937 random(20240601u);
  // Mostly the bytes that matter to the reader: quotes, line ends, digits, lead bytes of two-byte characters.
  const std::string alphabet = "\"\"\"\r\n\n\n0123456789 .-+a\\\x81\x82\x9F\xE0\xFC\x80\xFF";
  // Both bounds of the distribution are inclusive, hence the minus one.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  // Drawn as int because the standard does not allow a character type for this distribution.
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::uniform_int_distribution<std::size_t> length(0, 300);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const std::size_t size = length(random);
    for (std::size_t i = 0; i < size; ++i) {
      // Every third round draws from all 256 byte values, the other two from the alphabet, where
      // repeated characters come up more often.
      bytes += round % 3 == 0 ? static_cast<char>(anyByte(random)) : alphabet[pick(random)];
    }
    History history;
    Options options{};
    ASSERT_NO_THROW(navul::DecodeSettings(bytes, Cp932(), history, options)) << Hex(bytes);
    // Decodes over the result of the first call, so the check below sees slots that either code
    // page may have filled.
    ASSERT_NO_THROW(navul::DecodeSettings(bytes, navul_test::Utf8(), history, options)) << Hex(bytes);
    for (const std::wstring& folder : history) {
      ASSERT_EQ(folder.find_first_of(L"\"\n"), std::wstring::npos) << Hex(bytes);
    }
  }
}

// A disk in memory whose writes and renames can be made to fail.
class FakeStore : public navul::FileStore {
 public:
  // Keyed by the exact path text: two spellings of one path are two files here, unlike on a real
  // disk.
  std::map<std::wstring, std::string> files;
  bool failWrite = false;
  bool failRename = false;

  // A file larger than the limit gives the same answer as a missing one.
  std::optional<std::string> ReadFile(const std::wstring& path, std::size_t limit) override {
    const auto found = files.find(path);
    if (found == files.end() || found->second.size() > limit) return std::nullopt;
    return found->second;
  }
  std::optional<std::wstring> CreateTemporaryFile(const std::wstring& path) override {
    const std::wstring name = path + L"." + std::to_wstring(++temporaries);
    // Indexing alone creates the entry, so the temporary file exists, empty, before anything is
    // written to it, and counts in files.size() until it is renamed or removed.
    files[name];
    return name;
  }
  // Goes up with each temporary file and is not reset when files is cleared, so one store does not
  // hand out the same number twice.
  int temporaries = 0;
  bool WriteFile(const std::wstring& path, std::string_view bytes) override {
    if (failWrite) {
      files[path] = std::string(bytes.substr(0, bytes.size() / 2));  // a full disk leaves half a file
      return false;
    }
    files[path] = std::string(bytes);
    return true;
  }
  bool Rename(const std::wstring& from, const std::wstring& to) override {
    const auto found = files.find(from);
    if (failRename || found == files.end()) return false;
    // Replaces an existing target. Inserting into a map leaves its iterators valid, so found can
    // still be erased afterwards.
    files[to] = found->second;
    files.erase(found);
    return true;
  }
  void Remove(const std::wstring& path) override { files.erase(path); }
};

TEST(SettingsFile, WriteAndReadBack) {
  FakeStore store;
  History history;
  Options options{};
  navul::FillSettings({L"D:\\解凍\\", L"C:\\a,b\\"}, {1, 0, 2}, history, options);
  ASSERT_TRUE(navul::WriteSettings(L"C:\\app", history, options, Cp932(), store, navul::kWindowsPaths));
  // A single file means the temporary one was renamed to the final name and not copied.
  ASSERT_EQ(store.files.size(), 1u);
  const std::string first = store.files.at(L"C:\\app\\NAVUL.UAC");
  EXPECT_EQ(first, navul::EncodeSettings(history, options, Cp932()));

  History readHistory;
  Options readOptions{};
  // For a folder that ends in a separator the reader adds another, and the store compares names
  // literally, so without this entry the read would find nothing.
  store.files[L"C:\\app\\\\NAVUL.UAC"] = first;  // the reader's name for it (one file on a real disk)
  navul::ReadSettings(L"C:\\app\\", readHistory, readOptions, Cp932(), store, navul::kWindowsPaths);
  EXPECT_EQ(readHistory, history);
  EXPECT_EQ(readOptions, options);

  // A second save of what was read writes the same bytes.
  store.files.clear();
  ASSERT_TRUE(navul::WriteSettings(L"C:\\app\\", readHistory, readOptions, Cp932(), store, navul::kWindowsPaths));
  EXPECT_EQ(store.files.at(L"C:\\app\\NAVUL.UAC"), first);
}

// The new bytes go to a temporary file first, so a failure at either step must leave the old
// settings untouched and no second file.
TEST(SettingsFile, AFailedWriteKeepsTheOldFile) {
  for (const bool renameFails : {false, true}) {
    SCOPED_TRACE(renameFails ? "rename fails" : "write fails");
    FakeStore store;
    const std::string old = EmptySlots(21) + "1\r\n1\r\n1\r\n";
    store.files[L"C:\\app\\NAVUL.UAC"] = old;
    // Exactly one of the two steps fails in each pass. When the rename fails, the write before it
    // has succeeded, so a complete temporary file has to be cleaned up as well.
    store.failWrite = !renameFails;
    store.failRename = renameFails;
    History history;
    history[0] = L"D:\\out\\";
    EXPECT_FALSE(navul::WriteSettings(L"C:\\app", history, Options{}, Cp932(), store, navul::kWindowsPaths));
    ASSERT_EQ(store.files.size(), 1u) << "the temporary file is left behind";
    EXPECT_EQ(store.files.at(L"C:\\app\\NAVUL.UAC"), old);
  }
}

// Both reads run on the same values one after the other, so the checks at the end cover the two
// cases together.
TEST(SettingsFile, MissingOrEmptyFileChangesNothing) {
  FakeStore store;
  History history;
  history[0] = L"before";
  Options options{1, 2, 1};
  navul::ReadSettings(L"C:\\app", history, options, Cp932(), store, navul::kWindowsPaths);
  store.files[L"C:\\app\\NAVUL.UAC"] = "";
  navul::ReadSettings(L"C:\\app", history, options, Cp932(), store, navul::kWindowsPaths);
  EXPECT_EQ(history[0], L"before");
  EXPECT_EQ(options, (Options{1, 2, 1}));
}

// 한 has no code in code page 932 and is written as a question mark. The loss is permanent: reading
// gives back the question mark, not the character.
TEST(SettingsFile, UnrepresentableCharacterDoesNotComeBack) {
  History history;
  history[0] = L"C:\\한\\";
  const std::string bytes = navul::EncodeSettings(history, Options{}, Cp932());
  // Nine bytes are the whole first line: two quotes, the five characters between them, CR and LF.
  EXPECT_EQ(bytes.substr(0, 9), "\"C:\\?\\\"\r\n");
  History read;
  Options options{};
  navul::DecodeSettings(bytes, Cp932(), read, options);
  EXPECT_EQ(read[0], L"C:\\?\\");
}

// The two paths differ only for a folder that ends in a separator: the writer does not add a
// second one, the reader does. For other folders both give the same text.
TEST(SettingsFile, Paths) {
  using navul::kPosixPaths;
  using navul::kWindowsPaths;
  EXPECT_EQ(navul::SettingsWritePath(L"C:\\", kWindowsPaths), L"C:\\NAVUL.UAC");
  EXPECT_EQ(navul::SettingsReadPath(L"C:\\", kWindowsPaths), L"C:\\\\NAVUL.UAC");
  EXPECT_EQ(navul::SettingsWritePath(L"C:\\Program Files\\NAVUL", kWindowsPaths),
            L"C:\\Program Files\\NAVUL\\NAVUL.UAC");
  EXPECT_EQ(navul::SettingsReadPath(L"C:\\Program Files\\NAVUL", kWindowsPaths),
            L"C:\\Program Files\\NAVUL\\NAVUL.UAC");
  EXPECT_EQ(navul::SettingsWritePath(L"/home/u/.config/navul", kPosixPaths), L"/home/u/.config/navul/NAVUL.UAC");
  EXPECT_EQ(navul::SettingsWritePath(L"/", kPosixPaths), L"/NAVUL.UAC");

  FakeStore store;
  // Checks that saving really uses the writer's path at a drive root, with one separator.
  ASSERT_TRUE(navul::WriteSettings(L"C:\\", History{}, Options{}, Cp932(), store, kWindowsPaths));
  EXPECT_EQ(store.files.count(L"C:\\NAVUL.UAC"), 1u);
}

}  // namespace
