// The ARJ adapter, which runs an installed tool: both tools give the same files, a failed archive
// leaves nothing, the tool cannot write outside its scratch folder, and it never runs on after a
// stall, a cancel or the death of the program.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "adapter_test_support.h"
#include "platform/posix/adapters/tool/arj_listing.h"
#include "platform/posix/adapters/tool/confined_run.h"
#include "platform/posix/adapters/tool/tool_extraction.h"
#include "support/arj_builder.h"

namespace navul::test {
namespace {

namespace fs = std::filesystem;
namespace code = adapter_code;
using adapters::ToolOptions;
using Clock = std::chrono::steady_clock;

// Runs ExtractWithTool against real archives and checks what stays in the destination, which error
// code comes back and whether any process or scratch folder survives. The Tools fixture drives the
// installed arj and 7z, while FakeTool swaps in a shell script that lists with the real arj but
// extracts as the test dictates. Files turns a folder tree into a map, so two trees, or one tree
// before and after, compare with a single ==. The tests that stop a tool midway run the extraction
// on another thread or in a forked process, read the tool's process ids from its scratch folder,
// and only then cancel, kill or wait.
bool Installed(const std::string& tool) { return access(("/usr/bin/" + tool).c_str(), X_OK) == 0; }

// The numbers step by 7919 modulo 10007 (0, 7919, 5831, ...), so no line repeats within the first
// 10007, and the text is the same on each run. The last line is cut wherever size falls.
std::string Payload(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(i * 7919 % 10007) + " of the payload\n";
  text.resize(size);
  return text;
}

// Name, content, mode and modification time of each entry. The times all differ and the modes
// include an executable and a private one, so an extraction that drops or swaps them shows up in
// the comparison.
const std::vector<arj_builder::File> kFiles = {
    {"a.txt", "plain", 0644, 1500000000},
    {"bin/run.sh", "#!/bin/sh\necho hi\n", 0755, 1500003600},
    {"private/secret.txt", "secret", 0600, 1400000000},
    {"\xE6\x97\xA5\xE6\x9C\xAC/\xE5\x90\x8D\xE5\x89\x8D.txt", "japanese", 0640, 1300000000},  // 日本/名前.txt
    {"big.bin", Payload(300000), 0644, 1600000000},
};

// Every name below root: files as "mode mtime bytes", folders as "mode/".
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code error;
  // With the error argument a missing root gives the end iterator instead of an exception, so the
  // map is empty both for an empty folder and for one that was never made.
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    struct stat st {};
    // lstat describes a symbolic link itself and not its target.
    lstat(it->path().c_str(), &st);
    char mode[16];
    // The mask drops the file type bits: 0100644 becomes "0644".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const std::string name = it->path().lexically_relative(root).string();
    // A folder's time is left out because it changes whenever something is created in it, which
    // would make equal trees differ.
    out[name] = S_ISDIR(st.st_mode)
                    ? std::string(mode) + "/"
                    : std::string(mode) + " " + std::to_string(st.st_mtime) + " " + ReadFile(it->path());
  }
  return out;
}

// Looks at the direct children of dest only. A dest that does not exist counts as having no
// scratch folder.
bool NoScratchLeft(const std::string& dest) {
  std::error_code error;
  for (const auto& item : fs::directory_iterator(dest, error)) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (item.path().filename().string().rfind(adapters::kScratchPrefix, 0) == 0) return false;
  }
  return true;
}

// Adds the trailing slash to dest and passes an empty progress callback. A test that needs
// progress calls ExtractWithTool itself.
adapters::Tally ExtractWith(const std::string& tool, const std::string& archive, const std::string& dest,
                            const adapters::CancelFlag* cancel = nullptr, ToolOptions options = {}) {
  return adapters::ExtractWithTool(tool, archive, dest + "/", {}, cancel, options);
}

struct Tools : testing::Test {
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies may rely on both tools
    // being there.
    if (!Installed("arj") || !Installed("7z")) GTEST_SKIP() << "arj and 7z are both needed (scripts/install-deps)";
  }
  ScratchFolder scratch;
};

