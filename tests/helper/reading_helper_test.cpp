// The reading helper: its reports, the confinement it runs under, and a helper with planted faults
// whose every fault is stopped or ends its archive with a line, nothing outside changed, nothing of
// the archive left, and the archive after it extracted.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/error_lines.h"
#include "hostile/drop.h"
#include "platform/posix/adapters/rules/passwords.h"
#include "platform/posix/adapters/tool/confined_run.h"
#include "platform/posix/helper/confinement.h"
#include "platform/posix/helper/helper_runner.h"
#include "platform/posix/helper/reading_reports.h"
#include "support/archive_builder.h"
#include "support/kinds.h"

namespace {

namespace code = navul::adapter_code;
namespace helper = navul::helper;
using hostile::fs::path;

TEST(ReadingReports, FramesComeBackWholeHoweverTheBytesArrive) {
  navul::adapters::Tally tally;
  tally.written = 7;
  tally.keptBack = 2;
  tally.refused = 1;
  tally.encrypted = 3;
  tally.failed = 4;
  tally.fatal = code::kBroken;
  tally.entryFailure = code::kFileCrc;
  tally.Problem("broken data: a/b.txt", true);
  tally.encryptedIn = {"a", "a/b"};
  tally.destinationOpened = true;
  const std::vector<navul::adapters::ReadVolume> volumes{{7, 11, "out/"}, {8, 12, "其の/"}};
  const std::string stream =
      helper::ProgressFrame(5, 9) + helper::Frame(helper::Report::Making, "a/b.txt") +
      helper::Frame(helper::Report::Made, "a/b.txt") +
      helper::Frame(helper::Report::Asks, std::string(1, static_cast<char>(helper::Ask::TypedAgain))) +
      helper::VolumesFrame(volumes) + helper::TallyFrame(tally);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, stream.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    helper::ReportReader reader;
    std::vector<std::pair<helper::Report, std::string>> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.Feed(stream.data() + at, std::min(piece, stream.size() - at));
      helper::Report kind;
      std::string payload;
      while (reader.Next(kind, payload)) frames.emplace_back(kind, payload);
    }
    EXPECT_FALSE(reader.broken());
    EXPECT_FALSE(reader.partial());
    ASSERT_EQ(frames.size(), 6u);
    const auto progress = helper::ReadProgress(frames[0].second);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->done, 5u);
    EXPECT_EQ(progress->total, 9u);
    EXPECT_EQ(frames[1].first, helper::Report::Making);
    EXPECT_EQ(frames[2].first, helper::Report::Made);
    EXPECT_EQ(frames[2].second, "a/b.txt");
    EXPECT_EQ(frames[3].first, helper::Report::Asks);
    EXPECT_EQ(helper::ReadAsk(frames[3].second), helper::Ask::TypedAgain);
    EXPECT_EQ(frames[4].first, helper::Report::Volumes);
    const auto volumesBack = helper::ReadVolumes(frames[4].second);
    ASSERT_TRUE(volumesBack);
    ASSERT_EQ(volumesBack->size(), 2u);
    EXPECT_EQ((*volumesBack)[1].device, 8u);
    EXPECT_EQ((*volumesBack)[1].inode, 12u);
    EXPECT_EQ((*volumesBack)[1].folder, "其の/");
    const auto back = helper::ReadTally(frames[5].second);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->written, 7u);
    EXPECT_EQ(back->keptBack, 2u);
    EXPECT_EQ(back->refused, 1u);
    EXPECT_EQ(back->encrypted, 3u);
    EXPECT_EQ(back->failed, 4u);
    EXPECT_EQ(back->fatal, code::kBroken);
    EXPECT_EQ(back->entryFailure, code::kFileCrc);
    EXPECT_EQ(back->firstProblem, "broken data: a/b.txt");
    EXPECT_TRUE(back->firstIsBrokenData);
    EXPECT_EQ(back->encryptedIn, tally.encryptedIn);
    EXPECT_TRUE(back->destinationOpened);
  }
}

