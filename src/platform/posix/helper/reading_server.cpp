#include "platform/posix/helper/reading_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace navul::helper {

namespace {

// Start refuses a longer request and Serve receives into a buffer of this size, so a request from
// Start is never cut.
constexpr std::size_t kMostMessage = 64 * 1024;
// The archive, the folder, the report pipe, the shared names, the password socket, the current folder.
constexpr std::size_t kHanded = 6;

// A message of one buffer and room for descriptors.
msghdr MessageOf(iovec& io, char* control, std::size_t controlSize) {
  // Points at io and control without copying them: both must outlive the message.
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = controlSize;
  return message;
}

// Every message but a request: a kind, a number and the reading it is about.
struct Message {
  char kind = 0;
  std::uint32_t value = 0;
  pid_t reading = 0;
};
constexpr std::size_t kMessageSize = 9;

bool SendMessage(int socket, char kind, std::uint32_t value, pid_t reading = 0) {
  char message[kMessageSize] = {kind};
  const auto pid = static_cast<std::uint32_t>(reading);
  std::memcpy(message + 1, &value, sizeof value);
  std::memcpy(message + 5, &pid, sizeof pid);
  return send(socket, message, sizeof message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message);
}

// One message; false when the other end is gone or sent something else.
bool ReceiveMessage(int socket, Message& got) {
  char message[kMessageSize];
  ssize_t n;
  while ((n = recv(socket, message, sizeof message, 0)) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof message)) return false;
  std::uint32_t pid = 0;
  got.kind = message[0];
  std::memcpy(&got.value, message + 1, sizeof got.value);
  std::memcpy(&pid, message + 5, sizeof pid);
  got.reading = static_cast<pid_t>(pid);
  return true;
}

// Takes 'X' and seven fields, each ended by a NUL, which no path can contain. A last field without
// its NUL leaves field filled and refuses the request. The umask travels in octal: "22" becomes
// 022, that is 18.
std::optional<ReadingRequest> ParseRequest(const char* bytes, std::size_t size) {
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = 1; i < size; ++i) {
    if (bytes[i] == '\0') {
      fields.push_back(field);
      field.clear();
    } else {
      field += bytes[i];
    }
  }
  if (size == 0 || bytes[0] != 'X' || fields.size() != 7 || !field.empty()) return std::nullopt;
  ReadingRequest request;
  request.reader = std::atoi(fields[0].c_str());
  request.workers = static_cast<unsigned>(std::strtoul(fields[1].c_str(), nullptr, 10));
  request.umask = static_cast<unsigned>(std::strtoul(fields[2].c_str(), nullptr, 8)) & 0777;
  request.passwords = fields[3] == "1";
  request.readWithFirst = fields[4] == "1";
  request.archive = fields[5];
  request.folder = fields[6];
  return request;
}

// The reading: the handed descriptors at 3 to 7, nothing else of the server's.
[[noreturn]] void RunReading(const int (&handed)[kHanded], const ReadingRequest& request,
                             const std::function<int(const ReadingRequest&)>& read) {
  // Relative paths mean what they mean to the program.
  if (fchdir(handed[kHanded - 1]) != 0) _exit(127);
  umask(static_cast<mode_t>(request.umask));
  constexpr int kKept = kHanded - 1;
  int high[kKept];
  for (int i = 0; i < kKept; ++i) high[i] = fcntl(handed[i], F_DUPFD, 16);
  for (int i = 0; i < kKept; ++i) {
    if (high[i] < 0 || dup2(high[i], 3 + i) != 3 + i) _exit(127);
  }
  syscall(SYS_close_range, static_cast<unsigned>(3 + kKept), ~0U, 0U);
  _exit(read(request));
}

// The descriptors a message carries, in order.
std::vector<int> HandedIn(msghdr& message) {
  std::vector<int> fds;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      fds.push_back(fd);
    }
  }
  return fds;
}

// A request and its descriptors, as one message.
bool SendRequest(int socket, const char* bytes, std::size_t size, const int (&fds)[kHanded]) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  iovec io{const_cast<char*>(bytes), size};
  msghdr message = MessageOf(io, control, sizeof control);
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(c), fds, sizeof fds);
  return sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// The next reading, forked and confined before its request comes: the fork and the confinement
// then cost the archive nothing. It waits on its own socket for the request the server passes on.
class Spare {
 public:
  Spare() = default;
  ~Spare() { End(); }
  Spare(const Spare&) = delete;
  Spare& operator=(const Spare&) = delete;

  bool forked() const { return pid_ > 0; }

