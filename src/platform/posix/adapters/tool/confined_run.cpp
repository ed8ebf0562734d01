/*
 * Runs one program in a forked child that gives up, before exec, the right to change files outside
 * one folder, and watches it from the calling thread. The parent prepares the Landlock ruleset,
 * both pipes and the argument array first, because the child must not allocate after fork. One
 * pipe carries the program's output, the other the errno of a start that failed. A loop then
 * drains output and looks for exit, cancellation and lack of progress; whatever ends it, the
 * process group is killed before the child is reaped.
 */
#include "platform/posix/adapters/tool/confined_run.h"

#include <fcntl.h>
#include <ftw.h>
#include <linux/landlock.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/posix/fd.h"
#include "platform/posix/landlock.h"

extern char** environ;

namespace navul::adapters {

namespace {

// Every right that changes the file system; reading and running programs stay allowed.
std::uint64_t WriteRights(int abi) {
  // A kernel refuses a ruleset that names a right it does not know, so the newer rights depend on
  // abi.
  return LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
         LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
         LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
         LANDLOCK_ACCESS_FS_MAKE_SYM | landlock::NewerWritingRights(abi);
}

using landlock::RulesetAttr;

// A ruleset that allows writing below folder only, or -1 with the reason.
int MakeRuleset(int abi, const std::string& folder, std::string& problem) {
  const std::uint64_t rights = WriteRights(abi);
  // Rights named here are denied everywhere unless a rule grants them; the one rule added below
  // grants them under folder.
  RulesetAttr attr{rights};
  Fd ruleset(static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0)));
  if (ruleset.get() < 0) {
    problem = std::string("cannot set up the confinement: ") + std::strerror(errno);
    return -1;
  }
  Fd dir(open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    problem = std::string("cannot open the scratch folder: ") + std::strerror(errno);
    return -1;
  }
  if (!landlock::AddPathRule(ruleset.get(), dir.get(), rights)) {
    problem = std::string("cannot set up the confinement: ") + std::strerror(errno);
    return -1;
  }
  return ruleset.release();
}

// What lies below a folder, as a number that grows as anything is added to it.
thread_local std::uint64_t treeMeasure = 0;
int AddToMeasure(const char*, const struct stat* st, int, struct FTW*) {
  // The 1 makes an empty file count too: a 100-byte file adds 101.
  treeMeasure += static_cast<std::uint64_t>(st->st_size) + 1;
  return 0;
}
std::uint64_t Measure(const std::string& folder) {
  treeMeasure = 0;
  nftw(folder.c_str(), AddToMeasure, 16, FTW_PHYS);
  return treeMeasure;
}

[[noreturn]] void ChildFailed(int errorPipe) {
  // Saved before write can change it. _exit then skips the exit handlers and stdio buffers copied
  // from the parent.
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = write(errorPipe, &error, sizeof error);
  _exit(127);
}

// The child between fork and exec: async-signal-safe calls only. Reports errno on errorPipe when
// it cannot run the program.
[[noreturn]] void Child(char* const* argv, const char* workDir, int devNull, int outWrite, int errorPipe, int ruleset,
                        pid_t parent) {
  const auto fail = [errorPipe]() { ChildFailed(errorPipe); };
  setpgid(0, 0);
  // Dies with the thread that started it, even when that thread is killed.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  // A parent that died before prctl took effect would never trigger the signal; the changed parent
  // id shows it.
  if (getppid() != parent) _exit(127);
  if (dup2(devNull, 0) < 0 || dup2(outWrite, 1) < 0 || dup2(outWrite, 2) < 0) fail();
  if (chdir(workDir) != 0) fail();
  // Without this an unprivileged process may not restrict itself; it also keeps set-user-id
  // programs from gaining rights.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail();
  if (syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) fail();
  // Nothing of ours but the three standard streams reaches the program.
  if (errorPipe > 3) syscall(SYS_close_range, 3U, static_cast<unsigned>(errorPipe - 1), 0U);
  // errorPipe stays open to report a failing exec and closes by itself on a good one. If it is 9,
  // the two calls close 3 to 8 and 10 upward.
  syscall(SYS_close_range, static_cast<unsigned>(errorPipe + 1), ~0U, 0U);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // exec resets handlers but keeps ignored signals ignored, so they are reset here, and before the
  // empty mask below lets pending ones in.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(argv[0], argv, environ);
  ChildFailed(errorPipe);
}

}  // namespace

