#include "platform/posix/helper/helper_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/posix/adapters/disk/destination_tree.h"
#include "platform/posix/adapters/disk/outcomes.h"
#include "platform/posix/adapters/disk/path_list.h"
#include "platform/posix/adapters/sources/volumes.h"
#include "platform/posix/fd.h"
#include "platform/posix/helper/reader_exit.h"

namespace navul::helper {

namespace {

constexpr std::string_view kHelperName = "navul-reader";

// The parts of a name the helper told, or false when it is not a plain relative name: a helper
// gone wrong must not lead the take-back anywhere else.
bool SplitMadeName(std::string_view joined, std::vector<std::string>& parts) {
  parts.clear();
  if (joined.empty()) return false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = std::min(joined.find('/', from), joined.size());
    const std::string_view part = joined.substr(from, slash - from);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
    parts.emplace_back(part);
    if (slash == joined.size()) return true;
    from = slash + 1;
  }
}

// What the helper made and still has: its reports, each name with 'I' (about to be made), 'M'
// (made) or 'R' (taken back by the helper) in front, put back in the order it told them.
class MadeNames {
 public:
  // since: when the reading started, by the clock file times are set by.
  explicit MadeNames(timespec since) : since_(since) {}

  // A frame without its order is a helper gone wrong, and leads nowhere.
  void Add(Report kind, std::string_view payload) {
    std::uint64_t order = 0;
    std::string_view joined;
    if (!ReadName(payload, order, joined)) return;
    const char mark = kind == Report::Making ? 'I' : kind == Report::Made ? 'M' : 'R';
    std::string entry(1, mark);
    entry.append(joined);
    events_.push_back(entry);
    orders_.push_back(order);
    if (kind == Report::Removed) anyRemoved_ = true;
  }

  // Removes what is still there, newest first: a file before the folder that holds it, a folder
  // only when empty, no link followed. A name told as being made but never as made (the reading
  // died in between, or the make failed) is removed only when it came into being after the reading
  // started: a name that was there before (the make failed on it) is the user's.
  void TakeBack(adapters::DestinationTree& tree) const {
    const std::vector<std::string_view> events = InOrder();
    std::unordered_map<std::string, bool> live;  // for names taken back once: made again since?
    if (anyRemoved_) {
      for (const std::string_view e : events) {
        if (e[0] == 'R') live[std::string(e.substr(1))] = false;
      }
      for (const std::string_view e : events) {
        const auto it = live.find(std::string(e.substr(1)));
        if (it != live.end() && e[0] != 'I') it->second = e[0] == 'M';
      }
    }
    // Each make is told Making then Made: a Making with no Made after it is unconfirmed.
    std::vector<std::pair<std::string_view, bool>> made;  // name, confirmed
    made.reserve(events.size() / 2 + 1);
    std::unordered_map<std::string_view, std::size_t> pending;
    for (const std::string_view e : events) {
      const std::string_view name = e.substr(1);
      if (e[0] == 'I') {
        pending[name] = made.size();
        made.emplace_back(name, false);
      } else if (e[0] == 'M') {
        const auto it = pending.find(name);
        if (it != pending.end()) {
          made[it->second].second = true;
          pending.erase(it);
        } else {
          made.emplace_back(name, true);
        }
      }
    }
    std::vector<std::string> parts;
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      const std::string_view name = it->first;
      if (anyRemoved_) {
        const auto found = live.find(std::string(name));
        if (found != live.end() && !found->second) continue;
      }
      if (!SplitMadeName(name, parts)) continue;
      const int dir = tree.ExistingFolder(parts, parts.size() - 1);
      if (dir < 0) continue;
      if (!it->second && !MadeSince(dir, parts.back())) continue;
      if (unlinkat(dir, parts.back().c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM)) {
        unlinkat(dir, parts.back().c_str(), AT_REMOVEDIR);
      }
    }
  }