  // False when it cannot be made (errno says why).
  bool Fork(pid_t server, int programSocket, const std::function<void()>& prepare,
            const std::function<int(const ReadingRequest&)>& read, bool tellReady = false) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    Fd ours(ends[0]), theirs(ends[1]);
    const pid_t child = fork();
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != server) _exit(127);
      close(programSocket);
      ours.reset();
      prepare();
      // Only where the server waits for it: a byte left unread when the server closes its end would
      // reset the socket under the request.
      if (tellReady) send(theirs.get(), "r", 1, MSG_NOSIGNAL);
      WaitAndRun(theirs.get(), read);
    }
    if (child < 0) return false;
    pid_ = child;
    socket_.reset(ours.release());
    return true;
  }

  // Hands it the request; its pid, or -1 when it has died (and is reaped).
  pid_t Pass(const char* bytes, std::size_t size, const int (&fds)[kHanded]) {
    if (!forked()) return -1;
    if (!SendRequest(socket_.get(), bytes, size, fds)) {
      End();
      return -1;
    }
    const pid_t reading = pid_;
    pid_ = -1;
    socket_.reset();
    return reading;
  }

  // Waits until one forked to tell it has confined itself and waits for its request; false when it
  // died first.
  bool AwaitReady() {
    char ready = 0;
    ssize_t n;
    while ((n = recv(socket_.get(), &ready, 1, 0)) < 0 && errno == EINTR) {
    }
    return n == 1;
  }

  void End() {
    socket_.reset();
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  [[noreturn]] static void WaitAndRun(int socket, const std::function<int(const ReadingRequest&)>& read) {
    std::vector<char> bytes(kMostMessage);
    alignas(cmsghdr) char control[CMSG_SPACE(kHanded * sizeof(int))];
    iovec io{bytes.data(), bytes.size()};
    msghdr message = MessageOf(io, control, sizeof control);
    ssize_t n;
    while ((n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n == 0) _exit(0);  // never needed
    if (n < 0) _exit(127);
    const std::vector<int> fds = HandedIn(message);
    const std::optional<ReadingRequest> request = ParseRequest(bytes.data(), static_cast<std::size_t>(n));
    if (!request || fds.size() != kHanded) _exit(127);
    int handed[kHanded];
    for (std::size_t i = 0; i < kHanded; ++i) handed[i] = fds[i];
    RunReading(handed, *request, read);
  }

  pid_t pid_ = -1;
  Fd socket_;
};

// A reading started and not yet reaped; the pidfd shows its end (none: looked at every 20 ms).
struct Running {
  pid_t pid = -1;
  int ended = -1;
};

void EndAll(std::vector<Running>& running) {
  for (const Running& r : running) kill(r.pid, SIGKILL);
  for (const Running& r : running) {
    while (waitpid(r.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (r.ended >= 0) close(r.ended);
  }
  running.clear();
}

}  // namespace

int Serve(int socket, const std::function<void()>& prepare, const std::function<int(const ReadingRequest&)>& read) {
  const pid_t self = getpid();
  std::vector<char> bytes(kMostMessage);
  Spare spare;
  // The first archive finds its reading ready, as every later one does when the last took longer
  // than a fork.
  if (spare.Fork(self, socket, prepare, read, true) && !spare.AwaitReady()) spare.End();
  if (!SendMessage(socket, 'R', 0)) return 0;
  // A reading that has told its end may still be leaving while the next one runs.
  std::vector<Running> running;
  std::vector<pollfd> waits;
  for (;;) {
    waits.assign(1, {socket, POLLIN, 0});
    bool everyPidfd = true;
    for (const Running& r : running) {
      waits.push_back({r.ended, POLLIN, 0});
      everyPidfd = everyPidfd && r.ended >= 0;
    }
    if (poll(waits.data(), waits.size(), everyPidfd ? -1 : 20) < 0 && errno != EINTR) {
      EndAll(running);
      return 0;
    }
    for (std::size_t i = 0; i < running.size();) {
      int status = 0;
      if (waitpid(running[i].pid, &status, WNOHANG) != running[i].pid) {
        ++i;
        continue;
      }
      SendMessage(socket, 'E', static_cast<std::uint32_t>(status), running[i].pid);
      if (running[i].ended >= 0) close(running[i].ended);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;

    alignas(cmsghdr) char control[CMSG_SPACE(kHanded * sizeof(int))];
    iovec io{bytes.data(), bytes.size()};
    msghdr message = MessageOf(io, control, sizeof control);
    const ssize_t n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // the program ended, its readings with it
      EndAll(running);
      return 0;
    }
    const std::vector<int> fds = HandedIn(message);
    if (bytes[0] == 'K') {
      for (const int fd : fds) close(fd);
      std::uint32_t pid = 0;
      if (n == static_cast<ssize_t>(kMessageSize)) std::memcpy(&pid, bytes.data() + 5, sizeof pid);
      // Only a reading of its own, and never the spare.
      for (const Running& r : running) {
        if (r.pid == static_cast<pid_t>(pid)) kill(r.pid, SIGKILL);
      }
      continue;
    }
    const std::optional<ReadingRequest> request = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0
                                                      ? ParseRequest(bytes.data(), static_cast<std::size_t>(n))
                                                      : std::nullopt;
    if (!request || fds.size() != kHanded) {
      for (const int fd : fds) close(fd);
      SendMessage(socket, 'F', EINVAL);
      continue;
    }
    int handed[kHanded];
    for (std::size_t i = 0; i < kHanded; ++i) handed[i] = fds[i];
    // A spare that could not be made, or has died since, is made again, once.
    pid_t child = spare.Pass(bytes.data(), static_cast<std::size_t>(n), handed);
    int error = EPIPE;
    if (child < 0) {
      if (spare.Fork(self, socket, prepare, read)) {
        child = spare.Pass(bytes.data(), static_cast<std::size_t>(n), handed);
      } else {
        error = errno;
      }
    }
    for (const int fd : fds) close(fd);
    if (child < 0) {
      SendMessage(socket, 'F', static_cast<std::uint32_t>(error));
      continue;
    }
    running.push_back({child, static_cast<int>(syscall(SYS_pidfd_open, child, 0))});
    SendMessage(socket, 'S', static_cast<std::uint32_t>(child), child);
    // The next reading gets ready while this one runs.
    spare.Fork(self, socket, prepare, read);
  }
}

ReadingServer::~ReadingServer() { Stop(); }

void ReadingServer::Stop() {
  socket_.reset();  // the server sees the end and goes, its reading with it
  if (server_ > 0) {
    while (waitpid(server_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  server_ = -1;
  ready_ = false;
}

void ReadingServer::Prepare() {
  std::string problem;
  if (socket_.get() < 0) Launch(problem);
}

bool ReadingServer::AwaitReady() {
  if (socket_.get() < 0) return false;
  if (ready_) return true;
  Message got;
  if (!ReceiveMessage(socket_.get(), got) || got.kind != 'R') {
    Stop();
    return false;
  }
  ready_ = true;
  return true;
}

bool ReadingServer::Launch(std::string& problem) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    problem = std::string("cannot start the reading: ") + std::strerror(errno);
    return false;
  }
  Fd ours(ends[0]), theirs(ends[1]);
  // At 10 or above, the copy is not overwritten when the child opens 0 and 1, and the dup2 to 3 is
  // never onto itself, which would leave close-on-exec set.
  Fd theirsHigh(fcntl(theirs.get(), F_DUPFD_CLOEXEC, 10));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, theirsHigh.get(), 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals pass through exec, so the server is given an empty mask and
  // default handling whatever the program has set.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char serve[] = "--serve";
  char* argv[] = {const_cast<char*>(program_.c_str()), serve, nullptr};
  const int spawned =
      theirsHigh.get() < 0 ? errno : posix_spawn(&server_, program_.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    // Its value is unspecified after a failed spawn, and Stop would wait for it.
    server_ = -1;
    problem = std::string("cannot start the reading: ") + std::strerror(spawned);
    return false;
  }
  socket_.reset(ours.release());
  return true;
}

bool ReadingServer::Start(const ReadingRequest& request, int archiveFd, int folderFd, int reportFd, int namesFd,
                          int passwordFd, pid_t& reading, std::string& problem) {
  char mask[8];
  std::snprintf(mask, sizeof mask, "%o", request.umask & 0777);
  std::string bytes = "X";
  for (const std::string& field : {std::to_string(request.reader), std::to_string(request.workers), std::string(mask),
                                   std::string(request.passwords ? "1" : "0"),
                                   std::string(request.readWithFirst ? "1" : "0"), request.archive, request.folder}) {
    bytes += field;
    bytes += '\0';
  }
  if (bytes.size() > kMostMessage) {
    problem = "cannot start the reading: the paths are too long";
    return false;
  }
  // A server that died since the last reading is started again, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (socket_.get() < 0) {
      if (!Launch(problem)) return false;
    }
    Fd current(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) {
      problem = std::string("cannot start the reading: ") + std::strerror(errno);
      return false;
    }
    const int fds[kHanded] = {archiveFd, folderFd, reportFd, namesFd, passwordFd, current.get()};
    if (SendRequest(socket_.get(), bytes.data(), bytes.size(), fds) && AwaitReady()) {
      Message got;
      // The ends of readings left to end on their own come in between.
      while (ReceiveMessage(socket_.get(), got)) {
        if (got.kind == 'S') {
          reading = got.reading;
          return true;
        }
        if (got.kind == 'F') {
          problem = std::string("cannot start the reading: ") + std::strerror(static_cast<int>(got.value));
          return false;
        }
      }
    }
    Stop();
  }
  problem = "cannot start the reading: its server ended";
  return false;
}

void ReadingServer::Kill(pid_t reading) {
  if (socket_.get() >= 0) SendMessage(socket_.get(), 'K', 0, reading);
}

std::optional<int> ReadingServer::Wait(pid_t reading) {
  Message got;
  while (socket_.get() >= 0 && ReceiveMessage(socket_.get(), got)) {
    if (got.kind == 'E' && got.reading == reading) return static_cast<int>(got.value);
  }
  Stop();
  return std::nullopt;
}

}  // namespace navul::helper
