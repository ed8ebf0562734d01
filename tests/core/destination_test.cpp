// Destination folders of a run and the shell requests that follow each archive.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/archive_command.h"
#include "core/destination.h"
#include "core/opening_rule.h"

namespace {

using navul::kPosixPaths;
using navul::kWindowsPaths;

// ChosenFolder adds the separator of the given path style only when the text does not already end
// in it, so running it on its own result changes nothing. A slash is an ordinary character under
// kWindowsPaths: "D:\out/" ends in no separator there and becomes "D:\out/\".
TEST(ChosenFolder, SeparatorAppendedWhenMissing) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"D:\\out", L"D:\\out\\"}, {L"D:\\out\\", L"D:\\out\\"}, {L".", L".\\"},      {L".\\", L".\\"},
      {L"C:\\", L"C:\\"},         {L"D:\\out/", L"D:\\out/\\"}, {L"解凍", L"解凍\\"}};
  for (const auto& [text, folder] : cases) EXPECT_EQ(navul::ChosenFolder(text, kWindowsPaths), folder);
  EXPECT_EQ(navul::ChosenFolder(L"/tmp/out", kPosixPaths), L"/tmp/out/");
  EXPECT_EQ(navul::ChosenFolder(L".", kPosixPaths), L"./");
}

// The mark for "each archive's own folder" is the whole string, a dot and the separator of the
// style, compared character by character. A typed "." therefore counts only after ChosenFolder has
// turned it into ".\", while a leading blank, a doubled separator or the other style's slash makes
// it an ordinary folder.
TEST(ChosenFolder, OwnFolderIsExactlyDotSeparator) {
  EXPECT_TRUE(navul::IsOwnFolder(navul::ChosenFolder(L".", kWindowsPaths), kWindowsPaths));
  EXPECT_TRUE(navul::IsOwnFolder(navul::ChosenFolder(L".\\", kWindowsPaths), kWindowsPaths));
  for (const wchar_t* other : {L".", L"./", L"..\\", L".\\\\", L" .\\", L"C:\\"}) {
    EXPECT_FALSE(navul::IsOwnFolder(other, kWindowsPaths)) << testing::PrintToString(std::wstring(other));
  }
  EXPECT_TRUE(navul::IsOwnFolder(L"./", kPosixPaths));
  EXPECT_FALSE(navul::IsOwnFolder(L".\\", kPosixPaths));
}

TEST(FolderPart, UpToTheLastSeparator) {
  // 3 characters of "C:\", 277 of x, one separator, 15 of y and 4 of ".lzh" make 300, longer than
  // the classic MAX_PATH of 260. The folder part is the first 3 + 277 + 1 = 281.
  const std::wstring longPath = L"C:\\" + std::wstring(277, L'x') + L"\\" + std::wstring(15, L'y') + L".lzh";
  ASSERT_EQ(longPath.size(), 300u);
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"C:\\dl\\a.lzh", L"C:\\dl\\"},
      {L"C:\\a.lzh", L"C:\\"},
      {L"a.lzh", L""},
      {longPath, longPath.substr(0, 281)},
  };
  // The result keeps its last separator, so a name can be appended directly; a path without a
  // separator gives an empty string.
  for (const auto& [path, folder] : cases) EXPECT_EQ(navul::FolderPart(path, kWindowsPaths), folder);
  EXPECT_EQ(navul::FolderPart(L"/home/u/a.lzh", kPosixPaths), L"/home/u/");
}

// folderToMake is written without a closing separator and is nullopt when no new folder is wanted;
// extractFolder carries the separator.
struct FolderCase {
  std::wstring chosen;
  bool makeFolder;
  std::wstring archive;
  std::wstring baseName;
  std::optional<std::wstring> folderToMake;
  std::wstring extractFolder;
};

// The four ways are a fixed or an own folder, each with or without a new folder per archive. For
// the own folder the archive's folder part replaces ".\", so "C:\dl\a.lzh" goes to "C:\dl\", or to
// "C:\dl\a\" with a new folder.
TEST(ExtractFolder, FourWays) {
  const std::vector<FolderCase> cases = {
      {L"D:\\out\\", false, L"C:\\dl\\a.lzh", L"a", std::nullopt, L"D:\\out\\"},
      {L"D:\\out\\", true, L"C:\\dl\\a.lzh", L"a", L"D:\\out\\a", L"D:\\out\\a\\"},
      {L".\\", false, L"C:\\dl\\a.lzh", L"a", std::nullopt, L"C:\\dl\\"},
      {L".\\", true, L"C:\\dl\\a.lzh", L"a", L"C:\\dl\\a", L"C:\\dl\\a\\"},
      // A relative archive has no folder part: its own folder is the current one.
      {L".\\", false, L"a.lzh", L"a", std::nullopt, L""},
      {L".\\", true, L"a.lzh", L"a", L".\\a", L".\\a\\"},
      // A base name never leads out of the destination; an empty one makes no new folder.
      {L"D:\\out\\", true, L"C:\\dl\\...lzh", L"..", L"D:\\out\\", L"D:\\out\\\\"},
      {L"D:\\out\\", true, L"C:\\dl\\..lzh", L".", L"D:\\out\\", L"D:\\out\\\\"},
      {L"D:\\out\\", true, L"C:\\dl\\archivelzh", L"", L"D:\\out\\", L"D:\\out\\\\"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.chosen + L" " + c.archive) + (c.makeFolder ? " make" : ""));
    const navul::SlotFolder slot = navul::ExtractFolder(c.chosen, c.makeFolder, c.archive, c.baseName, kWindowsPaths);
    EXPECT_EQ(slot.folderToMake, c.folderToMake);
    EXPECT_EQ(slot.extractFolder, c.extractFolder);
  }
  const navul::SlotFolder posix = navul::ExtractFolder(L"./", true, L"/home/u/a.lzh", L"a", kPosixPaths);
  EXPECT_EQ(posix.folderToMake, std::optional<std::wstring>(L"/home/u/a"));
  EXPECT_EQ(posix.extractFolder, L"/home/u/a/");
}