 private:
  // Whether leaf came into being after the reading started: its birth time where the file system
  // keeps one, else its last change; past the clock tick the reading started in, so that a file
  // made just before it is never taken for one of its own.
  bool MadeSince(int dir, const std::string& leaf) const {
    struct statx st {};
    if (statx(dir, leaf.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &st) != 0) return false;
    const statx_timestamp& t = (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_ctime;
    return t.tv_sec > since_.tv_sec ||
           (t.tv_sec == since_.tv_sec && t.tv_nsec > static_cast<std::uint32_t>(since_.tv_nsec));
  }

  // The events by their order; one told twice (sent down the pipe and still in the shared memory
  // when the reading died) counts once.
  std::vector<std::string_view> InOrder() const {
    std::vector<std::string_view> told;
    told.reserve(orders_.size());
    events_.ForEach([&](std::string_view e) { told.push_back(e); });
    std::vector<std::uint32_t> by(told.size());
    for (std::uint32_t i = 0; i < by.size(); ++i) by[i] = i;
    std::stable_sort(by.begin(), by.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return orders_[a] < orders_[b]; });
    std::vector<std::string_view> events;
    events.reserve(told.size());
    for (std::size_t k = 0; k < by.size(); ++k) {
      if (k > 0 && orders_[by[k]] == orders_[by[k - 1]] && told[by[k]] == told[by[k - 1]]) continue;
      events.push_back(told[by[k]]);
    }
    return events;
  }

  adapters::PathList events_;
  std::vector<std::uint64_t> orders_;  // each event's, as told
  bool anyRemoved_ = false;
  timespec since_;
};

// This process's umask, read without changing it (umask() would, for a moment, for every thread).
unsigned CurrentUmask() {
  FILE* status = std::fopen("/proc/self/status", "re");
  unsigned mask = 022;
  if (status == nullptr) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
  }
  std::fclose(status);
  return mask & 0777;
}

// The names a reading has not sent down the pipe yet, in memory shared with it.
class SharedRegion {
 public:
  ~SharedRegion() {
    if (mapped_ != nullptr) munmap(mapped_, size_);
  }
  bool Make(std::size_t size) {
    size_ = size;
    fd_.reset(memfd_create("navul-reading-names", MFD_CLOEXEC));
    if (fd_.get() < 0 || ftruncate(fd_.get(), static_cast<off_t>(size_)) != 0) return false;
    void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
    if (mapped == MAP_FAILED) return false;
    mapped_ = mapped;
    names_ = NamesIn(mapped_, size_);
    return true;
  }
  int fd() const { return fd_.get(); }
  const SharedNames& names() const { return names_; }

 private:
  Fd fd_;
  void* mapped_ = nullptr;
  std::size_t size_ = 0;
  SharedNames names_;
};

adapters::Tally Failed(std::uint32_t code, const std::string& what) {
  adapters::Tally tally;
  tally.fatal = code;
  tally.Problem(what);
  return tally;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// One password message to the reading, its buffer wiped; none (answer empty, or too long) says so.
void SendPassword(int socket, const std::optional<Secret>& answer) {
  const bool given = answer && answer->size() + 1 <= kMostPasswordMessage;
  const std::size_t size = given ? answer->size() + 1 : 1;
  std::unique_ptr<char[]> message(new char[size]);
  message[0] = given ? kPasswordAnswer : kPasswordNone;
  if (given) std::memcpy(message.get() + 1, answer->c_str(), answer->size());
  send(socket, message.get(), size, MSG_NOSIGNAL);
  explicit_bzero(message.get(), size);
}

// The password the reading told right, if it told one; read without waiting, its buffer wiped.
std::optional<Secret> ReceiveRightPassword(int socket) {
  std::unique_ptr<char[]> message(new char[kMostPasswordMessage]);
  std::optional<Secret> right;
  ssize_t n;
  while ((n = recv(socket, message.get(), kMostPasswordMessage, MSG_DONTWAIT)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0 && message[0] == kPasswordRight)
      right.emplace(std::string_view(message.get() + 1, static_cast<std::size_t>(n) - 1));
    if (n > 0) explicit_bzero(message.get(), static_cast<std::size_t>(n));
  }
  return right;
}

// The folders Open made for an archive that was then not read at all: gone again, as when it is read
// in process, innermost first and only when empty.
void RemoveMadeFolders(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
}

}  // namespace

