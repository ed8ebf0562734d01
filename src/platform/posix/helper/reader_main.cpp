// The reading helper: extracts one archive at a time, each in a process of its own that confines
// itself first and tells the program everything it makes.
//
//   navul-reader --serve      descriptor 3: a SOCK_SEQPACKET socket to the program
//
// It waits for requests (reading_server.h), a reading forked and confined ahead of each (all but
// Landlock, which needs the request's files): the reading takes the handed archive (3), destination
// folder (4), report pipe (5), shared names (6) and password socket (7), adds Landlock and extracts.
// Forking from a process that has loaded everything once keeps a tiny archive cheap.
// The paths are the ones the program was given: entry names and the path length rule need them,
// and the reading opens them again, Landlock letting them lead to the handed files only.
// A reading's exit status: 0 with a result frame sent; kExitOutOfMemory, kExitInternal; anything
// else failed.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/posix/adapters/disk/made_names.h"
#include "platform/posix/adapters/extraction.h"
#include "platform/posix/adapters/rules/passwords.h"
#include "platform/posix/adapters/sources/volumes.h"
#include "platform/posix/helper/confinement.h"
#include "platform/posix/helper/reading_reports.h"
#include "platform/posix/helper/reader_exit.h"
#include "platform/posix/helper/reading_server.h"
#ifdef NAVUL_PLANTED_MISBEHAVIOUR
#include "helper/planted_misbehaviour.h"
#endif