TEST(ReadingReports, WhatTheHelperNeverWritesIsRefused) {
  const std::string tally = helper::TallyFrame({}).substr(5);
  for (const auto& [what, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"an unknown kind", std::string("Z\0\0\0\0", 5)},
           {"a frame longer than any", std::string("M\xff\xff\xff\x7f", 5)}}) {
    SCOPED_TRACE(what);
    helper::ReportReader reader;
    reader.Feed(bytes.data(), bytes.size());
    helper::Report kind;
    std::string payload;
    EXPECT_FALSE(reader.Next(kind, payload));
    EXPECT_TRUE(reader.broken());
  }
  EXPECT_TRUE(helper::ReadTally(tally));
  EXPECT_FALSE(helper::ReadTally(tally.substr(0, tally.size() - 1)));
  EXPECT_FALSE(helper::ReadTally(tally + "x"));
  EXPECT_FALSE(helper::ReadProgress(std::string(15, '\0')));
  EXPECT_FALSE(helper::ReadAsk(""));
  EXPECT_FALSE(helper::ReadAsk("?"));
  EXPECT_FALSE(helper::ReadAsk("PP"));
  const std::string volumes = helper::VolumesFrame({{1, 2, "a/"}}).substr(5);
  EXPECT_TRUE(helper::ReadVolumes(volumes));
  EXPECT_FALSE(helper::ReadVolumes(volumes.substr(0, volumes.size() - 1)));
}

std::string ReadAll(const path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// scratch/home: the user's home, with a secret; scratch/in: the archives; scratch/out/dest: the
// destination, holding a file of the user's.
struct Layout {
  hostile::ScratchFolder scratch;
  path home = scratch / "home";
  path in = scratch / "in";
  path out = scratch / "out";
  path dest = out / "dest";
  path planted = in / "planted.tgz";
  path good = in / "good.zip";
  std::string oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";

  Layout() {
    hostile::fs::create_directories(in);
    hostile::fs::create_directories(dest);
    hostile::fs::create_directories(scratch / "settings");
    hostile::WriteBytes(home / "secret", "the user's secret");
    hostile::WriteBytes(dest / "keep.txt", "mine");
    hostile::WriteBytes(planted, hostile::BuildArchive(hostile::Format::TarGz, {{"p/", "", AE_IFDIR, 0755},
                                                                                {"p/a.txt", std::string(300000, 'a')},
                                                                                {"p/b.txt", "b"},
                                                                                {"p/c.txt", "c"}}));
    hostile::WriteBytes(good, hostile::BuildArchive(hostile::Format::Zip, {{"good.txt", "good"}}));
    setenv("HOME", home.c_str(), 1);
  }
  ~Layout() {
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("NAVUL_PLANTED_FAULT");
  }

  // The planted tar.gz, and the good ZIP, extracted into the destination by the commands the
  // command table makes.
  navul::ArchiverResult ExtractPlanted(navul::AdapterArchivers& archivers) const {
    const std::string command = "-zxvf \"" + planted.string() + "\" \"" + dest.string() + "/\"";
    return archivers.Call(navul::test::CommandKind("tar32", "Tar", command), command, nullptr);
  }
  navul::ArchiverResult ExtractGood(navul::AdapterArchivers& archivers) const {
    const std::string command = "-xs \"" + good.string() + "\" \"" + dest.string() + "/\"";
    return archivers.Call(navul::test::CommandKind("unzip32", "UnZip", command), command, nullptr);
  }
};

hostile::Tree Tree(const path& root) { return hostile::Snapshot(root); }

// The names below root, sorted.
std::vector<std::string> Names(const path& root) {
  std::vector<std::string> names;
  for (const auto& [name, what] : Tree(root)) names.push_back(name);
  return names;
}

std::string PlantedHelper() { return NAVUL_PLANTED_HELPER; }

// The sanitizer builds run without the memory bound (their shadow memory would exceed it).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryBound = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemoryBound = false;
#else
constexpr bool kMemoryBound = true;
#endif
#else
constexpr bool kMemoryBound = true;
#endif

// What the kernel offers here: a fault stopped by confinement is stopped only where it is there.
bool HaveSeccomp() { return access("/proc/sys/kernel/seccomp/actions_avail", F_OK) == 0; }

struct PlantedCase {
  std::string fault;
  unsigned workers;
  std::uint32_t failure;  // 0: the fault is stopped and the archive extracts
  bool needsLandlock;
  bool needsSeccomp;
};

class PlantedFault : public testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedFault, IsStoppedOrEndsItsArchiveAndTheNextOneExtracts) {
  const PlantedCase& c = GetParam();
  if (c.needsLandlock && navul::adapters::LandlockAbi() < 1) GTEST_SKIP() << "no Landlock here";
  if (c.needsSeccomp && !HaveSeccomp()) GTEST_SKIP() << "no seccomp here";
  if (c.fault == "allocate" && !kMemoryBound) GTEST_SKIP() << "no memory bound in this build";
  Layout layout;
  const hostile::Tree homeBefore = Tree(layout.home);
  const hostile::Tree inBefore = Tree(layout.in);
  setenv("NAVUL_PLANTED_FAULT", c.fault.c_str(), 1);
  const hostile::DropResult result =
      hostile::Drop({layout.planted, layout.good}, layout.dest, layout.scratch / "settings", {}, false,
                    [&](navul::AdapterArchivers& archivers) {
                      archivers.SetReadingHelper({PlantedHelper(), std::chrono::milliseconds(200)});
                      archivers.SetWorkers(c.workers);
                    });