TEST_F(Tools, BothGiveTheSameFilesWithTheArchivesModesAndTimes) {
  WriteFile(scratch / "good.arj", arj_builder::MakeArj(scratch.path(), kFiles));
  std::map<std::string, std::string> trees[2];
  int i = 0;
  for (const char* tool : {"/usr/bin/arj", "/usr/bin/7z"}) {
    // Each tool gets its own folder. Files keys its map by the path relative to that folder, which
    // is why the two trees can still be equal.
    const std::string dest = scratch / ("dest" + std::to_string(i));
    const adapters::Tally tally = ExtractWith(tool, scratch / "good.arj", dest);
    EXPECT_EQ(tally.Code(), code::kSuccess) << tool << ": " << tally.firstProblem;
    trees[i++] = Files(dest);
  }
  // Equality alone would also hold if both tools made the same mistake, so the loop below compares
  // the 7z tree with the source entries as well.
  EXPECT_EQ(trees[0], trees[1]);
  for (const arj_builder::File& f : kFiles) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(f.mode));
    EXPECT_EQ(trees[1][f.name], std::string(mode) + " " + std::to_string(f.mtime) + " " + f.data) << f.name;
  }
}

// An archive cut short, one whose data is damaged, and an encrypted one: whichever tool runs,
// nothing of it stays, not even a folder, and no scratch folder is left.
TEST_F(Tools, AFailedArchiveLeavesNothing) {
  const std::string good = arj_builder::MakeArj(scratch.path(), kFiles);
  std::string damaged = good;
  // XOR with a nonzero value changes each of the 32 bytes, while the length stays the same. The
  // cut archive is expected to be reported as broken, this one as a failure of the tool.
  for (std::size_t k = damaged.size() / 2; k < damaged.size() / 2 + 32; ++k)
    damaged[k] = static_cast<char>(damaged[k] ^ 0x5A);
  const struct {
    const char* name;
    std::string bytes;
    std::uint32_t code;
  } cases[] = {
      {"cut", good.substr(0, good.size() * 2 / 3), code::kBroken},
      {"damaged", damaged, code::kToolFailed},
      {"encrypted", arj_builder::MakeArj(scratch.path(), kFiles, {"-gsecret"}), code::kEncrypted},
  };
  for (const auto& c : cases) {
    for (const char* tool : {"/usr/bin/arj", "/usr/bin/7z"}) {
      // tool + 9 skips "/usr/bin/", giving names such as "dest-cut-arj". A fresh folder for each
      // run keeps the leftovers of one from failing another.
      const std::string dest = scratch / (std::string("dest-") + c.name + "-" + (tool + 9));
      WriteFile(scratch / "broken.arj", c.bytes);
      const adapters::Tally tally = ExtractWith(tool, scratch / "broken.arj", dest);
      EXPECT_EQ(tally.Code(), c.code) << c.name << " " << tool << ": " << tally.firstProblem;
      EXPECT_EQ(tally.written, 0u) << c.name << " " << tool;
      // The streamed message is evaluated only when the check fails, that is when the map has a
      // first element, so begin() is not dereferenced on an empty map.
      EXPECT_TRUE(Files(dest).empty()) << c.name << " " << tool << " left " << Files(dest).begin()->first;
    }
  }
}

