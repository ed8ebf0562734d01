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

constexpr std::size_t kMostMessage = 64 * 1024;
// The archive, the folder, the report pipe, the shared names, the password socket, the current folder.
constexpr std::size_t kHanded = 6;

// A message of one buffer and room for descriptors.
msghdr MessageOf(iovec& io, char* control, std::size_t controlSize) {
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = controlSize;
  return message;
}

bool SendMessage(int socket, char kind, std::uint32_t value) {
  char message[5] = {kind};
  std::memcpy(message + 1, &value, sizeof value);
  return send(socket, message, sizeof message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message);
}

// One message of kind and a number; false when the other end is gone or sent something else.
bool ReceiveMessage(int socket, char& kind, std::uint32_t& value) {
  char message[5];
  ssize_t n;
  while ((n = recv(socket, message, sizeof message, 0)) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof message)) return false;
  kind = message[0];
  std::memcpy(&value, message + 1, sizeof value);
  return true;
}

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

// The forked reading: the handed descriptors at 3 to 7, nothing else of the server's.
[[noreturn]] void RunReading(pid_t server, int socket, const int (&handed)[kHanded], const ReadingRequest& request,
                             const std::function<int(const ReadingRequest&)>& read) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != server) _exit(127);
  close(socket);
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

}  // namespace

int Serve(int socket, const std::function<int(const ReadingRequest&)>& read) {
  const pid_t self = getpid();
  std::vector<char> bytes(kMostMessage);
  if (!SendMessage(socket, 'R', 0)) return 0;
  for (;;) {
    alignas(cmsghdr) char control[CMSG_SPACE(kHanded * sizeof(int))];
    iovec io{bytes.data(), bytes.size()};
    msghdr message = MessageOf(io, control, sizeof control);
    const ssize_t n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // the program ended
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
    const std::optional<ReadingRequest> request = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0
                                                      ? ParseRequest(bytes.data(), static_cast<std::size_t>(n))
                                                      : std::nullopt;
    if (!request || fds.size() != kHanded) {
      for (const int fd : fds) close(fd);
      if (bytes[0] == 'K') continue;  // for a reading already ended
      SendMessage(socket, 'F', EINVAL);
      continue;
    }
    int handed[kHanded];
    for (std::size_t i = 0; i < kHanded; ++i) handed[i] = fds[i];
    const pid_t child = fork();
    if (child == 0) RunReading(self, socket, handed, *request, read);
    for (const int fd : fds) close(fd);
    if (child < 0) {
      SendMessage(socket, 'F', static_cast<std::uint32_t>(errno));
      continue;
    }
    SendMessage(socket, 'S', static_cast<std::uint32_t>(child));
    // Until it ends: its end shows on a pidfd (or, without one, at least every 20 ms).
    Fd ended(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
    int status = 0;
    for (;;) {
      pollfd waits[2] = {{socket, POLLIN, 0}, {ended.get(), POLLIN, 0}};
      poll(waits, ended.get() >= 0 ? 2 : 1, ended.get() >= 0 ? -1 : 20);
      if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char kind = 0;
        const ssize_t got = recv(socket, &kind, 1, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
          kill(child, SIGKILL);
          waitpid(child, nullptr, 0);
          return 0;
        }
        if (got == 1 && kind == 'K') kill(child, SIGKILL);
      }
      const pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child) break;
    }
    SendMessage(socket, 'E', static_cast<std::uint32_t>(status));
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
  char kind = 0;
  std::uint32_t value = 0;
  if (!ReceiveMessage(socket_.get(), kind, value) || kind != 'R') {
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
    server_ = -1;
    problem = std::string("cannot start the reading: ") + std::strerror(spawned);
    return false;
  }
  socket_.reset(ours.release());
  return true;
}

bool ReadingServer::Start(const ReadingRequest& request, int archiveFd, int folderFd, int reportFd, int namesFd,
                          int passwordFd, std::string& problem) {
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
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    iovec io{bytes.data(), bytes.size()};
    msghdr message = MessageOf(io, control, sizeof control);
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    char kind = 0;
    std::uint32_t value = 0;
    if (sendmsg(socket_.get(), &message, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()) && AwaitReady() &&
        ReceiveMessage(socket_.get(), kind, value)) {
      if (kind == 'S') return true;
      problem = std::string("cannot start the reading: ") + std::strerror(static_cast<int>(value));
      return false;
    }
    Stop();
  }
  problem = "cannot start the reading: its server ended";
  return false;
}

void ReadingServer::Kill() {
  if (socket_.get() >= 0) {
    const char kind = 'K';
    send(socket_.get(), &kind, 1, MSG_NOSIGNAL);
  }
}

std::optional<int> ReadingServer::Wait() {
  char kind = 0;
  std::uint32_t value = 0;
  if (socket_.get() < 0 || !ReceiveMessage(socket_.get(), kind, value) || kind != 'E') {
    Stop();
    return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace navul::helper