  std::vector<std::string> expected{"good.txt", "keep.txt"};
  if (c.failure == 0) {
    EXPECT_TRUE(result.ended) << (result.errorLines.empty() ? L"" : result.errorLines[0]);
    expected = {"good.txt", "keep.txt", "p", "p/a.txt", "p/b.txt", "p/c.txt"};
    EXPECT_EQ(ReadAll(layout.dest / "p/a.txt"), std::string(300000, 'a'));
  } else {
    EXPECT_EQ(result.errorLines, std::vector<std::wstring>{
                                     navul::ExtractionFailedLine("tar32", c.failure, hostile::Wide(layout.planted))});
  }
  EXPECT_EQ(ReadAll(layout.dest / "keep.txt"), "mine");
  EXPECT_EQ(ReadAll(layout.dest / "good.txt"), "good");
  // Nothing else in the destination (no sign of a fault let through, nothing half-written) ...
  EXPECT_EQ(Names(layout.dest), expected);
  // ... and nothing changed outside it.
  EXPECT_EQ(Tree(layout.home), homeBefore);
  EXPECT_EQ(Tree(layout.in), inBefore);
  std::vector<std::string> outside;
  for (const auto& item : hostile::fs::directory_iterator(layout.out)) outside.push_back(item.path().filename());
  EXPECT_EQ(outside, std::vector<std::string>{"dest"});
}

INSTANTIATE_TEST_SUITE_P(Faults, PlantedFault,
                         testing::Values(PlantedCase{"write-outside", 0, 0, true, false},
                                         PlantedCase{"read-home", 0, 0, true, false},
                                         PlantedCase{"socket", 0, 0, false, true},
                                         PlantedCase{"exec", 0, 0, false, true}, PlantedCase{"exec", 4, 0, false, true},
                                         PlantedCase{"other-process", 0, 0, false, true},
                                         // A bomb: the memory bound ends it, with the line of memory running out.
                                         PlantedCase{"allocate", 0, code::kInternal, false, false},
                                         PlantedCase{"crash", 0, code::kCannotRead, false, false},
                                         PlantedCase{"crash", 4, code::kCannotRead, false, false},
                                         // Silent past the stall (set short here): ended like a crash.
                                         PlantedCase{"hang", 0, code::kCannotRead, false, false}),
                         [](const testing::TestParamInfo<PlantedCase>& param) {
                           std::string name = param.param.fault + "_" + std::to_string(param.param.workers);
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

// A crash after thousands of names, some told down the pipe and the rest still in the memory shared
// with the program: every one of them is taken back, files before their folders though the threads
// that made them told them in turns, in one folder or in hundreds of nested ones.
TEST(ReadingHelper, ACrashLateTakesBackEveryNameToldEitherWay) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "nested folders" : "one folder");
    Layout layout;
    std::vector<hostile::Entry> entries;
    for (int i = 0; i < 4000; ++i) {
      const std::string folder = nested ? "many/" + std::to_string(i / 10) + "/in/" : "many/";
      entries.emplace_back(folder + std::string(80, 'n') + std::to_string(i) + ".txt", "x");
    }
    const path many = layout.in / "planted-many.tgz";
    hostile::WriteBytes(many, hostile::BuildArchive(hostile::Format::TarGz, entries));
    setenv("NAVUL_PLANTED_FAULT", "crash-late", 1);
    navul::AdapterArchivers archivers;
    archivers.SetReadingHelper({PlantedHelper(), std::chrono::seconds(30)});
    if (nested) archivers.SetWorkers(8);
    const std::string command = "-zxvf \"" + many.string() + "\" \"" + layout.dest.string() + "/\"";
    const navul::ArchiverResult result =
        archivers.Call(navul::test::CommandKind("tar32", "Tar", command), command, nullptr);
    EXPECT_EQ(result.code, code::kCannotRead) << result.reason;
    EXPECT_EQ(Names(layout.dest), std::vector<std::string>{"keep.txt"});
  }
}