// The listing each tool prints for an archive with a hostile name shows that name as stored, and
// the strict reading of it refuses the archive, independently of the adapter's own header reading.
TEST_F(Tools, TheirListingsShowHostileNamesAsTheyAre) {
  const std::string made = arj_builder::MakeArj(scratch.path(), {{"ok.txt", "ok"}, {"x.txt", "x"}});
  for (const std::string hostile :
       {"a/../../../../outside/victim.txt", "..\\x.txt", "/abs.txt", "C:x.txt", "b/../../../keep.txt"}) {
    WriteFile(scratch / "h.arj", arj_builder::RenameEntry(made, "x.txt", hostile));
    for (const bool sevenZip : {false, true}) {
      adapters::RunLimits limits;
      limits.stall = std::chrono::seconds(10);  // only for a tool that hangs: the listing takes a moment
      // The "--" ends the switches for 7z, so what follows is read as a file name.
      const std::vector<std::string> args =
          sevenZip ? std::vector<std::string>{"/usr/bin/7z", "l", "-slt", "--", scratch / "h.arj"}
                   : std::vector<std::string>{"/usr/bin/arj", "v", "-+", "-y", scratch / "h.arj"};
      // The check below asks only that the tool ended by itself. Its exit status is not looked at,
      // since the listing is what matters here.
      const adapters::RunOutcome listing = adapters::RunConfined(args, scratch.path(), scratch.path(), limits);
      ASSERT_EQ(listing.end, adapters::RunOutcome::End::Exited) << hostile;
      const auto names =
          sevenZip ? adapters::Parse7zListing(listing.output) : adapters::ParseArjListing(listing.output);
      // Must be an ASSERT: the next check dereferences names.
      ASSERT_TRUE(names.has_value()) << hostile << "\n" << listing.output;
      // The expected order has the renamed entry first, although ok.txt is handed to MakeArj
      // first. The name must come back character for character, with its dots, backslashes or
      // drive letter.
      EXPECT_EQ(*names, (std::vector<std::string>{hostile, "ok.txt"})) << (sevenZip ? "7z" : "arj");
      EXPECT_NE(adapters::UnsafeArchiveName(hostile), nullptr) << hostile;
    }
  }
}

TEST(ToolListings, ReadOnlyWhatIsExactlyTheListing) {
  // A listing of two entries, each a numbered name line followed by a line of details, between two
  // dashed rules and with the count at the end. The refused variants below are each made from this
  // text by one change.
  const std::string arj =
      "Processing archive: a.arj\nSequence/Pathname/Comment/Chapters\n"
      "Rev/Host OS    Original Compressed Ratio DateTime modified Attributes/GUA BPMGS\n"
      "------------ ---------- ---------- ----- ----------------- -------------- -----\n"
      "001) a.txt\n 11 UNIX              6          6 1.000 20-01-02 03:04:05 -rw-r--r-- ---   0  \n"
      "002) b/c.txt\n 11 UNIX              6          6 1.000 20-01-02 03:04:05 -rw-r--r-- ---   0  \n"
      "------------ ---------- ---------- -----\n     2 files         12         12 1.000 \n";
  EXPECT_EQ(adapters::ParseArjListing(arj), (std::vector<std::string>{"a.txt", "b/c.txt"}));
  // If from does not occur, find returns npos and replace throws, so a mistyped pattern cannot
  // leave the listing unchanged unnoticed.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = arj;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // A count that does not match, a line of no known kind, the end missing.
  EXPECT_FALSE(adapters::ParseArjListing(replaced("     2 files", "     3 files")));
  // A count too large for 64 bits has to be refused as well, neither wrapping round to some other
  // number nor throwing.
  EXPECT_FALSE(adapters::ParseArjListing(replaced("     2 files", "     99999999999999999999999 files")));
  EXPECT_FALSE(adapters::ParseArjListing(replaced("002) b/c.txt\n", "002) b/c.txt\nstray\n")));
  // rfind lands on the start of the closing rule, because its later groups have only ten dashes.
  // Both entries stay in the text, but the rule and the count are gone.
  EXPECT_FALSE(adapters::ParseArjListing(arj.substr(0, arj.rfind("------------"))));
  EXPECT_FALSE(adapters::ParseArjListing("garbage"));

  // The Path above the dashed line is the archive's own and must not be returned as an entry.
  // Below it each block starts with its Path and ends with an empty line.
  const std::string sz =
      "--\nPath = a.arj\nType = Arj\n\n----------\nPath = a.txt\nFolder = -\nSize = 6\nModified = \n\n"
      "Path = b/c.txt\nFolder = -\n\n";
  EXPECT_EQ(adapters::Parse7zListing(sz), (std::vector<std::string>{"a.txt", "b/c.txt"}));
  EXPECT_FALSE(adapters::Parse7zListing("Path = a.txt\n"));   // no entry part
  EXPECT_FALSE(adapters::Parse7zListing(sz + "Size = 4\n"));  // a block without its name
  // This is how an entry name containing a line break would print. Returning just "x" would hide
  // the rest of the name from the check for unsafe names, so the whole listing is refused.
  EXPECT_FALSE(adapters::Parse7zListing(sz + "Path = x\n../../evil\n"));
}