std::string FindReadingHelper() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  std::string folder(self, static_cast<std::size_t>(length));
  folder.resize(folder.rfind('/'));  // the executable's own folder
  for (int up = 0; up < 3; ++up) {
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return {};
    folder.resize(slash);
    const std::string candidate = folder + "/lib/navul/" + std::string(kHelperName);
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

adapters::Tally ExtractInHelper(ReadingServer& server, std::chrono::milliseconds stall, const std::string& archive,
                                const std::string& folder, adapters::Reader reader,
                                const adapters::ProgressSink& progress, const adapters::CancelFlag* cancel,
                                unsigned workers, std::optional<Confinement>* confinement, HelperPasswords* passwords) {
  // The archive and the folder are opened here, as the reading itself opens them, so that what
  // cannot be opened is told in the same words.
  Fd input(open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (input.get() < 0 || fstat(input.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Failed(adapter_code::kCannotOpen,
                  "cannot open the archive: " + (input.get() < 0 ? ErrnoText(errno) : std::string("not a file")));
  }
  // Asked before the folder is made, as the reading in process asks its RAR headers first.
  const bool readWithFirst = reader == adapters::Reader::Rar && adapters::TakeReadWithItsFirst(input.get(), folder);
  adapters::DestinationTree tree;
  std::vector<std::string> madeFolders;
  if (!tree.Open(folder, &madeFolders)) {
    const int error = errno;
    const std::uint32_t code = adapters::detail::CodeForErrno(error) == adapter_code::kCannotWrite
                                   ? adapter_code::kCannotMakeFolder
                                   : adapters::detail::CodeForErrno(error);
    return Failed(code, "cannot open the folder: " + ErrnoText(error));
  }

  // A cancelled run starts nothing more.
  if (cancel != nullptr && cancel->load()) return Failed(adapter_code::kCancelled, "cancelled: nothing of it kept");
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    return Failed(adapter_code::kInternal, "cannot start the reading: " + ErrnoText(errno));
  Fd reports(ends[0]), reportsWrite(ends[1]);
  SharedRegion shared;
  if (!shared.Make(NamesRegionFor(static_cast<std::uint64_t>(st.st_size))))
    return Failed(adapter_code::kInternal, "cannot start the reading: " + ErrnoText(errno));
  int secretEnds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, secretEnds) != 0) {
    return Failed(adapter_code::kInternal, "cannot start the reading: " + ErrnoText(errno));
  }
  Fd secrets(secretEnds[0]), secretsTheirs(secretEnds[1]);
  // File times come from the kernel's coarse clock: a file made after this is no older.
  timespec readingStart{};
  clock_gettime(CLOCK_REALTIME_COARSE, &readingStart);
  std::string problem;
  pid_t reading = -1;
  ReadingRequest request{static_cast<int>(reader), workers, CurrentUmask(), false, readWithFirst, archive, folder};
  request.passwords = passwords != nullptr && passwords->prompt != nullptr;
  const bool started = server.Start(request, input.get(), tree.root(), reportsWrite.get(), shared.fd(),
                                    secretsTheirs.get(), reading, problem);
  // Only the reading holds the write end now: its end is the reports' end.
  reportsWrite.reset();
  secretsTheirs.reset();
  if (!started) return Failed(adapter_code::kInternal, problem);

  using Clock = std::chrono::steady_clock;
  ReportReader reader_;
  MadeNames made(readingStart);
  std::optional<adapters::Tally> result;
  std::vector<adapters::ReadVolume> readVolumes;
  // A reading asks for the last right password once and prompts as often as a reading in process
  // may: a reading gone wrong cannot keep the user answering.
  int lastRightAsks = 0, prompts = 0;
  enum class Stop { Ended, Cancelled, Stalled, Broken } stop = Stop::Ended;
  Clock::time_point lastReport = Clock::now();
  bool endOfReports = false;
  char buffer[64 * 1024];
  for (;;) {
    if (cancel != nullptr && cancel->load()) {
      stop = Stop::Cancelled;
      break;
    }
    pollfd p{reports.get(), POLLIN, 0};
    // Woken for Cancel a few times a second; reports come far more often.
    const int ready = poll(&p, 1, 50);
    if (ready < 0 && errno != EINTR) {
      stop = Stop::Broken;
      break;
    }
    if (ready <= 0) {
      if (Clock::now() - lastReport >= stall) {
        stop = Stop::Stalled;
        break;
      }
      continue;
    }
    const ssize_t got = read(reports.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      endOfReports = got == 0;
      break;
    }
    lastReport = Clock::now();
    reader_.Feed(buffer, static_cast<std::size_t>(got));
    Report kind;
    std::string payload;
    while (reader_.Next(kind, payload)) {
      switch (kind) {
        case Report::Making:
        case Report::Made:
        case Report::Removed:
          made.Add(kind, payload);
          break;
        case Report::Progress:
          if (const auto told = ReadProgress(payload); told && progress) progress(told->done, told->total);
          break;
        case Report::Confined:
          if (confinement != nullptr) *confinement = ReadConfinement(payload);
          break;
        case Report::Volumes:
          if (auto told = ReadVolumes(payload)) {
            readVolumes = std::move(*told);
          } else {
            stop = Stop::Broken;
          }
          break;
        case Report::Asks: {
          const std::optional<Ask> ask = ReadAsk(payload);
          const bool typed = ask && *ask != Ask::LastRight;
          if (!ask || (typed ? ++prompts > adapters::ArchivePasswords::kTries : ++lastRightAsks > 1)) {
            stop = Stop::Broken;
            break;
          }
          std::optional<Secret> answer;
          if (passwords != nullptr && !typed && passwords->lastRight != nullptr) answer = *passwords->lastRight;
          if (passwords != nullptr && typed && passwords->prompt) {
            answer = passwords->prompt(passwords->owner, archive, *ask == Ask::TypedAgain);
          }
          // Cancelled while the window was up: the reading waits for nothing more.
          if (cancel != nullptr && cancel->load()) {
            stop = Stop::Cancelled;
            break;
          }
          SendPassword(secrets.get(), answer);
          // The user's time to answer is no silence of the reading.
          lastReport = Clock::now();
          break;
        }
        case Report::Reading:  // counts as a report, which is all it is for
          break;
        case Report::Result:
          result = ReadTally(payload);
          if (!result) stop = Stop::Broken;
          break;
      }
      if (stop != Stop::Ended) break;
    }
    if (reader_.broken()) stop = Stop::Broken;
    if (stop != Stop::Ended) break;
  }
  // A reading that told its result and then closed its reports has done all it does: its leaving
  // (its memory freed) is not the archive's to wait for, and it is ended should it do anything else.
  const bool toldItsEnd = stop == Stop::Ended && endOfReports && result;
  std::optional<int> ended;
  if (toldItsEnd) {
    server.Kill(reading);
  } else {
    if (stop != Stop::Ended) server.Kill(reading);
    ended = server.Wait(reading);
  }
  const int status = ended.value_or(SIGKILL);  // a server gone took its reading with it
  const bool exited = ended && WIFEXITED(status);
  if (toldItsEnd || (stop == Stop::Ended && exited && WEXITSTATUS(status) == kExitDone && result)) {
    if (passwords != nullptr) passwords->right = ReceiveRightPassword(secrets.get());
    adapters::NoteReadWithTheirFirst(readVolumes);
    if (!result->destinationOpened) RemoveMadeFolders(madeFolders);
    return *result;
  }

  // Whatever ended it, nothing it made can be trusted: also what it told after the stop.
  if (stop != Stop::Broken) {
    ssize_t got;
    while ((got = read(reports.get(), buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
      if (got > 0) reader_.Feed(buffer, static_cast<std::size_t>(got));
    }
  }
  // Then those it had not sent yet: their order puts them in place.
  for (const NameSlice& slice : shared.names().slices) {
    ReportReader unsent;
    unsent.Feed(slice.bytes, std::min<std::size_t>(slice.used->load(), slice.capacity));
    Report kind;
    std::string payload;
    while (unsent.Next(kind, payload)) {
      if (kind == Report::Making || kind == Report::Made || kind == Report::Removed) made.Add(kind, payload);
    }
  }
  made.TakeBack(tree);
  switch (stop) {
    case Stop::Cancelled:
      return Failed(adapter_code::kCancelled, "cancelled: nothing of it kept");
    case Stop::Stalled:
      return Failed(adapter_code::kCannotRead, "the reading stopped answering: nothing of it kept");
    case Stop::Broken:
      return Failed(adapter_code::kCannotRead, "the reading's reports are broken: nothing of it kept");
    case Stop::Ended:
      break;
  }
  if (exited && WEXITSTATUS(status) == kExitOutOfMemory) {
    return Failed(adapter_code::kInternal, "the reading ran out of memory: nothing of it kept");
  }
  if (exited && WEXITSTATUS(status) == kExitInternal) return Failed(adapter_code::kInternal, "internal error");
  if (!ended || WIFSIGNALED(status)) {
    return Failed(
        adapter_code::kCannotRead,
        "the reading failed (" + std::string(strsignal(ended ? WTERMSIG(status) : SIGKILL)) + "): nothing of it kept");
  }
  return Failed(
      adapter_code::kCannotRead,
      "the reading failed (exit status " + std::to_string(exited ? WEXITSTATUS(status) : -1) + "): nothing of it kept");
}

}  // namespace navul::helper