// The run's order for each slot: kind first, then (with the open-folder option) the rule.
struct Request {
  navul::FolderOpening how;
  std::wstring target;
  // Lets EXPECT_EQ compare whole vectors of requests, their order included.
  bool operator==(const Request&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Request. Without it a failed comparison would print raw bytes.
void PrintTo(const Request& request, std::ostream* os) {
  *os << (request.how == navul::FolderOpening::WithFolderTree ? "tree"
          : request.how == navul::FolderOpening::Plain        ? "plain"
                                                              : "none")
      << ' ' << testing::PrintToString(request.target);
}

// chosen must already be in the form ChosenFolder returns, since DriveRun hands it on unchanged.
struct RunOptions {
  std::wstring chosen;
  bool makeFolder;
  bool openFolder;
  bool explorer;
};

// Plays a run of four slots and returns the requests that would reach the shell, with the rule's
// Explorer count in explorerOpened.
std::vector<Request> DriveRun(const RunOptions& options, unsigned& explorerOpened) {
  // The second name ends in a blank, so it has no archive kind and stands for a slot that is
  // skipped.
  const std::vector<std::pair<std::wstring, std::wstring>> slots = {
      {L"C:\\dl\\a.lzh", L"a"}, {L"C:\\dl\\gone.lzh ", L"gone"}, {L"C:\\dl\\b.zip", L"b"}, {L"C:\\dl\\c.cab", L"c"}};
  // One rule serves the whole run because it remembers earlier slots; a new one per slot would ask
  // for the same folder again.
  navul::OpeningRule rule;
  std::vector<Request> requests;
  for (const auto& [archive, base] : slots) {
    const navul::SlotFolder slot =
        navul::ExtractFolder(options.chosen, options.makeFolder, archive, base, kWindowsPaths);
    // Skipping before Next keeps such a slot out of the count: with Explorer and one fixed folder
    // it ends at 3, not 4.
    if (navul::FindArchiveKind(archive) == nullptr || !options.openFolder) continue;
    const navul::FolderOpening how =
        rule.Next(options.explorer, navul::IsOwnFolder(options.chosen, kWindowsPaths), options.makeFolder);
    if (how != navul::FolderOpening::None) requests.push_back({how, slot.extractFolder});
  }
  explorerOpened = rule.ExplorerOpened();
  return requests;
}

// With Explorer and one fixed folder, only the first archive opens a window and the rest are just
// counted. When the folder may differ per archive, each one gets its request and the count stays
// 0, as it does without Explorer.
TEST(OpeningRule, RequestsOverARun) {
  using enum navul::FolderOpening;
  struct Case {
    RunOptions options;
    std::vector<Request> requests;
    unsigned explorerOpened;
  };
  const std::vector<Case> cases = {
      {{L"D:\\out\\", false, false, true}, {}, 0},
      {{L"D:\\out\\", false, true, false}, {{Plain, L"D:\\out\\"}, {Plain, L"D:\\out\\"}, {Plain, L"D:\\out\\"}}, 0},
      {{L"D:\\out\\", false, true, true}, {{WithFolderTree, L"D:\\out\\"}}, 3},
      {{L"D:\\out\\", true, true, true},
       {{WithFolderTree, L"D:\\out\\a\\"}, {WithFolderTree, L"D:\\out\\b\\"}, {WithFolderTree, L"D:\\out\\c\\"}},
       0},
      {{L".\\", false, true, true},
       {{WithFolderTree, L"C:\\dl\\"}, {WithFolderTree, L"C:\\dl\\"}, {WithFolderTree, L"C:\\dl\\"}},
       0},
      {{L".\\", true, true, false}, {{Plain, L"C:\\dl\\a\\"}, {Plain, L"C:\\dl\\b\\"}, {Plain, L"C:\\dl\\c\\"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options.chosen) + (c.options.makeFolder ? " make" : "") +
                 (c.options.openFolder ? " open" : "") + (c.options.explorer ? " explorer" : ""));
    // No row expects 99, so a count that was not written would show.
    unsigned explorerOpened = 99;
    EXPECT_EQ(DriveRun(c.options, explorerOpened), c.requests);
    EXPECT_EQ(explorerOpened, c.explorerOpened);
  }
}

}  // namespace