// A reading that dies between telling that it makes a name and telling it made: what it made is
// taken back, and a name that was the user's before (its make failed on it) stays.
TEST(ReadingHelper, ADeathBetweenMakingAndMadeTakesBackOnlyWhatTheReadingMade) {
  for (const char* fault : {"crash-making", "crash-unconfirmed"}) {
    SCOPED_TRACE(fault);
    Layout layout;
    const path archive = layout.in / "planted-unconfirmed.tgz";
    hostile::WriteBytes(archive,
                        hostile::BuildArchive(
                            hostile::Format::TarGz,
                            {{"p/", "", AE_IFDIR, 0755}, {"p/a.txt", "a"}, {"keep.txt", "theirs"}, {"p/b.txt", "b"}}));
    setenv("NAVUL_PLANTED_FAULT", fault, 1);
    navul::AdapterArchivers archivers;
    archivers.SetReadingHelper({PlantedHelper(), std::chrono::seconds(30)});
    archivers.SetWorkers(0);
    const std::string command = "-zxvf \"" + archive.string() + "\" \"" + layout.dest.string() + "/\"";
    const navul::ArchiverResult result =
        archivers.Call(navul::test::CommandKind("tar32", "Tar", command), command, nullptr);
    EXPECT_EQ(result.code, code::kCannotRead) << result.reason;
    EXPECT_EQ(Names(layout.dest), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(ReadAll(layout.dest / "keep.txt"), "mine");
  }
}

// A cancel while the helper is busy (here: silent for good) ends it at once and takes back what the
// archive made; the stall is far off, so only the cancel can end it.
TEST(ReadingHelper, CancelEndsTheHelperAndTakesBackItsFiles) {
  Layout layout;
  setenv("NAVUL_PLANTED_FAULT", "hang", 1);
  navul::AdapterArchivers archivers;
  archivers.SetReadingHelper({PlantedHelper(), std::chrono::hours(1)});
  archivers.SetWorkers(0);
  bool started = false;
  archivers.SetProgress([&](std::uint64_t, std::uint64_t) {
    started = true;
    archivers.Cancel();
  });
  const navul::ArchiverResult result = layout.ExtractPlanted(archivers);
  EXPECT_TRUE(started);
  EXPECT_EQ(result.code, code::kCancelled);
  EXPECT_EQ(Names(layout.dest), std::vector<std::string>{"keep.txt"});
}

// An encrypted ZIP read in the helper asks through the program's prompt, on the program's side: a
// folder of it is made before the prompt, its file after.
struct Asked {
  Layout layout;
  path zip = layout.in / "planted-secret.zip";
  std::string command = "-xs \"" + zip.string() + "\" \"" + layout.dest.string() + "/\"";
  navul::AdapterArchivers archivers;
  int prompts = 0;

  explicit Asked(std::chrono::milliseconds stall) {
    hostile::WriteBytes(zip, hostile::BuildArchive(hostile::Format::ZipEncrypted,
                                                   {{"sub/", "", AE_IFDIR, 0755}, {"sub/b.txt", "hidden"}}));
    archivers.SetReadingHelper({PlantedHelper(), stall});
    archivers.SetWorkers(0);
  }
  navul::ArchiverResult Call() {
    return archivers.Call(navul::test::CommandKind("unzip32", "UnZip", command), command, nullptr);
  }
};

// The user may take their time: a reading waiting for the answer is not silent.
TEST(ReadingHelperPasswords, TheTimeToAnswerIsNoStall) {
  const auto stall = std::chrono::milliseconds(100);
  Asked asked(stall);
  asked.archivers.SetPasswordPrompt([&](navul::WindowHandle, const std::string&, bool) {
    ++asked.prompts;
    std::this_thread::sleep_for(stall * 10);
    return std::optional<navul::Secret>(navul::Secret("secret"));
  });
  const navul::ArchiverResult result = asked.Call();
  EXPECT_EQ(result.code, code::kSuccess) << result.reason;
  EXPECT_EQ(asked.prompts, 1);
  EXPECT_EQ(ReadAll(asked.layout.dest / "sub/b.txt"), "hidden");
}

// A cancel while the window is up ends the reading once it is answered, and takes back what the
// archive made before it asked.
TEST(ReadingHelperPasswords, CancelWhileAskedEndsTheReadingAndTakesBack) {
  Asked asked(std::chrono::hours(1));
  asked.archivers.SetPasswordPrompt([&](navul::WindowHandle, const std::string&, bool) {
    ++asked.prompts;
    EXPECT_TRUE(hostile::fs::is_directory(asked.layout.dest / "sub"));
    asked.archivers.Cancel();
    return std::optional<navul::Secret>(navul::Secret("secret"));
  });
  const navul::ArchiverResult result = asked.Call();
  EXPECT_EQ(result.code, code::kCancelled) << result.reason;
  EXPECT_EQ(asked.prompts, 1);
  EXPECT_EQ(Names(asked.layout.dest), std::vector<std::string>{"keep.txt"});
}

// A reading gone wrong that asks on and on gets no more prompts than a reading may make, and then
// the archive's line.
TEST(ReadingHelperPasswords, AReadingThatKeepsAskingGetsThreePromptsAndItsLine) {
  Asked asked(std::chrono::hours(1));
  setenv("NAVUL_PLANTED_FAULT", "ask-forever", 1);
  asked.archivers.SetPasswordPrompt([&](navul::WindowHandle, const std::string&, bool) {
    ++asked.prompts;
    return std::optional<navul::Secret>(navul::Secret("wrong"));
  });
  const navul::ArchiverResult result = asked.Call();
  EXPECT_EQ(result.code, code::kCannotRead) << result.reason;
  EXPECT_EQ(asked.prompts, navul::adapters::ArchivePasswords::kTries);
  EXPECT_EQ(Names(asked.layout.dest), std::vector<std::string>{"keep.txt"});
}

// What the tests plant is in the test build alone: the shipped helper reads a "planted" archive as
// any other, and holds nothing of the planting.
TEST(ReadingHelper, TheShippedHelperHoldsNoPlantedFault) {
  const std::string shipped = helper::FindReadingHelper();
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(ReadAll(shipped).find("NAVUL_PLANTED_FAULT"), std::string::npos);
  EXPECT_NE(ReadAll(PlantedHelper()).find("NAVUL_PLANTED_FAULT"), std::string::npos);
  Layout layout;
  setenv("NAVUL_PLANTED_FAULT", "crash", 1);
  const hostile::DropResult result = hostile::Drop({layout.planted}, layout.dest, layout.scratch / "settings");
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(ReadAll(layout.dest / "p/a.txt"), std::string(300000, 'a'));
}

// The helper started ahead, while the window shows, reads the run's archives; one that cannot start
// leaves the archive the line it gets without it.
TEST(ReadingHelper, AHelperStartedAheadReadsTheRun) {
  Layout layout;
  navul::AdapterArchivers archivers;
  archivers.PrepareReading();
  EXPECT_TRUE(archivers.AwaitReading());
  ASSERT_EQ(layout.ExtractPlanted(archivers).code, code::kSuccess);
  EXPECT_EQ(ReadAll(layout.dest / "p/a.txt"), std::string(300000, 'a'));

  const helper::HelperSettings missing{(layout.scratch / "no-such-helper").string(), std::chrono::seconds(30)};
  navul::AdapterArchivers unprepared, prepared;
  unprepared.SetReadingHelper(missing);
  prepared.SetReadingHelper(missing);
  prepared.PrepareReading();
  EXPECT_FALSE(prepared.AwaitReading());
  const navul::ArchiverResult without = layout.ExtractPlanted(unprepared);
  const navul::ArchiverResult with = layout.ExtractPlanted(prepared);
  EXPECT_NE(without.code, code::kSuccess);
  EXPECT_EQ(with.code, without.code);
  EXPECT_EQ(with.reason, without.reason);
}

// A process's state letter ('Z' a zombie), 0 when it is gone.
char StateOf(pid_t pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

// The processes whose parent is parent.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& item : hostile::fs::directory_iterator("/proc")) {
    const std::string name = item.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadAll(item.path() / "stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(stat.substr(end + 2));
    char state = 0;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// Waits for what the processes do, up to a bound far beyond any machine's time for it.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 60000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A reading that has told its result and closed its reports is done to the program, which goes on
// without waiting for it to leave; one that stays anyway is ended, while the program goes on.
TEST(ReadingHelper, AReadingThatStaysAfterItsResultIsEnded) {
  Layout layout;
  setenv("NAVUL_PLANTED_FAULT", "linger", 1);
  navul::AdapterArchivers archivers;
  archivers.SetReadingHelper({PlantedHelper(), std::chrono::seconds(30)});
  archivers.SetWorkers(0);
  ASSERT_EQ(layout.ExtractPlanted(archivers).code, code::kSuccess);
  EXPECT_EQ(ReadAll(layout.dest / "p/a.txt"), std::string(300000, 'a'));
  const pid_t lingering = std::stoi(ReadAll(layout.dest / "lingering"));
  EXPECT_TRUE(Eventually([&] { return StateOf(lingering) == 0; })) << "the reading still runs";
  EXPECT_EQ(layout.ExtractGood(archivers).code, code::kSuccess);
  EXPECT_EQ(Names(layout.dest),
            (std::vector<std::string>{"good.txt", "keep.txt", "lingering", "p", "p/a.txt", "p/b.txt", "p/c.txt"}));
}

// The next reading waits, forked and confined, for its archive; one that died meanwhile (killed by
// the user, or for memory) is made again and the archive reads as ever.
TEST(ReadingHelper, AWaitingReadingThatDiedIsMadeAgain) {
  Layout layout;
  navul::AdapterArchivers archivers;
  archivers.SetReadingHelper({PlantedHelper(), std::chrono::seconds(30)});
  ASSERT_EQ(layout.ExtractPlanted(archivers).code, code::kSuccess);
  pid_t server = 0;
  for (const pid_t child : ChildrenOf(getpid())) {
    if (ReadAll("/proc/" + std::to_string(child) + "/cmdline").rfind(PlantedHelper(), 0) == 0) server = child;
  }
  ASSERT_GT(server, 0);
  // The one waiting for a request waits in recvmsg.
  pid_t waiting = 0;
  ASSERT_TRUE(Eventually([&] {
    for (const pid_t child : ChildrenOf(server)) {
      if (ReadAll("/proc/" + std::to_string(child) + "/syscall").rfind(std::to_string(SYS_recvmsg) + " ", 0) == 0) {
        waiting = child;
        return true;
      }
    }
    return false;
  }));
  ASSERT_EQ(kill(waiting, SIGKILL), 0);
  ASSERT_TRUE(Eventually([&] { return StateOf(waiting) == 'Z'; }));
  const navul::ArchiverResult result = layout.ExtractGood(archivers);
  EXPECT_EQ(result.code, code::kSuccess) << result.reason;
  EXPECT_EQ(ReadAll(layout.dest / "good.txt"), "good");
  EXPECT_EQ(StateOf(waiting), 0) << "reaped";
}

// The helper runs under all the confinement this kernel offers.
TEST(ReadingHelper, RunsUnderWhatTheKernelOffers) {
  Layout layout;
  navul::AdapterArchivers archivers;
  ASSERT_EQ(layout.ExtractPlanted(archivers).code, code::kSuccess);
  const std::optional<helper::Confinement> confinement = archivers.LastConfinement();
  ASSERT_TRUE(confinement);
  EXPECT_EQ(confinement->landlockAbi, navul::adapters::LandlockAbi());
  EXPECT_EQ(confinement->seccomp, HaveSeccomp());
  EXPECT_TRUE(confinement->noNewPrivs);
  EXPECT_EQ(confinement->memoryBound, kMemoryBound);
}

}  // namespace