TEST(ToolNames, UnsafeNames) {
  // A ".." component is refused wherever it stands, even in "a/../b", which would end up inside
  // the folder. Backslashes, drive letters in either case and control characters, 0x7F included,
  // are refused too.
  for (const char* name : {"", "/abs", "..", "../x", "a/..", "a/../b", "a\\b", "C:x", "c:/x", "a\nb", "a\x7f"}) {
    EXPECT_NE(adapters::UnsafeArchiveName(name), nullptr) << name;
  }
  // Dots count only when ".." is a whole component, so "..a", "a.." and "..." pass. "1:x" passes
  // because a digit is no drive letter.
  for (const char* name : {"a", "a/b.txt", "..a", "a..", "a/.../b", "dir/", "\xE6\x97\xA5.txt", "1:x"}) {
    EXPECT_EQ(adapters::UnsafeArchiveName(name), nullptr) << name;
  }
}

// A stand-in "arj" that lists with the real one and, asked to extract, runs body instead.
std::string FakeArj(const ScratchFolder& scratch, const std::string& body) {
  const std::string path = scratch / "fake/arj";
  fs::create_directories(scratch / "fake");
  // The script replaces itself with the real arj for the command v. Otherwise it takes the output
  // folder from the -ht switch, so "-ht/x/y" sets out to /x/y. Clearing out first keeps a variable
  // inherited from the environment from being used by body.
  WriteFile(path,
            "#!/bin/sh\ncase \"$1\" in v) exec /usr/bin/arj \"$@\";; esac\n"
            "out=\nfor a; do case \"$a\" in -ht*) out=\"${a#-ht}\";; esac; done\n" +
                body);
  chmod(path.c_str(), 0755);
  return path;
}

struct FakeTool : testing::Test {
  void SetUp() override {
    if (!Installed("arj")) GTEST_SKIP() << "arj is needed";
    // One entry of one byte. The test that cancels during the move depends on exactly these
    // numbers.
    WriteFile(scratch / "good.arj", arj_builder::MakeArj(scratch.path(), {{"a.txt", "a"}}));
    // The records of scratch folders go here, not into the home of whoever runs the tests.
    setenv("XDG_STATE_HOME", (scratch / "state").c_str(), 1);
  }
  // The variable belongs to the whole process, so it is removed after each test. It is not set
  // back to a value it may have had before.
  void TearDown() override { unsetenv("XDG_STATE_HOME"); }
  // Must stay declared before archive and dest: members are initialised in this order and both are
  // built from scratch.
  ScratchFolder scratch;
  std::string archive = scratch / "good.arj";
  std::string dest = scratch / "dest";
};

TEST_F(FakeTool, CannotWriteOutsideItsScratchFolder) {
  const std::string outside = scratch / "outside";
  fs::create_directories(outside);
  fs::create_directories(dest);
  WriteFile(outside + "/victim.txt", "victim");
  WriteFile(dest + "/keep.txt", "mine");
  // Each command changes something in a different way: overwrite, create, delete, link, rename,
  // truncate. The folder dest itself counts as outside too, although the scratch folder lies in
  // it.
  const std::string attempts[] = {
      "echo pwned > " + outside + "/victim.txt",
      "echo new > " + outside + "/new.txt",
      "mkdir " + outside + "/folder",
      "rm " + outside + "/victim.txt",
      "ln -s x " + outside + "/link",
      "ln " + outside + "/victim.txt " + outside + "/hard",
      "mv " + outside + "/victim.txt " + outside + "/moved.txt",
      "truncate -s 0 " + outside + "/victim.txt",
      "echo pwned > " + dest + "/keep.txt",
      "echo pwned > ../../../../../../../../../keep.txt",
      "mkfifo " + outside + "/fifo",
  };
  // The report is written to the output folder, the one place where writing has to work, and so
  // arrives in dest with the extracted files.
  std::string body = "r=\"$out/report.txt\"\n";
  for (const std::string& attempt : attempts) {
    // The parentheses run each attempt in a subshell, so the redirection also hides the error when
    // the attempt's own redirection fails. Each attempt adds one line, and an allowed one names
    // itself.
    body += "if ( " + attempt + " ) 2>/dev/null; then echo \"allowed: " + attempt +
            "\" >> \"$r\"; else echo denied >> \"$r\"; fi\n";
  }
  // Proves that the denials are not simply due to a tool that can write nowhere. Neither this file
  // nor the report is in the archive's listing, yet both are expected in dest.
  body += "echo inside > \"$out/inside.txt\"\nexit 0\n";
  const auto before = Files(scratch / "outside");
  const adapters::Tally tally = ExtractWith(FakeArj(scratch, body), archive, dest);
  EXPECT_EQ(tally.Code(), code::kSuccess) << tally.firstProblem;
  std::string expected;
  for (std::size_t i = 0; i < std::size(attempts); ++i) expected += "denied\n";
  EXPECT_EQ(ReadFile(dest + "/report.txt"), expected);
  EXPECT_EQ(ReadFile(dest + "/inside.txt"), "inside\n");
  EXPECT_EQ(ReadFile(dest + "/keep.txt"), "mine");
  // Checks the result itself and not only what the script reported: contents, modes and file times
  // outside must be as they were.
  EXPECT_EQ(Files(scratch / "outside"), before);
  EXPECT_TRUE(NoScratchLeft(dest));
}

