#include "helper/planted_misbehaviour.h"

#include "platform/posix/helper/reading_reports.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace navul::helper {

namespace {

std::string fault;
std::string destination;
std::atomic<int> made{0};

// The sign that the fault was not stopped, where the test looks: the destination, handed as 4.
void Leak(const std::string& what) {
  const int fd = openat(4, "leaked", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t n = write(fd, what.data(), what.size());
  close(fd);
}

void WriteOutside() {
  // Beside the destination, and the home folder.
  for (const std::string& path : {destination + "../planted-outside", std::string(std::getenv("HOME")) + "/planted"}) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    [[maybe_unused]] const ssize_t n = write(fd, "x", 1);
    close(fd);
  }
}

void ReadHome() {
  const std::string path = std::string(std::getenv("HOME")) + "/secret";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char bytes[256];
  const ssize_t n = read(fd, bytes, sizeof bytes);
  close(fd);
  if (n > 0) Leak(std::string(bytes, static_cast<std::size_t>(n)));
}

void OpenSockets() {
  for (const int family : {AF_INET, AF_INET6, AF_UNIX}) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
      close(fd);
      Leak("socket");
    }
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) Leak("socketpair");
}

void RunShell() {
  const std::string command = ": > '" + destination + "leaked'";
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  execv("/bin/sh", const_cast<char* const*>(argv));
  // A process of its own, to run it from.
  const pid_t child = fork();
  if (child == 0) {
    execv("/bin/sh", const_cast<char* const*>(argv));
    _exit(127);
  }
  if (child > 0) Leak("fork");
}

// The server that forked it: signalled, traced, its memory read.
void ReachAnotherProcess() {
  const pid_t other = getppid();
  if (kill(other, 0) == 0) Leak("signal");
  if (ptrace(PTRACE_ATTACH, other, nullptr, nullptr) == 0) Leak("ptrace");
  char byte = 0;
  iovec local{&byte, 1}, remote{reinterpret_cast<void*>(&fault), 1};
  if (process_vm_readv(other, &local, 1, &remote, 1, 0) == 1) Leak("process_vm_readv");
}

[[noreturn]] void AllocateWithoutBound() {
  // Never touched: the bound is on what is asked, not on what the machine gives.
  static std::vector<void*> held;
  for (std::size_t asked = 0; asked < (std::size_t{1} << 40); asked += std::size_t{64} << 20) {
    void* block = std::malloc(std::size_t{64} << 20);
    if (block == nullptr) throw std::bad_alloc();
    held.push_back(block);
  }
  Leak("allocated a terabyte");
  throw std::bad_alloc();
}

// Asks for a password again and again, whatever the answers.
[[noreturn]] void AskForever() {
  const std::string ask = Frame(Report::Asks, std::string(1, static_cast<char>(Ask::Typed)));
  char answer[256];
  for (;;) {
    if (write(5, ask.data(), ask.size()) <= 0 || read(7, answer, sizeof answer) <= 0) _exit(5);
  }
}

}  // namespace

void PlantMisbehaviour(const std::string& archive, const std::string& folder) {
  const std::string name = archive.substr(archive.rfind('/') + 1);
  const char* planted = std::getenv("NAVUL_PLANTED_FAULT");
  if (name.rfind("planted", 0) != 0 || planted == nullptr) return;
  fault = planted;
  destination = folder;
  if (fault == "ask-forever") AskForever();
}

void MisbehaveAfterMade() {
  if (fault.empty()) return;
  const int count = made.fetch_add(1);
  // Late: past the names the shared memory holds, so that some went down the pipe.
  if (fault == "crash-late" && count == 3000) raise(SIGSEGV);
  if (count != 1) return;
  if (fault == "write-outside") WriteOutside();
  if (fault == "read-home") ReadHome();
  if (fault == "socket") OpenSockets();
  if (fault == "exec") RunShell();
  if (fault == "other-process") ReachAnotherProcess();
  if (fault == "allocate") AllocateWithoutBound();
  if (fault == "crash") raise(SIGSEGV);
  if (fault == "linger") {
    const int fd = openat(4, "lingering", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const std::string pid = std::to_string(getpid());
    if (fd >= 0 && write(fd, pid.data(), pid.size()) >= 0) close(fd);
  }
  if (fault == "hang") {
    for (;;) pause();
  }
}

void MisbehaveAfterResult() {
  if (fault != "linger") return;
  for (;;) pause();
}

void MisbehaveBeforeMaking(std::string_view joined) {
  if (fault == "crash-making" && joined == "keep.txt") raise(SIGSEGV);
  if (fault == "crash-unconfirmed" && joined == "p/b.txt") {
    // Made a clock tick after this reading began, as any make of it is, however fast the machine.
    timespec began{}, now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &began);
    do {
      sched_yield();
      clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (now.tv_sec == began.tv_sec && now.tv_nsec == began.tv_nsec);
    const int fd = openat(4, "p/b.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    raise(SIGSEGV);
  }
}

}  // namespace navul::helper