int LandlockAbi() {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

RunOutcome RunConfined(const std::vector<std::string>& args, const std::string& workDir, const std::string& writable,
                       const RunLimits& limits) {
  RunOutcome outcome;
  const int abi = limits.landlock ? LandlockAbi() : 0;
  if (abi < 1) {
    outcome.end = RunOutcome::End::NoConfinement;
    outcome.problem = "no confinement is available (the kernel offers no Landlock)";
    return outcome;
  }
  Fd ruleset(MakeRuleset(abi, writable, outcome.problem));
  if (ruleset.get() < 0) {
    outcome.end = RunOutcome::End::NoConfinement;
    return outcome;
  }
  Fd devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
  int out[2], error[2];
  if (devNull.get() < 0 || pipe2(out, O_CLOEXEC) != 0) {
    outcome.problem = std::string("cannot start the tool: ") + std::strerror(errno);
    return outcome;
  }
  Fd outRead(out[0]), outWrite(out[1]);
  if (pipe2(error, O_CLOEXEC) != 0) {
    outcome.problem = std::string("cannot start the tool: ") + std::strerror(errno);
    return outcome;
  }
  Fd errorRead(error[0]), errorWrite(error[1]);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // No handler of ours may run in the child before exec.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0)
    Child(argv.data(), workDir.c_str(), devNull.get(), outWrite.get(), errorWrite.get(), ruleset.get(), parent);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    outcome.problem = std::string("cannot start the tool: ") + std::strerror(errno);
    return outcome;
  }
  // Parent and child both set the group, so it exists whichever of them runs first; once the child
  // has passed exec this call fails, which does no harm.
  setpgid(pid, pid);
  // The parent must drop its write ends, or the reads below would never see the end of either
  // pipe.
  outWrite.reset();
  errorWrite.reset();
  ruleset.reset();

  int childError = 0;
  ssize_t got;
  // Waits for exec: a good one closes the child's end and gives 0, a failed start delivers its
  // errno.
  while ((got = read(errorRead.get(), &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  if (got > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    outcome.problem = std::string("cannot start the tool: ") + std::strerror(childError);
    return outcome;
  }

  fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastProgress = Clock::now();
  Clock::time_point lastMeasure = lastProgress;
  std::uint64_t measure = Measure(writable);
  if (limits.measured) limits.measured(measure);
  bool outputOpen = true;
  RunOutcome::End stop = RunOutcome::End::Exited;
  for (;;) {
    pollfd p{outRead.get(), POLLIN, 0};
    if (outputOpen) {
      poll(&p, 1, 50);
    } else {
      // A closed pipe would make poll return at once, so the pause is a plain sleep from then on.
      usleep(50000);
    }
    char buffer[4096];
    while (outputOpen && (got = read(outRead.get(), buffer, sizeof buffer)) != 0) {
      if (got < 0) {
        if (errno != EINTR) break;
        continue;
      }
      lastProgress = Clock::now();
      if (limits.tailOnly) {
        outcome.output.append(buffer, static_cast<std::size_t>(got));
        // Cut to 4096 bytes only past 8192, so that not every read moves the text: 8000 and 500
        // more leave 4096.
        if (outcome.output.size() > 2 * sizeof buffer) outcome.output.erase(0, outcome.output.size() - sizeof buffer);
        continue;
      }
      if (outcome.output.size() + static_cast<std::size_t>(got) > limits.maxOutput) {
        stop = RunOutcome::End::TooMuchOutput;
        break;
      }
      outcome.output.append(buffer, static_cast<std::size_t>(got));
    }
    if (got == 0) outputOpen = false;
    if (stop != RunOutcome::End::Exited) break;

    // Still there? WNOWAIT keeps the pid ours until the group has been swept.
    siginfo_t info{};
    // info starts zeroed, so si_pid matches only once the child has ended. Tested before cancel
    // and stall, so a finished run counts as exited.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    if (limits.cancel != nullptr && limits.cancel->load()) {
      stop = RunOutcome::End::Cancelled;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now - lastMeasure >= std::chrono::milliseconds(250)) {
      lastMeasure = now;
      const std::uint64_t next = Measure(writable);
      // Any change counts, shrinking too, as a tool may delete files while it works.
      if (next != measure) lastProgress = now;
      measure = next;
      if (limits.measured) limits.measured(measure);
    }
    if (now - lastProgress >= limits.stall) {
      stop = RunOutcome::End::Stalled;
      break;
    }
  }
  // The whole group goes: the tool and anything it left running.
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.end = stop;
  if (stop == RunOutcome::End::Exited) {
    if (WIFEXITED(status)) {
      outcome.status = WEXITSTATUS(status);
    } else {
      outcome.end = RunOutcome::End::Killed;
      outcome.status = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
  }
  // What the tool printed last, up to the limit.
  char rest[4096];
  // Reads are still non-blocking, so a process that left the group and holds the pipe open without
  // writing cannot delay the return.
  while (outputOpen && stop == RunOutcome::End::Exited && (got = read(outRead.get(), rest, sizeof rest)) > 0 &&
         (limits.tailOnly || outcome.output.size() + static_cast<std::size_t>(got) <= limits.maxOutput)) {
    outcome.output.append(rest, static_cast<std::size_t>(got));
    if (limits.tailOnly && outcome.output.size() > 2 * sizeof rest)
      outcome.output.erase(0, outcome.output.size() - sizeof rest);
  }
  return outcome;
}

}  // namespace navul::adapters