namespace navul::helper {

namespace {

constexpr int kArchiveFd = 3;
constexpr int kFolderFd = 4;
constexpr int kReportFd = 5;
constexpr int kNamesFd = 6;
constexpr int kPasswordFd = 7;

// The pipe's lock is held for a write, which may wait for the program. A thread that makes names
// draws a slice of the shared names the first time (reading_reports.h) and takes that slice's lock
// for a copy of a few dozen bytes: other threads draw other slices, and so that it never waits for
// a write of progress, the two locks are apart. Sending a slice down the pipe takes both, the
// slice's first.
std::mutex pipeMutex;
struct alignas(64) SliceMutex {
  pthread_mutex_t mutex = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
};
SliceMutex sliceMutexes[kNameSlices];
SharedNames names;  // each slice guarded by its mutex
std::atomic<unsigned> slicesDrawn{0};
thread_local int mySlice = -1;  // drawn by the thread's first name
// The names told so far, from every thread: a name's order.
std::atomic<std::uint64_t> namesTold{0};
// What holds of the confinement made before the request came; Landlock is added with it.
Confinement confinement;

class SliceLock {
 public:
  explicit SliceLock(int slice) : mutex_(&sliceMutexes[slice].mutex) { pthread_mutex_lock(mutex_); }
  ~SliceLock() { pthread_mutex_unlock(mutex_); }
  SliceLock(const SliceLock&) = delete;
  SliceLock& operator=(const SliceLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

// Called with pipeMutex held.
void WriteAll(const char* at, std::size_t left) {
  while (left > 0) {
    const ssize_t n = write(kReportFd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(kExitLostProgram);
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

// One frame, whole, from whichever thread; a program that no longer listens ends the reading.
void Send(const std::string& frame) {
  std::lock_guard<std::mutex> lock(pipeMutex);
  WriteAll(frame.data(), frame.size());
}

// A name made or taken back: into this thread's slice of the shared names, which goes down the
// pipe when full. Nothing is allocated: a reading at its memory bound still tells the name it just made.
void SendName(Report kind, std::string_view joined) {
  if (mySlice < 0) mySlice = static_cast<int>(slicesDrawn.fetch_add(1, std::memory_order_relaxed) % kNameSlices);
  const NameSlice& mine = names.slices[mySlice];
  const std::size_t size = kNameHeader + joined.size();
  SliceLock lock(mySlice);
  // Relaxed is enough: a name told after another, on whatever thread, draws a later count.
  const std::uint64_t order = namesTold.fetch_add(1, std::memory_order_relaxed);
  std::uint32_t used = mine.used->load(std::memory_order_relaxed);
  if (used + size > mine.capacity) {
    std::lock_guard<std::mutex> pipe(pipeMutex);
    WriteAll(mine.bytes, used);
    used = 0;
    mine.used->store(0, std::memory_order_release);
    if (size > mine.capacity) {
      char header[kNameHeader];
      PutNameHeader(header, kind, order, joined.size());
      WriteAll(header, sizeof header);
      WriteAll(joined.data(), joined.size());
      return;
    }
  }
  PutNameHeader(mine.bytes + used, kind, order, joined.size());
  std::memcpy(mine.bytes + used + kNameHeader, joined.data(), joined.size());
  mine.used->store(used + static_cast<std::uint32_t>(size), std::memory_order_release);
}

void TellProgram(std::string_view joined, adapters::Made what) {
  SendName(what == adapters::Made::Making ? Report::Making
           : what == adapters::Made::Made ? Report::Made
                                          : Report::Removed,
           joined);
#ifdef NAVUL_PLANTED_MISBEHAVIOUR
  if (what == adapters::Made::Making) MisbehaveBeforeMaking(joined);
  if (what == adapters::Made::Made) MisbehaveAfterMade();
#endif
}

// Asks the program (reading_reports.h) and waits for its answer on the password socket: the user may
// take their time, and the program does not count that as silence. A program gone ends the reading.
std::optional<Secret> AskProgram(Ask what) {
  Send(Frame(Report::Asks, std::string(1, static_cast<char>(what))));
  std::unique_ptr<char[]> message(new char[kMostPasswordMessage]);
  ssize_t n;
  while ((n = read(kPasswordFd, message.get(), kMostPasswordMessage)) < 0 && errno == EINTR) {
  }
  if (n <= 0) _exit(kExitLostProgram);
  std::optional<Secret> answer;
  if (message[0] == kPasswordAnswer)
    answer.emplace(std::string_view(message.get() + 1, static_cast<std::size_t>(n) - 1));
  explicit_bzero(message.get(), static_cast<std::size_t>(n));
  return answer;
}

// The password found right, for the program to try first on the next encrypted archive.
void TellRightPassword(const Secret& right) {
  if (right.size() + 1 > kMostPasswordMessage) return;
  std::unique_ptr<char[]> message(new char[right.size() + 1]);
  message[0] = kPasswordRight;
  std::memcpy(message.get() + 1, right.c_str(), right.size());
  while (write(kPasswordFd, message.get(), right.size() + 1) < 0 && errno == EINTR) {
  }
  explicit_bzero(message.get(), right.size() + 1);
}

// The following volumes of a RAR archive, found by their names next to it, for Landlock to let them
// be read too; open as paths only, none of their bytes read. The caller closes them.
std::vector<int> FollowingVolumes(const ReadingRequest& request) {
  std::vector<int> volumes;
  if (request.reader != static_cast<int>(LinuxBackend::Rar)) return volumes;
  for (const std::string& name : adapters::FollowingVolumes(request.archive)) {
    const int path = open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (path >= 0) volumes.push_back(path);
  }
  return volumes;
}

bool SameFile(int fd, const std::string& path) {
  struct stat handed {
  }, named{};
  return fstat(fd, &handed) == 0 && stat(path.c_str(), &named) == 0 && handed.st_dev == named.st_dev &&
         handed.st_ino == named.st_ino;
}

int Run(const ReadingRequest& request) {
  const long reader = request.reader;
  if (reader <= static_cast<long>(LinuxBackend::None) || reader >= static_cast<long>(LinuxBackend::ArjTool)) {
    return kExitBadArguments;
  }
  const unsigned workers = request.workers;
  const std::string& archive = request.archive;
  const std::string& folder = request.folder;
  struct stat st {};
  if (fstat(kArchiveFd, &st) != 0 || !S_ISREG(st.st_mode) || fstat(kFolderFd, &st) != 0 || !S_ISDIR(st.st_mode) ||
      fstat(kReportFd, &st) != 0 || !S_ISFIFO(st.st_mode) || fstat(kPasswordFd, &st) != 0 || !S_ISSOCK(st.st_mode) ||
      fstat(kNamesFd, &st) != 0 || st.st_size < static_cast<off_t>(kLeastNamesRegion) ||
      st.st_size > static_cast<off_t>(kMostNamesRegion)) {
    return kExitBadArguments;
  }
  const auto mapping = static_cast<std::size_t>(st.st_size);
  void* shared = mmap(nullptr, mapping, PROT_READ | PROT_WRITE, MAP_SHARED, kNamesFd, 0);
  if (shared == MAP_FAILED) return kExitBadArguments;
  names = NamesIn(shared, mapping);

  const std::vector<int> volumes = FollowingVolumes(request);
  ConfineFiles(confinement, kArchiveFd, kFolderFd, volumes);
  Send(ConfinementFrame(confinement));
  for (const int volume : volumes) close(volume);
#ifdef NAVUL_PLANTED_MISBEHAVIOUR
  PlantMisbehaviour(archive, folder);
#endif

  adapters::Tally tally;
  // The names must still lead to what the program opened; under Landlock they cannot lead elsewhere.
  if (!SameFile(kArchiveFd, archive)) {
    tally.fatal = adapter_code::kCannotOpen;
    tally.Problem("cannot open the archive: it was replaced");
  } else if (!SameFile(kFolderFd, folder)) {
    tally.fatal = adapter_code::kCannotMakeFolder;
    tally.Problem("cannot open the folder: it was replaced");
  } else {
    adapters::SetMadeObserver(TellProgram);
    const adapters::ProgressSink progress = [](std::uint64_t done, std::uint64_t total) {
      Send(ProgressFrame(done, total));
    };
    if (request.readWithFirst) {
      struct stat handed {};
      if (fstat(kArchiveFd, &handed) == 0) adapters::NoteReadWithTheirFirst({{handed.st_dev, handed.st_ino, folder}});
    }
    std::optional<adapters::ArchivePasswords> passwords;
    if (request.passwords) {
      passwords.emplace([](WindowHandle, const std::string&,
                           bool wrongBefore) { return AskProgram(wrongBefore ? Ask::TypedAgain : Ask::Typed); },
                        nullptr, archive,
                        adapters::ArchivePasswords::LastRight([] { return AskProgram(Ask::LastRight); }));
      // A long try tells no progress: the program must not take it for a reading gone silent.
      passwords->WhileTrying([] { Send(Frame(Report::Reading, {})); });
    }
    tally = adapters::ExtractWithLibarchive(archive, folder, static_cast<adapters::Reader>(reader), progress, nullptr,
                                            workers, passwords ? &*passwords : nullptr);
    if (passwords && !passwords->gaveUp()) {
      if (const std::optional<Secret> right = passwords->right()) TellRightPassword(*right);
    }
    if (reader == static_cast<long>(LinuxBackend::Rar)) {
      const std::vector<adapters::ReadVolume> read = adapters::VolumesReadWithTheirFirst();
      if (!read.empty()) Send(VolumesFrame(read));
    }
  }
  Send(TallyFrame(tally));
  // Its end is the program's sign that the reading is over, well before the process has gone.
  close(kReportFd);
#ifdef NAVUL_PLANTED_MISBEHAVIOUR
  MisbehaveAfterResult();
#endif
  return kExitDone;
}

}  // namespace

}  // namespace navul::helper

int main(int argc, char** argv) {
  using namespace navul::helper;
  if (argc != 2 || std::string_view(argv[1]) != "--serve") return kExitBadArguments;
  // Nothing of the program's reaches the readings but what it hands over.
  syscall(SYS_close_range, 4U, ~0U, 0U);
  // What each reading would read from the system, read once here, before any reading is confined.
  navul::ReadTimeZoneOnce();
  LoadSystemDataOnce();
  return Serve(
      3, [] { confinement = ConfineProcess(); },
      [](const ReadingRequest& request) {
        try {
          return Run(request);
        } catch (const std::bad_alloc&) {
          return kExitOutOfMemory;
        } catch (...) {
          return kExitInternal;
        }
      });
}