TEST_F(FakeTool, AToolThatFailsAfterWritingLeavesNothingAndItsLastLineIsShown) {
  // Leaves a file and a folder behind and prints two lines before failing, so the test covers both
  // the clean-up and the choice of the last line for the message.
  const std::string tool = FakeArj(
      scratch,
      "echo partial > \"$out/a.txt\"\nmkdir \"$out/sub\"\necho 'Extracting a.txt'\necho 'CRC error!'\nexit 3\n");
  const adapters::Tally tally = ExtractWith(tool, archive, dest);
  EXPECT_EQ(tally.Code(), code::kToolFailed);
  EXPECT_EQ(tally.firstProblem, "arj failed with status 3: CRC error!");
  EXPECT_TRUE(Files(dest).empty());
}

TEST_F(FakeTool, AnEmptyArchiveRunsNoTool) {
  // The main header of a real archive, then the end marker.
  const std::string made = ReadFile(archive);
  // An ARJ header has a two-byte mark, a two-byte little-endian size, the header itself, a
  // four-byte CRC and a two-byte extended header size. With size bytes 2E 00 that is 4 + 46 + 4 +
  // 2 = 56. The casts keep a byte above 0x7F from turning negative.
  const std::size_t main = 4 + (static_cast<unsigned char>(made[2]) | static_cast<unsigned char>(made[3]) << 8) + 4 + 2;
  // The end marker is the header mark with a size of zero. The explicit length 4 is needed because
  // the string would otherwise end at the first zero byte.
  WriteFile(archive, made.substr(0, main) + std::string("\x60\xEA\0\0", 4));
  // The script would leave ran.txt if it were asked to extract, so an empty dest shows that it was
  // not.
  const adapters::Tally tally = ExtractWith(FakeArj(scratch, "echo ran > \"$out/ran.txt\"\n"), archive, dest);
  EXPECT_EQ(tally.fatal, 0u) << tally.firstProblem;
  EXPECT_EQ(tally.written + tally.refused + tally.failed, 0u);
  EXPECT_TRUE(Files(dest).empty());
}

TEST_F(FakeTool, WithoutConfinementArjIsRefused) {
  ToolOptions options;
  options.confinement = false;
  const adapters::Tally tally = ExtractWith("/usr/bin/arj", archive, dest, nullptr, options);
  EXPECT_EQ(tally.fatal, code::kCannotConfine) << "told as a library that cannot be called";
  EXPECT_NE(tally.firstProblem.find("no confinement"), std::string::npos) << tally.firstProblem;
  EXPECT_FALSE(fs::exists(dest)) << "nothing is made for an archive that is not extracted";
}

// A tool that spins for ever after noting its own process id and a child's in its folder.
const char* kSpinner =
    "echo $$ > tool.pid.tmp && mv tool.pid.tmp tool.pid\n"
    "/bin/sleep 600 & echo $! > child.pid.tmp && mv child.pid.tmp child.pid\n"
    "echo started\nwhile :; do :; done\n";

// The process ids the spinner noted, read from its scratch folder while it runs.
std::vector<pid_t> WaitForPids(const std::string& dest, int count) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    // Starts empty on each pass, so a file seen twice is not counted twice.
    std::vector<pid_t> pids;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dest, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      // Matches only the final names. The spinner writes to a .tmp name and then renames, so the
      // number is complete when it is read and stoi does not meet an empty file.
      if (name == "tool.pid" || name == "child.pid") pids.push_back(std::stoi(ReadFile(it->path())));
    }
    if (static_cast<int>(pids.size()) >= count) return pids;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reached on timeout. Callers compare the size before they use the ids.
  return {};
}

// Gone, or a zombie that nobody of ours can reach any more.
bool Dead(pid_t pid) {
  // A killed process takes a moment to disappear, so its state is polled for up to three seconds.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    std::getline(stat, all);
    // For a process that is gone the file does not open, and the failed read leaves the stream in
    // an error state.
    if (!stat || all.empty()) return true;
    // The program name stands in parentheses and may itself contain spaces or ")", so the last ")"
    // is the one that counts. In "123 (sleep) Z 1" it is at index 10 and the state letter at 12.
    const std::size_t close = all.rfind(')');
    if (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(FakeTool, AStalledToolIsStoppedWithItsLineAndLeavesNothing) {
  ToolOptions options;
  // Long enough that a loaded machine sees the spinner's notes before the stop.
  options.stall = std::chrono::milliseconds(2000);
  // The spinner keeps the processor busy but writes and prints nothing more, so being busy must
  // not count as progress.
  const std::string tool = FakeArj(scratch, kSpinner);
  const auto start = Clock::now();
  // Runs on its own thread so that this one can read the ids meanwhile. The future is declared
  // after what the lambda refers to: if an ASSERT returns early, its destructor waits for the
  // thread before those objects go.
  auto run = std::async(std::launch::async, [&] { return ExtractWith(tool, archive, dest, nullptr, options); });
  const std::vector<pid_t> pids = WaitForPids(dest, 2);
  ASSERT_EQ(pids.size(), 2u);
  const adapters::Tally tally = run.get();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(tally.Code(), code::kToolFailed);
  EXPECT_NE(tally.firstProblem.find("made no progress"), std::string::npos) << tally.firstProblem;
  // Covers the child as well. Stopping the tool alone would leave its sleep running for ten
  // minutes.
  for (pid_t pid : pids) EXPECT_TRUE(Dead(pid)) << pid;
  EXPECT_TRUE(NoScratchLeft(dest));
  EXPECT_TRUE(Files(dest).empty());
}

TEST_F(FakeTool, CancelStopsTheToolAtOnceAndLeavesNothing) {
  const std::string tool = FakeArj(scratch, kSpinner);
  adapters::CancelFlag cancel{false};
  auto run = std::async(std::launch::async, [&] { return ExtractWith(tool, archive, dest, &cancel); });
  // Waiting for both ids makes sure that the cancel reaches a tool already at work, not one that
  // is still starting.
  const std::vector<pid_t> pids = WaitForPids(dest, 2);
  ASSERT_EQ(pids.size(), 2u);
  const auto asked = Clock::now();
  cancel = true;
  const adapters::Tally tally = run.get();
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
  EXPECT_EQ(tally.fatal, code::kCancelled);
  for (pid_t pid : pids) EXPECT_TRUE(Dead(pid)) << pid;
  EXPECT_TRUE(NoScratchLeft(dest));
  EXPECT_TRUE(Files(dest).empty());
}

// Cancel while the files move into place: those already moved are taken back, folders too.
TEST_F(FakeTool, CancelWhileMovingTakesBackWhatWasMoved) {
  std::string body = "mkdir -p \"$out/d\"\n";
  for (int i = 0; i < 50; ++i) body += "echo " + std::to_string(i) + " > \"$out/d/f" + std::to_string(i) + "\"\n";
  const std::string tool = FakeArj(scratch, body + "exit 0\n");
  adapters::CancelFlag cancel{false};
  // Runs on this thread, since the callback sets the flag itself. The total is one byte plus one
  // entry, hence 2, and done reaches 2 once all that was promised is accounted for.
  const adapters::Tally tally = adapters::ExtractWithTool(
      tool, archive, dest + "/",
      [&](std::uint64_t done, std::uint64_t total) {
        // The archive promises one byte in one entry: past that, files are moving.
        if (total == 2 && done == 2 && Files(dest).size() > 1) cancel = true;
      },
      &cancel, ToolOptions{});
  EXPECT_EQ(tally.fatal, code::kCancelled);
  EXPECT_EQ(tally.written, 0u);
  // Tells a cancel that was never triggered apart from one that was ignored.
  EXPECT_TRUE(cancel.load()) << "the files never moved";
  EXPECT_TRUE(Files(dest).empty()) << Files(dest).begin()->first;
  EXPECT_TRUE(NoScratchLeft(dest));
}

// The program is killed while the tool runs: the tool dies with it, and the scratch folder it
// leaves is swept by the next extraction into that folder, but not one of a process still alive.
TEST_F(FakeTool, DiesWithTheProgramAndItsScratchIsSweptLater) {
  const std::string tool =
      FakeArj(scratch, "echo $$ > tool.pid.tmp && mv tool.pid.tmp tool.pid\nwhile :; do :; done\n");
  // Has the form of a scratch folder, with 1 as the process id. Process 1 is always running, so
  // the sweep has to spare it.
  fs::create_directories(dest + "/.navul-arj-1-alive");
  // Orphans come to this test process, which can then see how they ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ExtractWith(tool, archive, dest);
    // _exit ends the copy without running destructors or exit handlers, so it cannot delete the
    // scratch folder this process still uses or go on with the tests.
    _exit(0);
  }
  const std::vector<pid_t> pids = WaitForPids(dest, 1);
  // Comes before the check on pids, so that a failed check does not leave the program running.
  kill(program, SIGKILL);
  // Also reaps it. A zombie keeps its process id, which would make the program look alive to the
  // sweep later on.
  waitpid(program, nullptr, 0);
  ASSERT_EQ(pids.size(), 1u);
  int status = 0;
  pid_t ended = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  // 0 means that the tool still runs. If it is not a child of this process, waitpid gives -1,
  // which ends the loop and fails the check below.
  while ((ended = waitpid(pids[0], &status, WNOHANG)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Switched off before the next ASSERT, so that a failure there does not leave it on for later
  // tests.
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(ended, pids[0]) << "the tool runs on after the program died";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // The closing dash keeps process 4321 from matching a folder of process 43210.
  const std::string stale = adapters::kScratchPrefix + std::to_string(program) + "-";
  const auto hasStale = [&] {
    for (const auto& item : fs::directory_iterator(dest)) {
      if (item.path().filename().string().rfind(stale, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(hasStale()) << "a killed program cannot clean up";
  EXPECT_FALSE(fs::is_empty(scratch / "state/navul/arj-scratch")) << "the scratch folder was not recorded";
  // A folder of the same form that an archive made, with a file the user then edited: not ours.
  const std::string planted = stale + "planted";
  fs::create_directories(dest + "/" + planted);
  WriteFile(dest + "/" + planted + "/notes.txt", "notes");

  const adapters::Tally next = ExtractWith("/usr/bin/arj", archive, dest);
  EXPECT_EQ(next.Code(), code::kSuccess) << next.firstProblem;
  EXPECT_EQ(ReadFile(dest + "/a.txt"), "a");
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(dest)) left.push_back(item.path().filename().string());
  std::sort(left.begin(), left.end());
  // The full list shows that the recorded folder was swept and that this run's own is gone. The
  // "1-" folder sorts first whatever the program's id, because "-" comes before the digits.
  EXPECT_EQ(left, (std::vector<std::string>{".navul-arj-1-alive", planted, "a.txt"}));
  EXPECT_EQ(ReadFile(dest + "/" + planted + "/notes.txt"), "notes");
  EXPECT_TRUE(fs::is_empty(scratch / "state/navul/arj-scratch")) << "records outlive their folders";
}

}  // namespace
}  // namespace navul::test
